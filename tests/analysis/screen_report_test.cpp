// The screen report's columns and colours, on an in-memory display.
#include "analysis/screen_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/memory_display.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

constexpr unsigned char kRed = 4;
constexpr unsigned char kLightRed = 12;
constexpr unsigned char kCyan = 3;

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
}

TEST_F(ScreenReportTest, TotalsBlockAndItsRules) {
  start_screen();
  show_totals({965, 40});
  EXPECT_EQ(text(1, 1, 54), std::string(28, ' ') + " ===========    ==========");
  EXPECT_EQ(attribute(1, 30), kRed);  // the rules keep the colour already set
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

}  // namespace

}  // namespace tullog
