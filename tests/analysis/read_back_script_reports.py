#!/usr/bin/env python3
"""Reads the checked-in CSV, TSV and JSON documents back with real parsers:
every name must come back as the Unicode text meant, every number as the
single-precision value meant, calls as whole numbers, and the record layout
as documented; and the manual page's examples must be those documents.
Usage: read_back_script_reports.py TESTS_SOURCE_DIR MAN_PAGE"""

import csv
import io
import json
import re
import struct
import sys
from pathlib import Path


def single(value):
    """The value rounded to single precision, as the program holds it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


# (name, minutes, calls) a directory entry; minutes as the single meant.
EXAMPLE = {
    "entries": [
        ("Aurora Data Line", 64, 4),
        ("Blue Ridge BBS", 53, 3),
        ("Cedar Point Exchange", 123, 6),
        ("  Midnight Oil BBS", 117, 7),
        ("Northern Lights Exchange", 99, 2),
        ("", 0, 0),
        ("Harbor Lights", 101, 3),
        ("Iron Horse Systems", 111, 5),
        ("Jade Garden Online", 26, 2),
        ("Keystone Net", 82, 2),
        ("Lakeside Library", 189, 6),
        ("Old Mill Board", 0, 0),
    ],
    "totals": (965, 40),
    "start_date": "11/14/26",
    "stop_date": "12-22-26",
}

AWKWARD = {
    "entries": [
        ("TOTALS", single(0.1), 1),
        ("", single(1.0000001192092896), 0),
        ("  Lead Blanks", -3, 2),
        ("Smith, Jones", 100000, 16777216),
        ('The "Q" Board', 0.5, 3),
        ("Tab\there", single(123456.7), 4),
        ("Line\nfeed", single(1.4901161e-09), 5),
        ("C:\\BBS\\", 67108872, 6),
        ("\u00c7ber \u00dc\u00df \u2591\u2588\u25a0\u00a0", 12, 7),
        ("\u0001\u001b[0m\u007f", single(-0.1), 8),
        ('Caf\u00e9, "\u00a2"', 99, 9),
    ],
    "totals": (single(123456.7), 67108872),
    "start_date": '1"2,\t/\u00fcx',
    "stop_date": "12-22-26",
}

COLUMNS = ["record", "name", "minutes", "calls", "start_date", "stop_date"]
WHOLE = re.compile(r"-?[0-9]+\Z")
NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?\Z")  # no exponent, no inf or nan

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def matches(pattern, text):
    return isinstance(text, str) and pattern.match(text) is not None


def check_minutes(text, expected, where):
    check(matches(NUMBER, text), f"{where}: minutes {text!r} not a plain number")
    if matches(NUMBER, text):
        value = single(float(text))
        check(value == expected, f"{where}: minutes {text!r} reads back as {value!r}, not {expected!r}")


def check_calls(text, expected, where):
    check(matches(WHOLE, text), f"{where}: calls {text!r} not a whole number")
    if matches(WHOLE, text):
        check(int(text) == expected, f"{where}: calls {text!r}, not {expected}")


def check_rows(rows, expected, where):
    """The records of a CSV or TSV document, each a list of fields."""
    check(rows[0] == COLUMNS, f"{where}: header {rows[0]!r}")
    for number, row in enumerate(rows):
        check(len(row) == len(COLUMNS), f"{where}: record {number} has {len(row)} fields")
    entries = [row for row in rows[1:] if row[0] == "entry"]
    check(len(entries) == len(expected["entries"]), f"{where}: {len(entries)} entry records")
    for row, (name, minutes, calls) in zip(entries, expected["entries"]):
        check(row[1] == name, f"{where}: name {row[1]!r}, not {name!r}")
        check_minutes(row[2], minutes, f"{where} {name!r}")
        check_calls(row[3], calls, f"{where} {name!r}")
        check(row[4] == "" and row[5] == "", f"{where} {name!r}: dates filled in an entry record")
    kinds = [row[0] for row in rows[1:]]
    check(kinds == ["entry"] * len(expected["entries"]) + ["totals", "dates"], f"{where}: record kinds {kinds!r}")
    totals, dates = rows[-2], rows[-1]
    check(totals[1] == "" and totals[4] == "" and totals[5] == "", f"{where}: totals record {totals!r}")
    check_minutes(totals[2], expected["totals"][0], f"{where} totals")
    check_calls(totals[3], expected["totals"][1], f"{where} totals")
    check(dates[1:4] == ["", "", ""], f"{where}: dates record {dates!r}")
    check(dates[4] == expected["start_date"], f"{where}: start date {dates[4]!r}")
    check(dates[5] == expected["stop_date"], f"{where}: stop date {dates[5]!r}")


def check_line_ends(data, where):
    check(data.endswith(b"\n"), f"{where}: last line not ended")
    check(b"\r\n" not in data, f"{where}: CR LF line ends")


def read_csv(path, expected):
    data = path.read_bytes()
    check_line_ends(data, path.name)
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    check_rows(rows, expected, path.name)


TSV_ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}


def tsv_field(text, where):
    def unescape(match):
        escape = match.group(1)
        check(escape in TSV_ESCAPES, f"{where}: unknown escape \\{escape}")
        return TSV_ESCAPES.get(escape, "")

    return re.sub(r"\\(.?)", unescape, text, flags=re.DOTALL)


def read_tsv(path, expected):
    data = path.read_bytes()
    check_line_ends(data, path.name)
    lines = data.decode("utf-8").split("\n")[:-1]
    rows = [[tsv_field(field, path.name) for field in line.split("\t")] for line in lines]
    check_rows(rows, expected, path.name)


def refuse_constant(name):
    raise ValueError(f"{name} is not a JSON number")


def read_json(path, expected):
    data = path.read_bytes()
    check_line_ends(data, path.name)
    where = path.name
    # Numbers kept as their texts, so that each can be read as a single.
    document = json.loads(
        data.decode("utf-8"), parse_float=str, parse_int=str, parse_constant=refuse_constant
    )
    check(set(document) == {"start_date", "stop_date", "entries", "totals"}, f"{where}: keys {sorted(document)}")
    check(document["start_date"] == expected["start_date"], f"{where}: start date {document['start_date']!r}")
    check(document["stop_date"] == expected["stop_date"], f"{where}: stop date {document['stop_date']!r}")
    entries = document["entries"]
    check(len(entries) == len(expected["entries"]), f"{where}: {len(entries)} entries")
    for entry, (name, minutes, calls) in zip(entries, expected["entries"]):
        check(set(entry) == {"name", "minutes", "calls"}, f"{where}: entry keys {sorted(entry)}")
        check(entry["name"] == name, f"{where}: name {entry['name']!r}, not {name!r}")
        check_minutes(entry["minutes"], minutes, f"{where} {name!r}")
        check_calls(entry["calls"], calls, f"{where} {name!r}")
    totals = document["totals"]
    check(set(totals) == {"minutes", "calls"}, f"{where}: totals keys {sorted(totals)}")
    check_minutes(totals["minutes"], expected["totals"][0], f"{where} totals")
    check_calls(totals["calls"], expected["totals"][1], f"{where} totals")


def literal_blocks(section):
    """The texts of a manual page section's literal displays, roff escapes undone."""
    blocks = []
    block = None
    for line in section.split("\n"):
        if line.startswith(".Bd -literal"):
            block = []
        elif line == ".Ed" and block is not None:
            blocks.append("".join(text + "\n" for text in block))
            block = None
        elif block is not None:
            block.append(line.replace("\\-", "-").replace("\\e", "\\"))
    return blocks


def check_manual(man_page, example):
    """Each format's first example in the manual is the example directory's document."""
    text = man_page.read_text(encoding="utf-8")
    start = text.find(".Sh SCRIPT FORMATS\n")
    check(start >= 0, f"{man_page.name}: no SCRIPT FORMATS section")
    section = text[start:]
    section = section[: section.find("\n.Sh ", 1) + 1]
    for suffix, title in ((".csv", "CSV"), (".tsv", "TSV"), (".json", "JSON")):
        begin = section.find(f".Ss {title}\n")
        check(begin >= 0, f"{man_page.name}: no {title} subsection")
        end = section.find("\n.Ss ", begin + 1)
        blocks = literal_blocks(section[begin : end + 1 if end >= 0 else len(section)])
        check(len(blocks) > 0, f"{man_page.name}: no {title} example")
        if not blocks:
            continue
        document = example.with_suffix(suffix).read_text(encoding="utf-8")
        if title == "TSV":
            # The first lines only, the ones with trailing tabs shown as they are.
            lines = document.split("\n")
            for line in blocks[0].split("\n")[:-1]:
                check(line in lines, f"{man_page.name}: TSV example line {line!r} is not in {example.name}{suffix}")
        else:
            check(blocks[0] == document, f"{man_page.name}: the {title} example is not {example.name}{suffix}")


def main():
    source = Path(sys.argv[1])
    documents = [
        (source / "end_to_end" / "expected" / "example", EXAMPLE),
        (source / "analysis" / "expected" / "awkward", AWKWARD),
    ]
    for stem, expected in documents:
        for suffix, read in ((".csv", read_csv), (".tsv", read_tsv), (".json", read_json)):
            path = stem.with_suffix(suffix)
            try:
                read(path, expected)
            except (OSError, ValueError, csv.Error, KeyError, IndexError, TypeError) as error:
                failures.append(f"{path.name}: {error}")
    try:
        check_manual(Path(sys.argv[2]), source / "end_to_end" / "expected" / "example")
    except (OSError, ValueError) as error:
        failures.append(str(error))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
