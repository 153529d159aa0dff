// The screen report's columns and colours, on an in-memory display.
#include "analysis/screen_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/memory_display.h"
#include "support/stream_file.h"
#include "support/test_platform.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

constexpr unsigned char kRed = 4;
constexpr unsigned char kLightRed = 12;
constexpr unsigned char kCyan = 3;

// Every test starts on a new in-memory display and closes the console afterwards, so no colours or
// cursor position carry over from one test to the next.
class ScreenReportTest : public ::testing::Test {
 protected:
  void SetUp() override { open_console(std::make_unique<MemoryDisplay>()); }
  void TearDown() override { close_console(); }

  // The characters of a row from `first` to `last`, columns counted from 1.
  static std::string text(int row, int first, int last) {
    std::string shown;
    for (int column = first; column <= last; ++column) {
      shown += static_cast<char>(console_state().cell(row, column).code);
    }
    return shown;
  }
  static unsigned char attribute(int row, int column) { return console_state().cell(row, column).attribute; }
};

TEST_F(ScreenReportTest, HeadingAndEntryLinesStandInTheirColumns) {
  start_screen();
  show_heading("03/04/26", "12-22-26");
  show_entry_name("  Lead");
  show_entry_numbers({37, 2});
  show_entry_name("");
  show_entry_numbers({0, 0});

  EXPECT_EQ(text(1, 1, 30), "     {TULMA} Log Analyzer V1.0");
  EXPECT_EQ(attribute(1, 6), kRed);
  EXPECT_EQ(text(3, 1, 54), "     Starting: 03/04/26               Ending: 12-22-26");
  EXPECT_EQ(text(4, 6, 54), std::string(49, '='));
  EXPECT_EQ(attribute(4, 6), kLightRed);
  EXPECT_EQ(text(6, 1, 54), "      Lead                      37 Mins.       2 Calls");
  EXPECT_EQ(attribute(6, 7), kCyan);
  EXPECT_EQ(attribute(6, 34), kCyan);
  EXPECT_EQ(attribute(6, 36), kLightRed);
  EXPECT_EQ(attribute(6, 48), kCyan);
  EXPECT_EQ(attribute(6, 50), kLightRed);
  EXPECT_EQ(text(7, 1, 54), std::string(29, ' ') + "    0 Mins.       0 Calls");
  EXPECT_EQ(console_state().row, 8);
  EXPECT_EQ(console_state().column, 1);

  // Shown together, a line is drawn as its name and numbers are apart.
  show_entry_line("  Lead", {37, 2});
  EXPECT_EQ(text(8, 1, 54), text(6, 1, 54));
  for (int column = 1; column <= 54; ++column) EXPECT_EQ(attribute(8, column), attribute(6, column)) << column;
  EXPECT_EQ(console_state().row, 9);
  EXPECT_EQ(console_state().column, 1);
}

TEST_F(ScreenReportTest, TotalsBlockAndItsRules) {
  start_screen();
  show_totals({965, 40});
  EXPECT_EQ(text(1, 1, 54), std::string(28, ' ') + " ===========    ==========");
  EXPECT_EQ(attribute(1, 30), kRed);  // the rules keep the colour already set
  // The total's last digit stands in column 34, as in the entry lines, so the figures line up.
  EXPECT_EQ(text(2, 1, 54), "     TOTALS:                   965 Mins.      40 Calls");
  EXPECT_EQ(attribute(2, 6), kCyan);
  EXPECT_EQ(attribute(2, 36), kLightRed);
  EXPECT_EQ(text(4, 6, 54), std::string(49, '='));
  finish_screen();
  EXPECT_EQ(console_state().foreground, 7);
}

struct WideNumberCase {
  std::string name;
  bool totals;  // else an entry line
  float minutes;
  float calls;
  std::string line;  // columns 1-60 of the line
};

// A number wider than its picture is never covered: what follows it on the
// line starts right after it, and every other field keeps its column.
TEST_F(ScreenReportTest, ANumberWiderThanItsPictureIsFollowedRightAfterIt) {
  const std::vector<WideNumberCase> cases = {
      {"total minutes of six digits", true, 100000, 3,
       "     TOTALS:                 %100000Mins.      3 Calls      "},
      {"total minutes of seven digits", true, 1406517, 14208,
       "     TOTALS:                 %1406517Mins. 14208 Calls      "},
      {"total minutes reaching past the calls' column", true, 123456789.0f, 40,
       "     TOTALS:                 %123456792Mins.   40Calls      "},
      {"total calls of six digits", true, 965, 123456,
       "     TOTALS:                   965 Mins.   %123456Calls     "},
      {"entry minutes reaching past the calls' column", false, 123456789.0f, 2,
       "                             %123456792 Mins.   2 Calls     "},
      {"entry minutes just short of the calls' column", false, 1406517, 14208,
       "                             %1406517 Mins. %14208 Calls    "},
      {"entry calls of five digits", false, 64, 12345,
       "                                64 Mins.    %12345 Calls    "},
  };
  for (const WideNumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    start_screen();
    if (c.totals) {
      show_totals({c.minutes, c.calls});
      EXPECT_EQ(text(2, 1, 60), c.line);
    } else {
      show_entry_name("");
      show_entry_numbers({c.minutes, c.calls});
      EXPECT_EQ(text(1, 1, 60), c.line);
    }
  }
}

struct StreamLineCase {
  std::string name;
  float minutes;
  float calls;
  std::string bytes;
};

// Written to a stream, an entry line is its texts and figures as they
// stand and a CR LF, whether the line goes out at once or call by call (a
// name with a code the stream lays out otherwise), and whether its name and
// numbers are shown apart or together; the console is left as the calls
// leave it: at the calls' column, in the words' colour.
TEST(ScreenReportStream, EntryLinesAreTheirTextsAndFigures) {
  const std::vector<StreamLineCase> cases = {
      {"  Lead", 37, 2, "  Lead   37 Mins.   2 Calls\r\n"},
      {"", 0, 0, "    0 Mins.   0 Calls\r\n"},
      {"Half", 2.5f, 1, "Half    3 Mins.   1 Calls\r\n"},
      {"Less", -0.4f, 3, "Less   -0 Mins.   3 Calls\r\n"},
      {"Wide", 123456789.0f, 12345, "Wide%123456792 Mins.%12345 Calls\r\n"},
      {"Exponent", 1e12f, 123456789.0f, "Exponent% 1000E+09 Mins.% 123E+06 Calls\r\n"},
      {"A name of twenty-four ch", 99999, 9999, "A name of twenty-four ch99999 Mins.9999 Calls\r\n"},
      {"Tab\there", 5, 1, "Tab\there    5 Mins.   1 Calls\r\n"},
      {std::string("Nul\0here", 8), 5, 1, "Nulhere    5 Mins.   1 Calls\r\n"},
      {"Esc\x1b[0m", 5, 1, "Esc\x1b[0m    5 Mins.   1 Calls\r\n"},
  };
  const StreamFile stream;
  ASSERT_NE(stream.get(), nullptr);
  const int fd = fileno(stream.get());
  for (const bool together : {false, true}) {
    for (const StreamLineCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (together ? ", together" : ", apart"));
      ASSERT_TRUE(test_platform::empty_file(fd));
      open_console(nullptr, fd);
      start_screen();
      if (together) {
        show_entry_line(c.name, {c.minutes, c.calls});
      } else {
        show_entry_name(c.name);
        show_entry_numbers({c.minutes, c.calls});
      }
      flush_console();
      EXPECT_EQ(test_platform::file_contents(fd), c.bytes);
      EXPECT_EQ(console_state().column, 45);
      EXPECT_EQ(console_state().foreground, kLightRed);
      EXPECT_EQ(console_state().attribute, kLightRed);
      close_console();
    }
  }
}

}  // namespace

}  // namespace tullog
