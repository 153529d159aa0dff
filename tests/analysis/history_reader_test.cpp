// Report blocks read back from history bytes: which blocks are read, which
// lines are counted as no block, the figures in every printed form, and the
// same result however the bytes are cut into pieces.
#include "analysis/history_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history_report.h"
#include "analysis/history_report_detail.h"
#include "text_services/numbers/number_text.h"

namespace tullog {

namespace {

using detail::history_entry_line;

using namespace std::string_view_literals;
using namespace history_layout;

struct Figures {
  std::string name;
  EntryTally tally;
};

// A block as the history report writes it, each line ended by `end`.
std::string block_text(const std::vector<Figures>& entries, RunTotals totals, std::string_view start = "11/14/26",
                       std::string_view stop = "12-22-26", std::string_view end = "\r\n") {
  std::vector<std::string> lines = {std::string(kBlankLine), std::string(kTitle), std::string(kBlankLine),
                                    std::string(kStartDateLabel) + std::string(start) + std::string(kDateGap) +
                                        std::string(kStopDateLabel) + std::string(stop),
                                    std::string(kRule), std::string(kBlankLine)};
  for (const Figures& entry : entries) lines.push_back(history_entry_line(entry.name, entry.tally));
  lines.push_back(std::string(kTotalsDashes));
  lines.push_back(std::string(kTotalsLabel) + printed_number_text(totals.minutes) + std::string(kTotalsMinutes) +
                  printed_number_text(totals.calls) + std::string(kCallsWord));
  lines.push_back(std::string(kRule));
  lines.push_back(std::string(kBlankLine));
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// The lines of a block of `entries` entries.
constexpr std::uint64_t kBlockLines = 10;

const std::string kFirst = block_text({{"Alpha", {7, 1}}, {"  Beta Line", {12, 3}}}, {19, 4});
const std::string kSecond = block_text({{"Alpha", {9, 2}}}, {9, 2}, "11/14/26", "12-29-26");

struct ReadBack {
  std::vector<HistoryBlock> blocks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unread;
};

ReadBack read_in_pieces(std::string_view bytes, std::size_t piece) {
  ReadBack back;
  HistoryReader reader([&](const HistoryBlock& block) { back.blocks.push_back(block); },
                       [&](const UnreadLines& lines) { back.unread.emplace_back(lines.first_line, lines.last_line); });
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.take(bytes.substr(at, piece));
  reader.finish();
  return back;
}

struct LayoutCase {
  std::string_view what;
  std::string bytes;
  std::vector<std::uint64_t> numbers;  // the blocks read, by their place in the file
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unread;
};

std::string torn(const std::string& block, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < lines; ++line) at = block.find("\r\n", at) + 2;
  return block.substr(0, at);
}

std::string with_line_ends(std::string text, std::string_view end) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = text.find("\r\n", at);
    out += text.substr(at, found - at);
    out += end;
    at = found + 2;
  }
  return out;
}

TEST(HistoryReader, ReadsWholeBlocksAndCountsEverythingElseByItsLines) {
  const std::uint64_t n1 = kBlockLines + 2;  // the first block's lines
  const std::uint64_t n2 = kBlockLines + 1;
  const LayoutCase cases[] = {
      {"two blocks", kFirst + kSecond, {1, 2}, {}},
      {"nothing", "", {}, {}},
      {"foreign lines only", "hello\r\nworld\r\n", {}, {{1, 2}}},
      {"torn at the start", torn(kSecond, 7) + kFirst, {2}, {{1, 7}}},
      {"torn in the middle", kFirst + torn(kSecond, 9) + kFirst, {1, 3}, {{n1 + 1, n1 + 9}}},
      {"torn at the end", kFirst + torn(kSecond, 4), {1}, {{n1 + 1, n1 + 4}}},
      {"torn before its last line", kFirst + kSecond.substr(0, kSecond.size() - 3), {1}, {{n1 + 1, n1 + n2 - 1}}},
      {"the last line without its line end", kFirst + kSecond.substr(0, kSecond.size() - 2), {1, 2}, {}},
      {"two torn blocks in a row", torn(kFirst, 8) + torn(kSecond, 3) + kSecond, {3}, {{1, 8}, {9, 11}}},
      {"foreign lines before and after", "junk\r\n" + kFirst + "more junk\r\n\r\n", {1}, {{1, 1}, {n1 + 2, n1 + 3}}},
      {"foreign bytes glued to the first line", kFirst + "xx" + kSecond + "yy\r\n" + kFirst, {1, 3},
       {{n1 + 1, n1 + n2 + 1}}},
      {"foreign bytes on both sides", kFirst + "xx" + kSecond + "yy" + kFirst, {1}, {{n1 + 1, n1 + n2 + n1}}},
      {"foreign bytes glued to the last line only", kFirst + kSecond.substr(0, kSecond.size() - 2) + "yy\r\n" + kFirst,
       {1, 3}, {{n1 + 1, n1 + n2}}},
      {"an end mark after a whole block", kFirst + "\x1A", {1}, {{n1 + 1, n1 + 1}}},
      {"an end mark inside a block", kFirst + kSecond.substr(0, 40) + "\x1A" + kSecond.substr(40) + kFirst, {1, 3},
       {{n1 + 1, n1 + n2}}},
      {"a NUL in a header line", kFirst.substr(0, 120) + '\0' + kFirst.substr(121) + kSecond, {2}, {{1, n1}}},
      {"a header without its first blank", kFirst.substr(3) + kSecond, {2}, {{1, n1 - 1}}},
      {"a blank line too many", kFirst + " \r\n" + kSecond, {1, 2}, {{n1 + 1, n1 + 1}}},
      {"an overlong line", kFirst + std::string(100000, 'x') + "\r\n" + kSecond, {1, 2}, {{n1 + 1, n1 + 1}}},
      {"CR-only line ends", with_line_ends(kFirst + kSecond, "\r"), {1, 2}, {}},
      {"LF-only line ends", with_line_ends(kFirst + kSecond, "\n"), {1, 2}, {}},
      {"CR LF after LF-only line ends", with_line_ends(kFirst, "\n") + kSecond, {1, 2}, {}},
  };
  for (const LayoutCase& c : cases) {
    // Whole, and cut so that lines begun in one piece end in the next, and
    // pieces of more than a window of lines cut anywhere.
    for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{7},
                                    std::size_t{100}, std::size_t{129}}) {
      const ReadBack back = read_in_pieces(c.bytes, piece);
      std::vector<std::uint64_t> numbers;
      for (const HistoryBlock& block : back.blocks) numbers.push_back(block.number);
      EXPECT_EQ(numbers, c.numbers) << c.what << ", pieces of " << piece;
      EXPECT_EQ(back.unread, c.unread) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(HistoryReader, GivesEachBlocksDatesEntriesTotalsAndLines) {
  const ReadBack back = read_in_pieces(kFirst + kSecond, 4096);
  ASSERT_EQ(back.blocks.size(), 2u);
  const HistoryBlock& first = back.blocks[0];
  EXPECT_EQ(first.start_date, "11/14/26");
  EXPECT_EQ(first.stop_date, "12-22-26");
  EXPECT_EQ(first.first_line, 1u);
  EXPECT_EQ(first.last_line, kBlockLines + 2);
  ASSERT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(first.entries[1].name(), "  Beta Line");
  EXPECT_EQ(first.entries[1].tally.minutes, 12);
  EXPECT_EQ(first.entries[1].tally.calls, 3);
  EXPECT_EQ(first.totals.minutes, 19);
  EXPECT_EQ(first.totals.calls, 4);
  EXPECT_EQ(back.blocks[1].stop_date, "12-29-26");
  EXPECT_EQ(back.blocks[1].first_line, kBlockLines + 3);
}

// Entry names that read like the block's own lines, and every byte a name
// can hold, come back as they were written.
TEST(HistoryReader, NamesMayHoldAnything) {
  const std::vector<Figures> entries = {
      {" TOTALS", {1234, 123}},  // the very line a totals line of these figures is
      {"TOTALS", {965, 40}},
      {" {TULMA} Log Analyzer V1", {1, 1}},
      {" Start Date: 11/14/26", {2, 2}},
      {" =======================", {3, 3}},
      {"             ---------", {4, 4}},
      {"A    B       C", {5, 5}},
      {"", {0, 0}},
      {"  ", {6, 6}},
      {"\x1b[2J\x07\t\x7f\x80\xff", {7, 7}},
      {"Line\nfeed", {8, 8}},
      {"Mins. Calls  -3 Mins.", {9, 9}},
  };
  for (const std::string_view end : {"\r\n"sv, "\r"sv}) {
    const std::string bytes = block_text(entries, {1234, 123}, "1/2/3", "12-22-26", end);
    const ReadBack back = read_in_pieces(bytes, 5);
    ASSERT_EQ(back.blocks.size(), 1u) << "line ends " << end.size();
    EXPECT_TRUE(back.unread.empty());
    const HistoryBlock& block = back.blocks[0];
    EXPECT_EQ(block.start_date, "1/2/3");
    ASSERT_EQ(block.entries.size(), entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
      std::string name = entries[at].name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      EXPECT_EQ(block.entries[at].name(), name);
      EXPECT_EQ(block.entries[at].tally.minutes, entries[at].tally.minutes) << name;
      EXPECT_EQ(block.entries[at].tally.calls, entries[at].tally.calls) << name;
    }
  }
}

float single_of(std::string_view text) {
  float value = 0;
  EXPECT_TRUE(detail::read_figure(text, value)) << text;
  return value;
}

// Every printed form comes back as the single its text reads as, in an
// entry line and in the totals line, the wide ones shifting the line.
TEST(HistoryReader, ReadsFiguresInEveryPrintedForm) {
  const float values[] = {0,          7,         -3,          0.5f,       -0.5f,        2.5f,     65.7f,
                          1234,       99999,     123456,      9999999,    10000000,     12345678, 16777216,
                          1234567.5f, 0.1f,      0.0000001f,  0.00000015f, 0.012345678f, -12345678, 1e30f,
                          -1.5e-30f,  3.4e38f,   1.0000001192092896f};
  for (const float value : values) {
    const std::string text = printed_number_text(value);
    const float read = single_of(std::string_view(text).substr(text[0] == ' ' ? 1 : 0));
    const ReadBack back = read_in_pieces(block_text({{"Alpha", {value, value}}}, {value, value}), 64);
    ASSERT_EQ(back.blocks.size(), 1u) << text;
    EXPECT_EQ(back.blocks[0].entries[0].tally.minutes, read) << text;
    EXPECT_EQ(back.blocks[0].entries[0].tally.calls, read) << text;
    EXPECT_EQ(back.blocks[0].totals.minutes, read) << text;
    EXPECT_EQ(back.blocks[0].totals.calls, read) << text;
    // The printed text is the one that single prints as again.
    EXPECT_EQ(printed_number_text(read), text);
  }
}

// Lines of an entry line's width whose fields are not what the report
// writes are no entry lines.
TEST(HistoryReader, AnEntryLineIsOnlyWhatTheReportWrites) {
  const std::string good = history_entry_line("Alpha", {12, 3});
  ASSERT_EQ(good.size(), 60u);
  const auto with = [&](std::size_t at, std::string_view text) {
    std::string line = good;
    line.replace(at, text.size(), text);
    return line;
  };
  const std::string lines[] = {
      with(34, "12345"),  // five digits leave no sign position
      with(34, "-   5"), with(34, "  0 1"), with(34, "   01"), with(34, "     "), with(34, "  1 2"),
      with(49, "12345"), with(30, "x"), with(39, "xMins."), with(54, " calls"), good + " ", " " + good,
  };
  // A block whose only entry line is `line`.
  const auto block_with = [](const std::string& line) {
    std::string text = block_text({}, {0, 0});
    return text.insert(text.find(kTotalsDashes), line + "\r\n");
  };
  // Whole, its lines found many at a time, and a byte a piece, each line
  // put together from its pieces.
  for (const std::size_t piece : {4096, 1}) {
    for (const std::string& line : lines) {
      EXPECT_TRUE(read_in_pieces(block_with(line), piece).blocks.empty()) << line << ", pieces of " << piece;
    }
    const ReadBack back = read_in_pieces(block_with(with(34, "   -5")), piece);
    ASSERT_EQ(back.blocks.size(), 1u);
    EXPECT_EQ(back.blocks[0].entries[0].tally.minutes, -5);
  }
}

// Entry lines whose figures are wider than the number width shift what
// follows them; one padded otherwise, or a figure in no printed form, is no
// entry line, and those that are read give their figures.
TEST(HistoryReader, AWideEntryLineIsOnlyWhatTheReportWrites) {
  const std::string good = history_entry_line("Alpha", {123456, 2.5f});
  ASSERT_EQ(good.substr(30), "     123456 Mins.      2.5 Calls");
  const auto with = [&](std::string_view figures) { return good.substr(0, 30) + std::string(figures); };
  struct Case {
    std::string figures;
    bool read;
    EntryTally tally;
  };
  const Case cases[] = {
      {"     123456 Mins.      2.5 Calls", true, {123456, 2.5f}},
      {"    -123456 Mins.     -2.5 Calls", true, {-123456, -2.5f}},
      {"     1234567 Mins.     .0000001 Calls", true, {1234567, 0.0000001f}},
      {"     1.5E+07 Mins.        1 Calls", true, {15000000, 1}},
      {"      123456 Mins.      2.5 Calls", false, {}},  // a blank more than the sign position
      {"    123456 Mins.      2.5 Calls", false, {}},    // no sign position
      {"     123456 Mins.       2.5 Calls", false, {}},
      {"     123456 Mins.     2.5 Calls", false, {}},
      {"     0123456 Mins.      2.5 Calls", false, {}},
      {"     12345678 Mins.      2.5 Calls", false, {}},
      {"     1.2.3 Mins.      2.5 Calls", false, {}},
      {"     123456 Mins.       2. Calls", false, {}},
      {"     123456 Mins.     1.2345678 Calls", false, {}},
      {"     12-456 Mins.      2.5 Calls", false, {}},
      {"     123456 Mins.     2 5 Calls", false, {}},
      // Whole figures, read many digits at a time: every width up to seven
      // digits, and the bytes just outside the digits' range before them.
      {"     123456 Mins.     234567 Calls", true, {123456, 234567}},
      {"     1234567 Mins.     7654321 Calls", true, {1234567, 7654321}},
      {"        9 Mins.     7654321 Calls", true, {9, 7654321}},
      {"       98 Mins.     7654321 Calls", true, {98, 7654321}},
      {"     1234567 Mins.        0 Calls", true, {1234567, 0}},
      {"     1234567 Mins.     76543210 Calls", false, {}},
      {"     1234567 Mins.     0765432 Calls", false, {}},
      {"     1234567 Mins.      7654321 Calls", false, {}},
      {"     1234567 Mins.    \xB1" "76543 Calls", false, {}},
      {"     1234567 Mins.    :76543 Calls", false, {}},
      {"     1234567 Mins.    /76543 Calls", false, {}},
      {"    /1234567 Mins.     76543 Calls", false, {}},
      {"        98 Mins.     7654321 Calls", false, {}},
      // Each fixed text around whole figures, a byte of it changed.
      {"     123456 Mins. x   234567 Calls", false, {}},
      {"     123456 Mins.   x 234567 Calls", false, {}},
      {"     123456 Mins,     234567 Calls", false, {}},
      {"     123456 MIns.     234567 Calls", false, {}},
      {"     123456 Mins.     234567 Call5", false, {}},
      {"     123456 Mins.     234567 calls", false, {}},
      {"     123456 Mins.     234567xCalls", false, {}},
      {"x    123456 Mins.     234567 Calls", false, {}},
      {"   x 123456 Mins.     234567 Calls", false, {}},
      {"     123456 Mins.     234567 Calls ", false, {}},
  };
  const auto block_with = [](const std::string& line) {
    std::string text = block_text({}, {0, 0});
    return text.insert(text.find(kTotalsDashes), line + "\r\n");
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {4096, 1}) {
      const ReadBack back = read_in_pieces(block_with(with(c.figures)), piece);
      ASSERT_EQ(back.blocks.size(), c.read ? 1u : 0u) << c.figures << ", pieces of " << piece;
      if (!c.read) continue;
      EXPECT_EQ(back.blocks[0].entries[0].name(), "Alpha");
      EXPECT_EQ(back.blocks[0].entries[0].tally.minutes, c.tally.minutes) << c.figures << ", pieces of " << piece;
      EXPECT_EQ(back.blocks[0].entries[0].tally.calls, c.tally.calls) << c.figures << ", pieces of " << piece;
    }
  }
}

// A number text in the exponent form reads as the standard library reads
// it: every count of digits, exponents of both signs near and past those
// whose power of ten is a single exactly, and a figure a single cannot
// hold refused.
TEST(HistoryReader, ReadsAFigureInTheExponentFormAsTheLibraryDoes) {
  for (std::size_t digits = 1; digits <= 7; ++digits) {
    const std::uint32_t first = digits == 1 ? 1 : static_cast<std::uint32_t>(std::pow(10, digits - 1));
    const std::uint32_t last = static_cast<std::uint32_t>(std::pow(10, digits));
    for (std::uint32_t number = first; number < last; number += number < first + 30 || number + 30 > last ? 1 : 9973) {
      const std::string number_digits = std::to_string(number);
      const std::string mantissa =
          digits == 1 ? number_digits : number_digits.substr(0, 1) + "." + number_digits.substr(1);
      for (int power = -45; power <= 45; ++power) {
        if (power > -30 && power < -12) power = -12;
        if (power > 12 && power < 30) power = 30;
        char exponent[16];  // room for any int, so that no build warns of a cut
        std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', power < 0 ? -power : power);
        const std::string text = mantissa + exponent;
        for (const std::string& signed_text : {text, "-" + text}) {
          float expected = 0;
          const bool held =
              std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), expected).ec == std::errc{};
          float value = 0;
          ASSERT_EQ(detail::read_figure(signed_text, value), held) << signed_text;
          if (held) {
            ASSERT_EQ(value, expected) << signed_text;
          }
        }
      }
    }
  }
}

// A number text with a point reads as the nearest single to it, as the
// standard library's reading gives it: the figures of up to seven digits,
// every count of decimals, near the ends of each range and spread between.
TEST(HistoryReader, ReadsAFigureWithAPointToTheNearestSingle) {
  for (int decimals = 1; decimals <= 7; ++decimals) {
    for (std::uint32_t number = 0; number < 10'000'000; number += number < 2000 || number > 9'998'000 ? 1 : 997) {
      const std::string number_digits = std::to_string(number);
      const auto fraction = static_cast<std::size_t>(decimals);
      const std::string digits =
          std::string(fraction > number_digits.size() ? fraction - number_digits.size() : 0, '0') + number_digits;
      if (digits.size() > 7) continue;
      const std::size_t whole = digits.size() - fraction;
      const std::string text = digits.substr(0, whole) + "." + digits.substr(whole);
      for (const std::string& signed_text : {text, "-" + text}) {
        float expected = 0;
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), expected);
        float value = 0;
        ASSERT_TRUE(detail::read_figure(signed_text, value)) << signed_text;
        ASSERT_EQ(value, expected) << signed_text;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << signed_text;
      }
    }
  }
}

TEST(HistoryReader, TakesOnlyThePrintedFormsAsFigures) {
  struct Case {
    std::string_view text;
    bool figure;
  };
  const Case cases[] = {
      {"0", true},         {"7", true},          {"-3", true},          {"1234567", true},   {".5", true},
      {"-.5", true},       {"2.5", true},        {".0000001", true},    {"1E+07", true},     {"1.234568E+07", true},
      {"1.5E-07", true},   {"", false},          {"-", false},          {"12345678", false}, {"01", false},
      {"1.", false},       {".", false},         {"1e+07", false},      {"1E7", false},      {"1E+7", false},
      {"12E+07", false},   {"1.2345678", false}, {"1.234568E+107", false}, {"+3", false},    {"--3", false},
      {"3-", false},       {"1,5", false},       {"0x10", false},       {" 7", false},       {"inf", false},
      {"nan", false},      {"1.5E", false},
  };
  for (const Case& c : cases) {
    float value = 0;
    EXPECT_EQ(detail::read_figure(c.text, value), c.figure) << '"' << c.text << '"';
  }
}

}  // namespace

}  // namespace tullog
