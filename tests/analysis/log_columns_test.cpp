// Lines laid out by the named columns alone, read back by every reader of
// them: the directory's entry name, the start-date scan, and the tally in
// one ordered pass and in ranges. Each reader works its positions out of
// the columns in its own way (a slice from 1, an offset from 0, a key read
// in place, the pick's column); a line with the name one column off on
// either side must count for nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/entry_batch.h"
#include "analysis/log_columns.h"
#include "analysis/log_tally.h"
#include "support/file_test_support.h"

namespace tullog {

namespace {

constexpr Channel kLog = 2;
constexpr std::string_view kDate = "06/11/24";

// `field` put at `column` (from 1) of a line that holds `before` up to it.
std::string at_column(std::size_t column, std::string_view field, char before = '.') {
  return std::string(column - 1, before) + std::string(field);
}

// A connect line for `name`, its field blank-padded to its width, and
// `tail` after the field.
std::string connect_line_at(std::size_t column, std::string_view name, std::string_view tail) {
  std::string line = at_column(column, name);
  line.resize(column - 1 + kLogNameWidth, ' ');
  return line + std::string(tail);
}

using ColumnsTest = ScratchDirectoryTest;

TEST_F(ColumnsTest, LinesLaidOutByTheColumnsReadBack) {
  struct Case {
    std::string name;     // the entry's name, as the directory holds it
    std::string tail;     // what follows the log's name field
    std::string minutes;  // the minutes field as it stands
    float value;
  };
  const std::vector<Case> cases{
      {"A", "", "7 ", 7},
      {"AB", "  555-0199", "42", 42},
      {"NODE 7", "", " 3", 3},
      {"ABCDEFGHIJKLMNOPQRSTUVW", "x", "1.", 1},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "", "15", 15},      // the whole field, the line ending with it
      {"ABCDEFGHIJKLMNOPQRSTUVWX", " 2400", "9", 9},  // a field of one column at the line's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / '" + c.tail + "' / '" + c.minutes + "'");
    std::string directory_line = at_column(kDirectoryNameColumn, c.name, ' ');
    directory_line.resize(kDirectoryNameColumn - 1 + kEntryNameWidth, ' ');
    directory_line += "555-0100";
    const EntryName entry = entry_name(directory_line);
    EXPECT_EQ(entry.text(), c.name);

    const std::string minutes = at_column(kLogMinutesColumn, c.minutes, ' ');
    const std::vector<std::string> log{
        "log opened",
        at_column(kLogDateColumn, kDate) + "  21:00",
        // The name a column early and a column late: no connect line, and
        // the lines after them no minutes lines; minutes of their own tell
        // them from the connect line if a reader takes one for it.
        connect_line_at(kLogNameColumn - 1, c.name, c.tail),
        at_column(kLogMinutesColumn, "50", ' '),
        connect_line_at(kLogNameColumn + 1, c.name, c.tail),
        at_column(kLogMinutesColumn, "60", ' '),
        connect_line_at(kLogNameColumn, c.name, c.tail),
        minutes,
        "hung up",
    };
    std::string bytes;
    for (const std::string& line : log) bytes += line + "\r\n";
    put_file(directory() / "tulma.log", bytes);

    EXPECT_EQ(name_field(log[6]), c.name);
    EXPECT_EQ(minutes_field(minutes), c.minutes.substr(0, c.minutes.ends_with(' ') ? 1 : 2));

    open_input("tulma.log", kLog);
    EXPECT_EQ(scan_start_date(kLog), kDate);
    close_channel(kLog);

    // One thread is the ordered pass; ranges of a few lines each put every
    // line of the log at or near a range's start.
    for (const TallyPlan& plan : {TallyPlan{1}, TallyPlan{3, 41, 64}}) {
      SCOPED_TRACE(plan.threads);
      open_input("tulma.log", kLog);
      BatchTally tally;
      tally_entries({entry}, kLog, tally, plan);
      close_channel(kLog);
      EXPECT_EQ(tally.complete, 1u);
      ASSERT_EQ(tally.tallies.size(), 1u);
      EXPECT_EQ(tally.tallies[0].calls, 1);
      EXPECT_EQ(tally.tallies[0].minutes, c.value);
    }
  }
}

}  // namespace

}  // namespace tullog
