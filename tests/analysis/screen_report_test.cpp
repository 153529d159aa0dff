// The screen report's columns and colours, on an in-memory display.
#include "analysis/screen_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/memory_display.h"
#include "text_services/text_console.h"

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
  // The 37 ends at column 34 with "Mins." from 36, and the 2 stands at 48 with "Calls" from 50.
  // The attribute checks below use these columns: numbers are cyan, the words after them light
  // red.
  EXPECT_EQ(text(6, 1, 54), "      Lead                      37 Mins.       2 Calls");
  EXPECT_EQ(attribute(6, 7), kCyan);
  EXPECT_EQ(attribute(6, 34), kCyan);
  EXPECT_EQ(attribute(6, 36), kLightRed);
  EXPECT_EQ(attribute(6, 48), kCyan);
  EXPECT_EQ(attribute(6, 50), kLightRed);
  EXPECT_EQ(text(7, 1, 54), std::string(29, ' ') + "    0 Mins.       0 Calls");
  // An entry with a blank name still takes a full row, and the cursor then waits at the start of
  // the row below.
  EXPECT_EQ(console_state().row, 8);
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

// The number is written first and the word is then placed at its fixed column, whatever stands
// there. Five columns, 30 to 34, hold the number; six digits do not fit, so a percent sign goes in
// front and the text runs on to column 36.
TEST_F(ScreenReportTest, TotalTooWideForItsPictureIsOverwrittenByTheWordAfterIt) {
  start_screen();
  show_totals({100000, 3});
  // "%100000" stands in columns 30-36; "Mins." at column 36 replaces its last digit.
  EXPECT_EQ(text(2, 30, 40), "%10000Mins.");
}

}  // namespace

}  // namespace tullog
