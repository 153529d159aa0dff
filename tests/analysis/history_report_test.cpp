/*
 * Checks the text of an entry line built from a name and its two figures, first as whole lines,
 * wide figures included, then by the offsets of its parts.
 */
#include "analysis/history_report.h"
#include "analysis/history_report_detail.h"

#include <gtest/gtest.h>

namespace tullog {

namespace {

using detail::history_entry_line;

struct EntryLineCase {
  std::string_view name;
  EntryTally tally;
  std::string_view line;
};

TEST(HistoryEntryLine, PadsNameAndNumbersToTheirColumns) {
  // A figure ends at the same offset while it fits: 7 and 9999 both end at 38. 123456 starts at 35
  // and ends at 40, which moves "Mins." from 40 to 42.
  const EntryLineCase cases[] = {
      {"Alpha", {7, 1}, "Alpha                                 7 Mins.        1 Calls"},
      {"", {0, 0}, "                                      0 Mins.        0 Calls"},
      {"  Lead", {12, 3}, "  Lead                               12 Mins.        3 Calls"},
      {"Exactly twenty-four char", {9999, 9999}, "Exactly twenty-four char           9999 Mins.     9999 Calls"},
      {"Alpha", {-3, 1}, "Alpha                                -3 Mins.        1 Calls"},
      // Wider numbers push the rest of the line to the right.
      {"Alpha", {123456, 10000}, "Alpha                              123456 Mins.     10000 Calls"},
      {"Alpha", {0.5f, 2}, "Alpha                                .5 Mins.        2 Calls"},
  };
  for (const EntryLineCase& c : cases) {
    EXPECT_EQ(history_entry_line(c.name, c.tally), c.line) << c.name;
  }
}

TEST(HistoryEntryLine, FourDigitNumbersKeepTheSixtyColumnLayout) {
  const std::string line = history_entry_line("Alpha", {1234, 56});
  // Stops here on a wrong length, since substr throws when its start lies past the end.
  ASSERT_EQ(line.size(), 60u);
  // Offset 34 is the sign position, blank for 1234.
  EXPECT_EQ(line.substr(34, 5), " 1234");
  EXPECT_EQ(line.substr(40, 5), "Mins.");
  EXPECT_EQ(line.substr(49, 5), "   56");
  EXPECT_EQ(line.substr(55, 5), "Calls");
}

}  // namespace

}  // namespace tullog
