# Turns tullog's report back into the form the generator and the awk peer
# print (start date, "name TAB minutes TAB calls" per entry, TOTALS line), so
# that the three can be compared byte for byte:
#
#     awk -v report=screen  -f report_tally.awk TULMA.FON redirected-output
#     awk -v report=history -f report_tally.awk TULMA.FON tulma.his
#
# The directory comes first: its names tell where each report line's name
# ends, since a name may itself end in digits. Of a history file with several
# report blocks, the last one counts. Numbers are copied as written, without
# the blanks and the "%" of an overflowing picture, so that a wrong figure
# shows as itself.

function rtrim(s) { sub(/ +$/, "", s); return s }
function strip(s) { gsub(/[ %]/, "", s); return s }
function bad(why) { printf "unreadable %s report line %d: %s\n", report, FNR, why; failed = 1; exit 1 }

BEGIN { RS = "\r\n"; entry = -9 }   # entry: -9 outside a report, < 0 in its heading

FNR == NR { names[++count] = rtrim(substr($0, 1, 24)); next }

report == "screen" && /^     Starting: / {
    start = substr($0, 16)
    sub(/               Ending: .*$/, "", start)
    entry = -2              # the rule line and a blank line come first
    next
}
report == "screen" && (entry == -2 || entry == -1) { entry++; next }
report == "screen" && entry >= 0 && entry < count && !done {
    name = names[++entry]
    if (substr($0, 1, length(name)) != name) bad("expected the entry name \"" name "\"")
    rest = substr($0, length(name) + 1)
    if (rest !~ / Mins\..* Calls$/) bad("no \" Mins.\" and \" Calls\"")
    sub(/ Calls$/, "", rest)
    split(rest, part, / Mins\./)
    line[entry] = name "\t" strip(part[1]) "\t" strip(part[2])
    next
}
report == "screen" && /^     TOTALS:/ {
    rest = substr($0, 13)
    sub(/Calls$/, "", rest)
    split(rest, part, /Mins\./)
    totals = "TOTALS\t" strip(part[1]) "\t" strip(part[2])
    done = 1
}

report == "history" && $0 == " {TULMA} Log Analyzer V1.0" { entry = -3; done = 0; next }
report == "history" && entry == -3 && /^ Start Date: / {
    start = substr($0, 14)
    sub(/                    Stop Date: .*$/, "", start)
    entry = -1
    next
}
report == "history" && entry == -1 && /^ =+$/ { entry = 0; getline; next }
report == "history" && entry >= 0 && entry < count && !done {
    name = names[++entry]
    if (rtrim(substr($0, 1, 30)) != name) bad("expected the entry name \"" name "\"")
    n = split(substr($0, 31), part, " +")
    if (n != 5 || part[3] != "Mins." || part[5] != "Calls") bad("not \"minutes Mins. calls Calls\"")
    line[entry] = name "\t" part[2] "\t" part[4]
    next
}
report == "history" && /^ TOTALS / {
    n = split(substr($0, 8), part, " +")
    if (n != 5 || part[3] != "Mins." || part[5] != "Calls") bad("totals not \"minutes Mins. calls Calls\"")
    totals = "TOTALS\t" part[2] "\t" part[4]
    done = 1
}

END {
    if (failed) exit 1
    if (!done) { printf "no complete %s report found\n", report; exit 1 }
    print "Start: " start
    for (i = 1; i <= count; i++) print line[i]
    print totals
}
