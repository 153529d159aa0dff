# Draws the scaling table that bench/run writes: wall time against log size
# at 200 entries, and against directory entries on the x10 log (40 MiB).
#     gnuplot -e "table='scaling.dat'; out='scaling.png'" scaling.gp
set terminal pngcairo size 1100,450 font ",10"
set output out
set multiplot layout 1,2
set logscale xy
set grid
set key top left
set ylabel "median wall time, s"
set xlabel "log size, MiB (200 entries)"
set title "Log size"
plot table every ::0::2 using ($3/1048576):5 with linespoints title "tullog", \
     table every ::0::2 using ($3/1048576):4 with linespoints title "one read of the log", \
     table every ::0::2 using ($3/1048576):6 with linespoints title "one-pass awk (mawk)"
set title "Directory entries (x10 log, 40 MiB)"
set xlabel "entries"
plot "< awk '$1 ~ /^e/ || $1 == \"x10\"' ".table." | sort -k2 -n" using 2:5 with linespoints title "tullog", \
     "" using 2:4 with linespoints title "one read of the log", \
     "" using 2:6 with linespoints title "one-pass awk (mawk)"
unset multiplot
