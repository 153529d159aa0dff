// The CSV, TSV and JSON documents: names turned into UTF-8 and escaped, the
// numbers, the record layout, and whole documents against checked-in files.
#include "analysis/script_report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "support/document_formats.h"
#include "support/file_bytes.h"

namespace tullog {

namespace {

using namespace std::string_view_literals;

// Records of three kinds share these six columns, so a line has five separators whatever its kind:
// an entry leaves the dates empty, the totals leave the name and dates empty, and the dates leave
// name, minutes and calls empty.
constexpr std::string_view kCsvHeader = "record,name,minutes,calls,start_date,stop_date\n";
constexpr std::string_view kTsvHeader = "record\tname\tminutes\tcalls\tstart_date\tstop_date\n";

// The totals repeat the single entry's tally, so a number under test is written twice in a
// document, once in each record. The two dates are fixed here and spelt out again in the three
// document builders below; change them together.
ScriptReport one_entry_report(std::string_view name, EntryTally tally) {
  ScriptReport report;
  report.entries.push_back({std::string(name), tally});
  report.totals = {tally.minutes, tally.calls};
  report.start_date = "11/14/26";
  report.stop_date = "12-22-26";
  return report;
}

// The documents of one_entry_report, from the texts its name and numbers
// should be written as.
std::string csv_document(std::string_view name, std::string_view minutes, std::string_view calls) {
  // The name and numbers go in as they are, with no quoting added, so a caller passes the field
  // already quoted and escaped. An empty text still leaves its separators, which is how a missing
  // number is expected.
  return std::string(kCsvHeader) + "entry," + std::string(name) + "," + std::string(minutes) + "," +
         std::string(calls) + ",,\ntotals,," + std::string(minutes) + "," + std::string(calls) +
         ",,\ndates,,,,11/14/26,12-22-26\n";
}

std::string tsv_document(std::string_view name, std::string_view minutes, std::string_view calls) {
  // The same records as in csv_document with tabs between the fields. A name passed here must
  // already have its own tabs and line feeds escaped, or the expected text would gain fields or
  // lines.
  return std::string(kTsvHeader) + "entry\t" + std::string(name) + "\t" + std::string(minutes) + "\t" +
         std::string(calls) + "\t\t\ntotals\t\t" + std::string(minutes) + "\t" + std::string(calls) +
         "\t\t\ndates\t\t\t\t11/14/26\t12-22-26\n";
}

std::string json_document(std::string_view name, std::string_view minutes, std::string_view calls) {
  // Unlike the other two formats, JSON puts the dates first. The name must bring its own quotes,
  // while the numbers are set in bare, so that a caller can pass null for one.
  return "{\n  \"start_date\": \"11/14/26\",\n  \"stop_date\": \"12-22-26\",\n  \"entries\": [\n"
         "    {\"name\": " + std::string(name) + ", \"minutes\": " + std::string(minutes) + ", \"calls\": " +
         std::string(calls) + "}\n  ],\n  \"totals\": {\"minutes\": " + std::string(minutes) + ", \"calls\": " +
         std::string(calls) + "}\n}\n";
}

TEST(ScriptFormatNamed, NamesTheThreeFormatsExactly) {
  struct Case {
    std::string_view name;
    std::optional<ScriptFormat> format;
  };
  // The match is on the whole name and its letter case: "js" is too short, "jsonl" too long, "csv
  // " has a blank after it, and none of them falls back to a near format.
  const Case cases[] = {
      {"csv", ScriptFormat::csv}, {"tsv", ScriptFormat::tsv}, {"json", ScriptFormat::json},
      {"CSV", std::nullopt},      {"", std::nullopt},         {"csv ", std::nullopt},
      {"jsonl", std::nullopt},    {"js", std::nullopt},       {"text", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(script_format_named(c.name), c.format) << '"' << c.name << '"';
}

// The texts are views with a length because one name holds a NUL. The sv suffix on that row keeps
// "A\0B" at three bytes; a plain literal would be measured up to the NUL and test only "A".
struct NameCase {
  std::string_view name;  // code page bytes
  std::string_view csv;   // the field as written
  std::string_view tsv;
  std::string_view json;  // the string, quotes included
};

TEST(ScriptReportNames, AreUtf8EscapedAsEachFormatRequires) {
  const NameCase cases[] = {
      {"Aurora Data Line", "Aurora Data Line", "Aurora Data Line", R"("Aurora Data Line")"},
      {"", "", "", R"("")"},
      // A name that reads like a record kind is still in an entry record.
      {"TOTALS", "TOTALS", "TOTALS", R"("TOTALS")"},
      {"dates", "dates", "dates", R"("dates")"},
      {"  Midnight Oil BBS", R"("  Midnight Oil BBS")", "  Midnight Oil BBS", R"("  Midnight Oil BBS")"},
      {"Smith, Jones", R"("Smith, Jones")", "Smith, Jones", R"("Smith, Jones")"},
      {R"(The "Q" Board)", R"("The ""Q"" Board")", R"(The "Q" Board)", R"("The \"Q\" Board")"},
      {R"(")", R"("""")", R"(")", R"("\"")"},
      {R"(C:\BBS\)", R"(C:\BBS\)", R"(C:\\BBS\\)", R"("C:\\BBS\\")"},
      {"Tab\there", "\"Tab\there\"", R"(Tab\there)", R"("Tab\there")"},
      {"Line\nfeed", "\"Line\nfeed\"", R"(Line\nfeed)", R"("Line\nfeed")"},
      {"Carriage\rreturn", "\"Carriage\rreturn\"", R"(Carriage\rreturn)", R"("Carriage\rreturn")"},
      // Controls are the control characters, not the symbols the screen draws.
      {"\x01Smile", "\"\x01Smile\"", "\x01Smile", R"("\u0001Smile")"},
      {"\x1b[0m\x7f", "\"\x1b[0m\x7f\"", "\x1b[0m\x7f", R"("\u001b[0m\u007f")"},
      {"A\0B"sv, "\"A\0B\""sv, "A\0B"sv, R"("A\u0000B")"},
      {"\x1f\x0b\x0c\x08", "\"\x1f\x0b\x0c\x08\"", "\x1f\x0b\x0c\x08", R"("\u001f\u000b\u000c\u0008")"},
      // The upper half is the code page's characters.
      {"\x80" "ber \x9a\xe1", "\u00c7ber \u00dc\u00df", "\u00c7ber \u00dc\u00df", "\"\u00c7ber \u00dc\u00df\""},
      {"\xb0\xdb\xfe\xff", "\u2591\u2588\u25a0\u00a0", "\u2591\u2588\u25a0\u00a0", "\"\u2591\u2588\u25a0\u00a0\""},
      {"\xe0\xe3\xec\xf6", "\u03b1\u03c0\u221e\u00f7", "\u03b1\u03c0\u221e\u00f7", "\"\u03b1\u03c0\u221e\u00f7\""},
      {"Caf\x82, \"\x9b\"", "\"Caf\u00e9, \"\"\u00a2\"\"\"", "Caf\u00e9, \"\u00a2\"", "\"Caf\u00e9, \\\"\u00a2\\\"\""},
  };
  // Both numbers stay at 1, so a mismatch in this loop comes from the name or the record layout.
  for (const NameCase& c : cases) {
    const ScriptReport report = one_entry_report(c.name, {1, 1});
    EXPECT_EQ(script_report_text(report, ScriptFormat::csv), csv_document(c.csv, "1", "1")) << c.csv;
    EXPECT_EQ(script_report_text(report, ScriptFormat::tsv), tsv_document(c.tsv, "1", "1")) << c.tsv;
    EXPECT_EQ(script_report_text(report, ScriptFormat::json), json_document(c.json, "1", "1")) << c.json;
  }
}

// There is no JSON column because JSON is expected to be the same on a terminal as in a file,
// which the loop over the byte codes checks directly.
struct ShownCase {
  std::string_view name;  // code page bytes
  std::string_view csv;   // the field as a terminal is given it
  std::string_view tsv;
};

// What a terminal would act upon is shown as \x and its code; tab and LF lay
// the document out and stay, and a file or pipe still gets every byte.
TEST(ScriptReportNames, OnATerminalNoControlCharacterButTabAndLfIsLeftToAct) {
  // CSV quoting follows the name's own bytes and not the text shown: a real ESC comes out as the
  // printable \x1b yet its field stays quoted, while a name that spells out \x1b needs no quotes.
  // In TSV the doubled backslash tells the two apart. A carriage return becomes \x0d in CSV, but
  // TSV has already written it as \r.
  const ShownCase cases[] = {
      {"\x1b]2;PWNED\x07", R"("\x1b]2;PWNED\x07")", R"(\x1b]2;PWNED\x07)"},
      {"\x1b[?1049h\x1b[5;9r\x1b[6n", R"("\x1b[?1049h\x1b[5;9r\x1b[6n")", R"(\x1b[?1049h\x1b[5;9r\x1b[6n)"},
      {"Tab\there", "\"Tab\there\"", R"(Tab\there)"},
      {"Line\nfeed", "\"Line\nfeed\"", R"(Line\nfeed)"},
      {"Carriage\rreturn", R"("Carriage\x0dreturn")", R"(Carriage\rreturn)"},
      {"A\0B"sv, R"("A\x00B")", R"(A\x00B)"},
      {"\x01\x08\x1f\x7f", R"("\x01\x08\x1f\x7f")", R"(\x01\x08\x1f\x7f)"},
      // Codes 128 to 159 are the code page's letters, never C1 controls.
      {"\x9b" "2J", "\u00a2" "2J", "\u00a2" "2J"},
      {R"(C:\x1b)", R"(C:\x1b)", R"(C:\\x1b)"},
  };
  for (const ShownCase& c : cases) {
    const ScriptReport report = one_entry_report(c.name, {1, 1});
    EXPECT_EQ(script_report_text(report, ScriptFormat::csv, ScriptTarget::terminal), csv_document(c.csv, "1", "1"))
        << c.csv;
    EXPECT_EQ(script_report_text(report, ScriptFormat::tsv, ScriptTarget::terminal), tsv_document(c.tsv, "1", "1"))
        << c.tsv;
  }
  // Every byte, in a name and in the start date: on a terminal no control
  // byte but tab and LF and no C1 character; JSON the same wherever it goes.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    ScriptReport report = one_entry_report(std::string(1, static_cast<char>(code)), {1, 1});
    // The date is given the same byte as the name, since it is a separate field that must be
    // escaped as well.
    report.start_date = std::string(1, static_cast<char>(code)) + "1/14/26";
    for (const ScriptFormat format : {ScriptFormat::csv, ScriptFormat::tsv, ScriptFormat::json}) {
      const std::string shown = script_report_text(report, format, ScriptTarget::terminal);
      for (std::size_t at = 0; at < shown.size(); ++at) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and fail the test
        // against 0x20, so the bytes are compared as unsigned.
        const auto byte = static_cast<unsigned char>(shown[at]);
        EXPECT_TRUE(byte >= 0x20 || byte == '\t' || byte == '\n') << "byte " << int{byte};
        EXPECT_NE(byte, 0x7F);
        // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F, and a byte after C2 is never
        // below 80, so the upper bound is enough. The cent sign from code 9B is C2 A2 and passes.
        const bool c1 = byte == 0xC2 && at + 1 < shown.size() && static_cast<unsigned char>(shown[at + 1]) <= 0x9F;
        EXPECT_FALSE(c1) << "a C1 character";
      }
    }
    EXPECT_EQ(script_report_text(report, ScriptFormat::json, ScriptTarget::terminal),
              script_report_text(report, ScriptFormat::json));
  }
}

// Used for minutes and for calls; the text is the same in the three formats.
struct NumberCase {
  float value;
  std::string_view text;
};

TEST(ScriptReportNumbers, MinutesInTheFewestCharactersThatReadBackWithoutAnExponent) {
  // For a fraction the text is the shortest that gives the same single: 0.1f is really a little
  // over 0.1, but "0.1" reads back to it. Near 67108872 singles are 8 apart, so 67108870 would
  // read back too, yet the whole number's own digits are wanted. Very large and very small values
  // are written out in full, as the 39 digits of the largest single show.
  const NumberCase cases[] = {
      {0, "0"},
      {64, "64"},
      {-3, "-3"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {-0.1f, "-0.1"},
      {0.3f, "0.3"},
      {1.0000001192092896f, "1.0000001"},  // ten tenths added into a single
      {123456.7f, "123456.7"},
      {100000, "100000"},
      {16777216, "16777216"},
      {16777218, "16777218"},
      // Whole numbers have their own digits, not a rounder neighbour such
      // as 67108870 that reads back to the same single.
      {67108872, "67108872"},
      {1.4901161e-09f, "0.0000000014901161"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
  };
  for (const NumberCase& c : cases) {
    const ScriptReport report = one_entry_report("x", {c.value, 1});
    EXPECT_EQ(script_report_text(report, ScriptFormat::csv), csv_document("x", c.text, "1")) << c.text;
    EXPECT_EQ(script_report_text(report, ScriptFormat::tsv), tsv_document("x", c.text, "1")) << c.text;
    EXPECT_EQ(script_report_text(report, ScriptFormat::json), json_document("\"x\"", c.text, "1")) << c.text;
    // Starting from NaN, which equals nothing, makes a failed parse fail the comparison below,
    // even for the case whose value is 0.
    float read_back = std::numeric_limits<float>::quiet_NaN();
    const auto result = std::from_chars(c.text.data(), c.text.data() + c.text.size(), read_back);
    // The parse must use up the text; otherwise a number followed by stray characters could still
    // give the right value.
    EXPECT_EQ(result.ptr, c.text.data() + c.text.size()) << c.text;
    EXPECT_EQ(read_back, c.value) << c.text;
  }
}

TEST(ScriptReportNumbers, CallsAsTheExactWholeNumberHeld) {
  // 1e10f is exactly 10000000000, since it is 9765625 times 1024 and 9765625 fits in a single's 24
  // bits. A fraction is written as it stands, neither rounded nor cut off.
  const NumberCase cases[] = {
      {0, "0"},
      {1, "1"},
      {40, "40"},
      {100000, "100000"},
      {16777216, "16777216"},
      // Beyond 2^24 (totals of several entries) every single is whole, and
      // its own digits are written, not a shorter neighbour.
      {16777218, "16777218"},
      {67108872, "67108872"},
      {1e10f, "10000000000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
      // Not a count the tally makes, but still a number.
      {2.5f, "2.5"},
  };
  for (const NumberCase& c : cases) {
    const ScriptReport report = one_entry_report("x", {1, c.value});
    EXPECT_EQ(script_report_text(report, ScriptFormat::csv), csv_document("x", "1", c.text)) << c.text;
    EXPECT_EQ(script_report_text(report, ScriptFormat::tsv), tsv_document("x", "1", c.text)) << c.text;
    EXPECT_EQ(script_report_text(report, ScriptFormat::json), json_document("\"x\"", "1", c.text)) << c.text;
  }
}

TEST(ScriptReportNumbers, ValuesNoFormatCanHoldAreLeftEmptyOrNull) {
  // JSON has no way to write an infinity or a NaN, so null stands there. CSV and TSV leave the
  // field empty, which keeps the columns in place and differs from a true 0.
  const float cases[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  for (const float value : cases) {
    const ScriptReport minutes = one_entry_report("x", {value, 1});
    EXPECT_EQ(script_report_text(minutes, ScriptFormat::csv), csv_document("x", "", "1")) << value;
    EXPECT_EQ(script_report_text(minutes, ScriptFormat::tsv), tsv_document("x", "", "1")) << value;
    EXPECT_EQ(script_report_text(minutes, ScriptFormat::json), json_document("\"x\"", "null", "1")) << value;
    // The value moves to the calls with the minutes back at 1, so each field is shown to blank out
    // without touching the other.
    const ScriptReport calls = one_entry_report("x", {1, value});
    EXPECT_EQ(script_report_text(calls, ScriptFormat::csv), csv_document("x", "1", "")) << value;
    EXPECT_EQ(script_report_text(calls, ScriptFormat::tsv), tsv_document("x", "1", "")) << value;
    EXPECT_EQ(script_report_text(calls, ScriptFormat::json), json_document("\"x\"", "1", "null")) << value;
  }
}

TEST(ScriptReportLayout, AnEmptyDirectoryHasTheTotalsAndDatesOnly) {
  // The totals are not set here, yet they are expected as 0 and 0: a report starts with zero
  // totals, and its totals record is written even with no entries.
  ScriptReport report;
  report.start_date = "00/00/00";
  report.stop_date = "01-02-27";
  EXPECT_EQ(script_report_text(report, ScriptFormat::csv),
            std::string(kCsvHeader) + "totals,,0,0,,\ndates,,,,00/00/00,01-02-27\n");
  EXPECT_EQ(script_report_text(report, ScriptFormat::tsv),
            std::string(kTsvHeader) + "totals\t\t0\t0\t\t\ndates\t\t\t\t00/00/00\t01-02-27\n");
  EXPECT_EQ(script_report_text(report, ScriptFormat::json),
            "{\n  \"start_date\": \"00/00/00\",\n  \"stop_date\": \"01-02-27\",\n  \"entries\": [],\n"
            "  \"totals\": {\"minutes\": 0, \"calls\": 0}\n}\n");
}

TEST(ScriptReportLayout, EntriesInTheirOrderThenTotalsThenDates) {
  ScriptReport report;
  // The repeated B and the A between them show that entries are neither merged nor sorted. In JSON
  // a comma follows each entry but the last.
  report.entries = {{"B", {2, 1}}, {"A", {1, 1}}, {"B", {2, 1}}};
  report.totals = {5, 3};
  report.start_date = "11/14/26";
  report.stop_date = "12-22-26";
  EXPECT_EQ(script_report_text(report, ScriptFormat::csv),
            std::string(kCsvHeader) +
                "entry,B,2,1,,\nentry,A,1,1,,\nentry,B,2,1,,\ntotals,,5,3,,\ndates,,,,11/14/26,12-22-26\n");
  EXPECT_EQ(script_report_text(report, ScriptFormat::json),
            "{\n  \"start_date\": \"11/14/26\",\n  \"stop_date\": \"12-22-26\",\n  \"entries\": [\n"
            "    {\"name\": \"B\", \"minutes\": 2, \"calls\": 1},\n"
            "    {\"name\": \"A\", \"minutes\": 1, \"calls\": 1},\n"
            "    {\"name\": \"B\", \"minutes\": 2, \"calls\": 1}\n"
            "  ],\n  \"totals\": {\"minutes\": 5, \"calls\": 3}\n}\n");
}

// The start date is whatever eight bytes the log's first date line holds.
TEST(ScriptReportLayout, DatesAreEscapedAsNamesAre) {
  ScriptReport blanks;
  // A blank at the end makes CSV quote the field, as one at the start does; the blanks inside
  // "Aurora Data Line" do not.
  blanks.start_date = "11/14/2 ";
  blanks.stop_date = "12-22-26";
  EXPECT_EQ(script_report_text(blanks, ScriptFormat::csv),
            std::string(kCsvHeader) + "totals,,0,0,,\ndates,,,,\"11/14/2 \",12-22-26\n");

  ScriptReport report;
  // Eight bytes that need something different from each format: CSV doubles the quote and keeps
  // the tab raw inside its quotes, TSV keeps the quote and escapes the tab, and JSON escapes both.
  // Byte 81 becomes a u with two dots in the three of them.
  report.start_date = "1\"2,\t/\x81x";
  report.stop_date = "12-22-26";
  EXPECT_EQ(script_report_text(report, ScriptFormat::csv),
            std::string(kCsvHeader) + "totals,,0,0,,\ndates,,,,\"1\"\"2,\t/\u00fcx\",12-22-26\n");
  EXPECT_EQ(script_report_text(report, ScriptFormat::tsv),
            std::string(kTsvHeader) + "totals\t\t0\t0\t\t\ndates\t\t\t\t1\"2,\\t/\u00fcx\t12-22-26\n");
  EXPECT_EQ(script_report_text(report, ScriptFormat::json),
            "{\n  \"start_date\": \"1\\\"2,\\t/\u00fcx\",\n  \"stop_date\": \"12-22-26\",\n  \"entries\": [],\n"
            "  \"totals\": {\"minutes\": 0, \"calls\": 0}\n}\n");
}

// The example directory's figures, as its redirected report shows them.
ScriptReport example_report() {
  ScriptReport report;
  report.entries = {
      {"Aurora Data Line", {64, 4}},   {"Blue Ridge BBS", {53, 3}},         {"Cedar Point Exchange", {123, 6}},
      {"  Midnight Oil BBS", {117, 7}}, {"Northern Lights Exchange", {99, 2}}, {"", {0, 0}},
      {"Harbor Lights", {101, 3}},     {"Iron Horse Systems", {111, 5}},    {"Jade Garden Online", {26, 2}},
      {"Keystone Net", {82, 2}},       {"Lakeside Library", {189, 6}},      {"Old Mill Board", {0, 0}},
  };
  // These are the sums of the entries above, 965 minutes and 40 calls; a changed entry needs them
  // changed too, and the checked-in documents with them.
  report.totals = {965, 40};
  report.start_date = "11/14/26";
  report.stop_date = "12-22-26";
  return report;
}

// Names of every awkward kind and numbers no whole-minute log gives; the
// same files are read back by a CSV and a JSON parser.
ScriptReport awkward_report() {
  ScriptReport report;
  report.entries = {
      {"TOTALS", {0.1f, 1}},
      {"", {1.0000001192092896f, 0}},
      {"  Lead Blanks", {-3, 2}},
      {"Smith, Jones", {100000, 16777216}},
      {"The \"Q\" Board", {0.5f, 3}},
      {"Tab\there", {123456.7f, 4}},
      {"Line\nfeed", {1.4901161e-09f, 5}},
      {"C:\\BBS\\", {67108872, 6}},
      {"\x80" "ber \x9a\xe1 \xb0\xdb\xfe\xff", {12, 7}},
      {"\x01\x1b[0m\x7f", {-0.1f, 8}},
      {"Caf\x82, \"\x9b\"", {99, 9}},
  };
  // These are not the sums of the entries: the calls above add up to 16777261. The documents write
  // the totals the report holds and do not add them up again.
  report.totals = {123456.7f, 67108872};
  report.start_date = "1\"2,\t/\x81x";
  report.stop_date = "12-22-26";
  return report;
}

TEST(ScriptReportDocuments, MatchTheCheckedInFiles) {
  namespace fs = std::filesystem;
  struct Case {
    ScriptReport report;
    fs::path stem;
  };
  const Case cases[] = {
      {example_report(), fs::path(TULLOG_TESTS_SOURCE) / "end_to_end" / "expected" / "example"},
      {awkward_report(), fs::path(TULLOG_TESTS_SOURCE) / "analysis" / "expected" / "awkward"},
  };
  for (const Case& c : cases) {
    for (const DocumentFormat& f : kDocumentFormats) {
      fs::path file = c.stem;
      // += adds the extension to the file name itself, where /= would make it a further path
      // component.
      file += f.extension;
      // A missing file ends the whole test here, so the documents after it are not compared.
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      // The whole text is compared, so a deliberate change of layout needs new checked-in files as
      // well as new expected texts in the tests above.
      EXPECT_EQ(script_report_text(c.report, f.format), read_file(file)) << file;
    }
  }
}

}  // namespace

}  // namespace tullog
