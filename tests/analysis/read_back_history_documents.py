#!/usr/bin/env python3
"""Reads the checked-in documents of the history read back with real
parsers: a record for every entry of every block and one for each block's
totals, the block number and its dates in every CSV and TSV record, every
name as the Unicode text meant and every number as the single meant; and
the manual page's History examples must be those documents.
Usage: read_back_history_documents.py TESTS_SOURCE_DIR MAN_PAGE"""

import csv
import io
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import read_back_script_reports as base  # noqa: E402

single = base.single
check = base.check

# Blocks as (number, start_date, stop_date, entries, totals); entries as
# (name, minutes, calls), minutes as the single meant.
EXAMPLE = [
    (1, "11/14/26", "12-22-26",
     [("Aurora Data Line", 64, 4), ("Blue Ridge BBS", 53, 3), ("  Midnight Oil BBS", 117, 7)], (234, 14)),
    (2, "11/14/26", "12-29-26",
     [("Aurora Data Line", 70, 5), ("Blue Ridge BBS", 53, 3), ("  Midnight Oil BBS", 130.5, 8)], (253.5, 16)),
]

AWKWARD = [
    (1, '1"2,\t/\u00fcx', "12-22-26",
     [
         ("TOTALS", single(0.1), 1),
         ("", 1, 0),
         ("  Lead  Blanks", -3, 2),
         ("Smith, Jones", 100000, 123456),
         ("Tab\there", 12345680, 4),
         ("Line\nfeed", single(1.5e-07), 5),
         ("C:\\BBS\\", -0.5, 6),
         ("\u00c7ber \u00dc\u00df \u2591\u2588\u25a0\u00a0", 16777220, 7),
         ("\u0001\u001b[0m\u007f", single(1e30), 8),
         ('The "Q" Board', single(65.7), 9),
     ],
     (single(123456.7), 123498)),
    (3, "00/00/00", "12-29-26", [], (0, 0)),
]

COLUMNS = ["record", "block", "start_date", "stop_date", "name", "minutes", "calls"]


def check_rows(rows, blocks, where):
    check(rows[0] == COLUMNS, f"{where}: header {rows[0]!r}")
    expected = []
    for number, start, stop, entries, totals in blocks:
        for name, minutes, calls in entries:
            expected.append(("entry", str(number), start, stop, name, minutes, calls))
        expected.append(("totals", str(number), start, stop, "", totals[0], totals[1]))
    check(len(rows) - 1 == len(expected), f"{where}: {len(rows) - 1} records, not {len(expected)}")
    for row, meant in zip(rows[1:], expected):
        check(len(row) == len(COLUMNS), f"{where}: record {row!r}")
        if len(row) != len(COLUMNS):
            continue
        check(row[:5] == list(meant[:5]), f"{where}: record {row[:5]!r}, not {list(meant[:5])!r}")
        base.check_minutes(row[5], meant[5], f"{where} {meant[4]!r}")
        base.check_calls(row[6], meant[6], f"{where} {meant[4]!r}")


def read_csv(path, blocks):
    data = path.read_bytes()
    base.check_line_ends(data, path.name)
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    check_rows(rows, blocks, path.name)


def read_tsv(path, blocks):
    data = path.read_bytes()
    base.check_line_ends(data, path.name)
    lines = data.decode("utf-8").split("\n")[:-1]
    rows = [[base.tsv_field(field, path.name) for field in line.split("\t")] for line in lines]
    check_rows(rows, blocks, path.name)


def read_json(path, blocks):
    data = path.read_bytes()
    base.check_line_ends(data, path.name)
    where = path.name
    document = json.loads(
        data.decode("utf-8"), parse_float=str, parse_int=str, parse_constant=base.refuse_constant
    )
    check(set(document) == {"blocks"}, f"{where}: keys {sorted(document)}")
    read = document["blocks"]
    check(len(read) == len(blocks), f"{where}: {len(read)} blocks")
    for block, (number, start, stop, entries, totals) in zip(read, blocks):
        check(set(block) == {"block", "start_date", "stop_date", "entries", "totals"},
              f"{where}: block keys {sorted(block)}")
        check(block["block"] == str(number), f"{where}: block {block['block']!r}")
        check(block["start_date"] == start, f"{where}: start date {block['start_date']!r}")
        check(block["stop_date"] == stop, f"{where}: stop date {block['stop_date']!r}")
        check(len(block["entries"]) == len(entries), f"{where}: {len(block['entries'])} entries")
        for entry, (name, minutes, calls) in zip(block["entries"], entries):
            check(set(entry) == {"name", "minutes", "calls"}, f"{where}: entry keys {sorted(entry)}")
            check(entry["name"] == name, f"{where}: name {entry['name']!r}, not {name!r}")
            base.check_minutes(entry["minutes"], minutes, f"{where} {name!r}")
            base.check_calls(entry["calls"], calls, f"{where} {name!r}")
        check(set(block["totals"]) == {"minutes", "calls"}, f"{where}: totals keys {sorted(block['totals'])}")
        base.check_minutes(block["totals"]["minutes"], totals[0], f"{where} totals")
        base.check_calls(block["totals"]["calls"], totals[1], f"{where} totals")


def check_manual(man_page, example):
    """The History subsection holds the example documents, one of each format in turn."""
    text = man_page.read_text(encoding="utf-8")
    start = text.find(".Ss History\n")
    check(start >= 0, f"{man_page.name}: no History subsection")
    if start < 0:
        return
    end = text.find("\n.S", start + 1)
    blocks = base.literal_blocks(text[start : end + 1 if end >= 0 else len(text)])
    documents = [example.with_suffix(suffix).read_text(encoding="utf-8") for suffix in (".csv", ".tsv", ".json")]
    check(blocks == documents, f"{man_page.name}: the History examples are not {example.name}.csv, .tsv and .json")


def main():
    source = Path(sys.argv[1]) / "analysis" / "expected"
    for stem, blocks in ((source / "history_example", EXAMPLE), (source / "history", AWKWARD)):
        for suffix, read in ((".csv", read_csv), (".tsv", read_tsv), (".json", read_json)):
            path = stem.with_suffix(suffix)
            try:
                read(path, blocks)
            except (OSError, ValueError, csv.Error, KeyError, IndexError, TypeError) as error:
                base.failures.append(f"{path.name}: {error}")
    try:
        check_manual(Path(sys.argv[2]), source / "history_example")
    except (OSError, ValueError) as error:
        base.failures.append(str(error))
    for failure in base.failures:
        print(failure)
    return 1 if base.failures else 0


if __name__ == "__main__":
    sys.exit(main())
