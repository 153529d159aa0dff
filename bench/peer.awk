# The call tally as a user would write it in awk: for every line of the
# dialing directory, one pass over the call log, counting the connect lines
# (name in columns 40-63) and adding the minutes of the line after each
# (columns 28-29, or 28 alone when 29 is blank). Run it in the directory that
# holds TULMA.FON and tulma.log:
#
#     awk -f peer.awk
#
# It prints the start date, then "name TAB minutes TAB calls" per entry and a
# TOTALS line, the form in which the benchmark compares results.

function rtrim(s) { sub(/ +$/, "", s); return s }
function ltrim(s) { sub(/^ +/, "", s); return s }

BEGIN {
    RS = "\r\n"
    fon = "TULMA.FON"
    calls_log = "tulma.log"

    start = "00/00/00"
    while (start == "00/00/00" && (getline line < calls_log) > 0) {
        f = substr(line, 8, 8)
        if (substr(f, length(f) > 3 ? length(f) - 2 : 1, 1) == "/")
            start = f
    }
    close(calls_log)
    print "Start: " start

    while ((getline entry < fon) > 0) {
        name = rtrim(substr(entry, 1, 24))
        wanted = ltrim(name)
        minutes = 0
        calls = 0
        while ((getline line < calls_log) > 0) {
            if (rtrim(substr(line, 40, 24)) != wanted)
                continue
            if ((getline line < calls_log) <= 0)
                break               # a connect line at the very end is no call
            calls++
            minutes += substr(line, 29, 1) == " " ? substr(line, 28, 1) : substr(line, 28, 2)
        }
        close(calls_log)
        printf "%s\t%d\t%d\n", name, minutes, calls
        total_minutes += minutes
        total_calls += calls
    }
    close(fon)
    printf "TOTALS\t%d\t%d\n", total_minutes, total_calls
}
