# The call tally as a user would write it in awk: one pass over the call
# log, the directory's names in an associative array. A connect line has
# the called name in columns 40-63; the line after it has the minutes in
# columns 28-29 (28 alone when 29 is blank) and is no connect line for that
# same name. Run it in the directory that holds TULMA.FON and tulma.log:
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
        name[++entries] = rtrim(substr(entry, 1, 24))
        wanted = ltrim(name[entries])
        if (wanted != "") known[wanted] = 1
    }
    close(fon)

    pending = ""
    while ((getline line < calls_log) > 0) {
        if (pending != "") {
            calls[pending]++
            minutes[pending] += substr(line, 29, 1) == " " ? substr(line, 28, 1) : substr(line, 28, 2)
        }
        field = rtrim(substr(line, 40, 24))
        pending = (field in known) && field != pending ? field : ""
    }
    close(calls_log)

    for (i = 1; i <= entries; i++) {
        wanted = ltrim(name[i])
        printf "%s\t%d\t%d\n", name[i], minutes[wanted], calls[wanted]
        total_minutes += minutes[wanted]
        total_calls += calls[wanted]
    }
    printf "TOTALS\t%d\t%d\n", total_minutes, total_calls
}
