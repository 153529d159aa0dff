# fish completion for tullog: its options, the formats --format takes, and
# directories for -C and the directory operand.
complete -c tullog -f
complete -c tullog -s C -x -a '(__fish_complete_directories)' -d 'run in DIR, as if started there'
complete -c tullog -s n -l no-history -d 'leave tulma.his alone: the report is only shown'
complete -c tullog -s H -l history -d 'show the runs tulma.his holds, what changed last'
complete -c tullog -l format -x -a 'csv tsv json' -d 'write the figures for scripts'
complete -c tullog -s h -l help -d 'print the help and end'
complete -c tullog -s V -l version -d 'print the version and end'
complete -c tullog -l verbose -d 'with --version, also name the scan kernel and tally threads'
complete -c tullog -a '(__fish_complete_directories)'
