// The history as the user reads it back: the table of runs and what
// changed, the documents for scripts against checked-in files, and the line
// that counts what could not be read.
#include "analysis/history_listing.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/document_formats.h"
#include "support/file_bytes.h"

namespace tullog {

namespace {

using namespace std::string_view_literals;

HistoryEntry entry(std::string_view name, float minutes, float calls) {
  HistoryEntry made;
  std::copy(name.begin(), name.end(), made.bytes.begin());
  made.size = static_cast<std::uint8_t>(name.size());
  made.tally = {minutes, calls};
  return made;
}

HistoryBlock block(std::uint64_t number, std::string_view stop, std::vector<HistoryEntry> entries,
                   RunTotals totals, std::string_view start = "11/14/26") {
  HistoryBlock made;
  made.number = number;
  made.start_date = start;
  made.stop_date = stop;
  made.entries = std::move(entries);
  made.totals = totals;
  return made;
}

std::string table_of(const std::vector<HistoryBlock>& blocks, bool utf8 = true) {
  HistoryTable table;
  for (const HistoryBlock& each : blocks) table.add(each);
  return table.text(utf8);
}

TEST(HistoryTable, ARowARunThenWhatChangedInTheLast) {
  const std::vector<HistoryBlock> blocks = {
      block(1, "12-22-26", {entry("Alpha", 10, 1), entry("Beta", 5, 1), entry("Gone", 1, 1)}, {16, 3}),
      // Block 2 could not be read: the run before the last is block 3.
      block(3, "12-29-26", {entry("Alpha", 10, 1), entry("Beta", 5, 1), entry("Gone", 1, 1)}, {16, 3}),
      block(4, "01-05-27",
            {entry("Alpha", 22, 3), entry("Beta", 5, 1), entry("New One", 2.5f, 1), entry("Twice", 3, 1)},
            {32.5f, 6}),
  };
  EXPECT_EQ(table_of(blocks),
            "Run  Start     Stop      Entries  Calls  Minutes  Calls +/-  Minutes +/-\n"
            "  1  11/14/26  12-22-26        3      3       16          -            -\n"
            "  3  11/14/26  12-29-26        3      3       16          -            -\n"
            "  4  11/14/26  01-05-27        4      6     32.5         +3        +16.5\n"
            "\n"
            "Changed in run 4 (01-05-27) since run 3 (12-29-26):\n"
            "Name                      Calls  Minutes  Calls +/-  Minutes +/-\n"
            "Alpha                         3       22         +2          +12\n"
            "New One                       1      2.5        new          new\n"
            "Twice                         1        3        new          new\n"
            "Gone                                           gone         gone\n");
}

TEST(HistoryTable, TellsWhenNothingChangedAndShowsOneRunAlone) {
  const HistoryBlock only = block(1, "12-22-26", {entry("Alpha", 10, 1)}, {10, 1});
  EXPECT_EQ(table_of({only}),
            "Run  Start     Stop      Entries  Calls  Minutes  Calls +/-  Minutes +/-\n"
            "  1  11/14/26  12-22-26        1      1       10          -            -\n");
  HistoryBlock again = only;
  again.number = 2;
  EXPECT_EQ(table_of({only, again}),
            "Run  Start     Stop      Entries  Calls  Minutes  Calls +/-  Minutes +/-\n"
            "  1  11/14/26  12-22-26        1      1       10          -            -\n"
            "  2  11/14/26  12-22-26        1      1       10          -            -\n"
            "\n"
            "No entry changed in run 2 (12-22-26) since run 1 (12-22-26).\n");
  EXPECT_EQ(table_of({}), "");
}

TEST(HistoryTable, NoByteOfTheFileActsOnATerminal) {
  struct Case {
    std::string_view name;
    bool utf8;
    std::string_view shown;
  };
  const Case cases[] = {
      {"\x1b[2J", true, "\\033[2J"},
      {"Bell\x07", true, "Bell\\007"},
      {"\x7f\x9b", true, "\\177\u00a2"},
      {"C:\\BBS", true, "C:\\134BBS"},
      {"\x9a" "ber", true, "\u00dcber"},
      {"\x9a" "ber", false, "\\232ber"},
      {"\x9b" "2J", false, "\\2332J"},
      {"\xc3\x9c", false, "\\303\\234"},
  };
  for (const Case& c : cases) {
    const std::string text = table_of({block(1, "12-22-26", {entry(c.name, 1, 1)}, {1, 1}),
                                       block(2, "12-29-26", {entry(c.name, 2, 2)}, {2, 2}, "\x1b]0;x\x07")},
                                      c.utf8);
    const std::string row = '\n' + std::string(c.shown) + ' ';
    EXPECT_NE(text.find(row), std::string::npos) << text;
    EXPECT_NE(text.find("\\033]0;x\\007"), std::string::npos) << text;
    for (const char byte : text) {
      const auto code = static_cast<unsigned char>(byte);
      EXPECT_TRUE(byte == '\n' || (code >= 0x20 && code != 0x7f)) << static_cast<int>(code);
      if (!c.utf8) {
        EXPECT_LT(code, 0x80);
      }
    }
  }
}

// Every number form and name a history holds, in two blocks and one with
// no entries; the same files are read back by a CSV and a JSON parser.
std::vector<HistoryBlock> awkward_history() {
  return {
      block(1, "12-22-26",
            {entry("TOTALS", 0.1f, 1), entry("", 1, 0), entry("  Lead  Blanks", -3, 2),
             entry("Smith, Jones", 100000, 123456), entry("Tab\there", 12345680, 4),
             entry("Line\nfeed", 1.5e-07f, 5), entry("C:\\BBS\\", -0.5f, 6),
             entry("\x80" "ber \x9a\xe1 \xb0\xdb\xfe\xff", 16777220, 7), entry("\x01\x1b[0m\x7f", 1e30f, 8),
             entry("The \"Q\" Board", 65.7f, 9)},
            {123456.7f, 123498}, "1\"2,\t/\x81x"),
      block(3, "12-29-26", {}, {0, 0}, "00/00/00"),
  };
}

// Two runs of a small directory: the manual page's examples.
std::vector<HistoryBlock> example_history() {
  return {
      block(1, "12-22-26", {entry("Aurora Data Line", 64, 4), entry("Blue Ridge BBS", 53, 3),
                            entry("  Midnight Oil BBS", 117, 7)},
            {234, 14}),
      block(2, "12-29-26", {entry("Aurora Data Line", 70, 5), entry("Blue Ridge BBS", 53, 3),
                            entry("  Midnight Oil BBS", 130.5f, 8)},
            {253.5f, 16}),
  };
}

// A table of many runs, its rows kept in many pieces and written a piece
// at a time, is the table made whole: every row once, in order, whatever
// its dates hold.
TEST(HistoryTable, WrittenInPiecesIsTheTableMadeWhole) {
  for (const std::string_view start : {"11/14/26"sv, "11/\x01\xB3/26"sv}) {
    HistoryTable table;
    constexpr std::uint64_t kRuns = 5000;  // a few hundred KiB of rows
    for (std::uint64_t number = 1; number <= kRuns; ++number) {
      const auto figure = static_cast<float>(number % 97) + (number % 3 == 0 ? 0.5f : 0.0f);
      table.add(block(number, "12-22-26", {entry("Alpha", figure, 1)}, {figure, static_cast<float>(number)}, start));
    }
    const std::string whole = table.text(true);
    std::string pieces;
    std::size_t handed = 0;
    std::string out;
    table.write_text(true, out, [&](std::string& piece) {
      pieces += piece;
      piece.clear();
      ++handed;
    });
    pieces += out;
    EXPECT_GT(handed, 1u);
    EXPECT_EQ(pieces, whole);
    // Every run's row, in order.
    std::size_t at = whole.find('\n') + 1;
    for (std::uint64_t number = 1; number <= kRuns; ++number) {
      const std::size_t end = whole.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      ASSERT_EQ(std::stoull(whole.substr(at, end - at)), number);
      at = end + 1;
    }
  }
}

TEST(HistoryDocument, MatchesTheCheckedInFiles) {
  namespace fs = std::filesystem;
  struct Case {
    std::vector<HistoryBlock> blocks;
    std::string_view stem;
  };
  const Case cases[] = {{awkward_history(), "history"}, {example_history(), "history_example"}};
  for (const Case& c : cases) {
    for (const DocumentFormat& f : kDocumentFormats) {
      HistoryDocument document(f.format);
      std::string out;
      for (const HistoryBlock& each : c.blocks) document.add(each, out);
      document.end(out);
      const fs::path file =
          fs::path(TULLOG_TESTS_SOURCE) / "analysis" / "expected" / (std::string(c.stem) + std::string(f.extension));
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_EQ(out, read_file(file)) << file;
    }
  }
}

// A block of many entries, more than a stretch of records put together at
// once, some names and the block's fields quoted or escaped, some fields
// longer than those put in place: each entry's record is the one a block
// of that entry alone has, in order.
TEST(HistoryDocument, ABlockOfManyEntriesHasEachEntrysOwnRecord) {
  constexpr std::size_t kEntries = 3000;  // a few hundred KiB of records
  const std::string long_date(100, '7');
  for (const std::string_view start : {"11/14/26"sv, "1\"2,\t/\x81x"sv, std::string_view(long_date)}) {
    std::vector<HistoryEntry> entries;
    for (std::size_t at = 0; at < kEntries; ++at) {
      const std::string name = at % 700 == 5 ? "Smith, \"Jones\"" : (at % 2 == 0 ? "Alpha" : "  Beta  ");
      entries.push_back(entry(name, static_cast<float>(at) + (at % 3 == 0 ? 0.5f : 0.0f), static_cast<float>(at % 11)));
    }
    const HistoryBlock many = block(7, "12-22-26", entries, {1, 2}, start);
    for (const DocumentFormat& f : kDocumentFormats) {
      SCOPED_TRACE(std::string(f.extension) + ", from " + std::string(start.substr(0, 10)));
      // The document of a block of `of` entries, and the record of each
      // entry alone: what its own block's document holds between the
      // block's beginning and its totals.
      const auto document_of = [&](const std::vector<HistoryEntry>& of) {
        HistoryDocument document(f.format);
        std::string out;
        document.add(block(7, "12-22-26", of, {1, 2}, start), out);
        document.end(out);
        return out;
      };
      const std::string empty = document_of({});
      const bool json = f.format == ScriptFormat::json;
      // Where the records go: before the totals record, or inside the entries' brackets.
      const std::size_t place = json ? empty.find("[]") + 1 : empty.rfind("totals");
      std::string want = empty.substr(0, place);
      for (std::size_t at = 0; at < kEntries; ++at) {
        const std::string alone = document_of({entries[at]});
        const std::size_t end = json ? alone.find("\n    ], \"totals\"") : alone.rfind("totals");
        if (json && at > 0) want += ',';
        want.append(alone, place, end - place);
      }
      if (json) want += "\n    ";
      want.append(empty, place);
      const std::string got = document_of(entries);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
}

// Whole figures at every count of digits and on both sides of each power
// of ten, of the largest written two digits at a time and past it, and
// below zero: each as the standard library writes the integer.
TEST(HistoryDocument, WritesEveryWholeFigureAsItsInteger) {
  const float figures[] = {0,        1,         9,         10,        99,        100,        999,
                           1000,     9999,      10000,     99999,     100000,    999999,     1000000,
                           9999999,  10000000,  16777216,  99999992,  100000000, 1e15f,      -1,
                           -10,      -9999999,  -99999992, -100000000};
  for (const float figure : figures) {
    HistoryDocument document(ScriptFormat::csv);
    std::string out;
    document.add(block(1, "12-22-26", {entry("Alpha", figure, figure)}, {figure, figure}), out);
    std::array<char, 32> digits;
    const std::string integer(digits.data(),
                              std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(figure)).ptr);
    EXPECT_NE(out.find("\nentry,1,11/14/26,12-22-26,Alpha," + integer + "," + integer + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\ntotals,1,11/14/26,12-22-26,," + integer + "," + integer + "\n"), std::string::npos) << out;
  }
}

TEST(HistoryDocument, HoldsNothingWithoutABlock) {
  for (const ScriptFormat format : {ScriptFormat::csv, ScriptFormat::tsv, ScriptFormat::json}) {
    HistoryDocument document(format);
    std::string out;
    document.end(out);
    EXPECT_EQ(out, "");
  }
}

TEST(UnreadLine, CountsTheStretchesAndNamesTheFirst) {
  struct Case {
    std::vector<UnreadLines> stretches;
    std::string_view line;
  };
  const Case cases[] = {
      {{{1407, 1407}}, "tullog: tulma.his: 1 block could not be read (line 1407)\n"},
      {{{5, 9}}, "tullog: tulma.his: 1 block could not be read (lines 5-9)\n"},
      {{{812, 830}, {1407, 1407}}, "tullog: tulma.his: 2 blocks could not be read (lines 812-830, 1407)\n"},
      {{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}, {19, 19}, {21, 21}},
       "tullog: tulma.his: 11 blocks could not be read (lines 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, ...)\n"},
  };
  for (const Case& c : cases) {
    UnreadCount count;
    for (const UnreadLines& lines : c.stretches) count.add(lines);
    EXPECT_EQ(unread_line("tulma.his", count), c.line);
  }
}

}  // namespace

}  // namespace tullog
