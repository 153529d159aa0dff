/*
 * Checks how a line is cut to an entry name, and how a log read through a channel yields its start
 * date and one entry's calls and minutes. The log tests share a fixture that writes a few lines to
 * a real file and opens it on one channel. scan_start_date or tally_batch then reads on from where
 * that channel stands, so each case opens its log anew. The tables place the deciding characters
 * at the edges of the columns that are read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/entry_batch.h"
#include "analysis/log_tally.h"
#include "support/call_log_text.h"
#include "support/entry_names.h"
#include "support/scratch_directory.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

constexpr Channel kLog = 2;

TEST(EntryName, TakesColumnsOneToTwentyFourWithoutTrailingBlanks) {
  struct Case {
    std::string line;
    std::string name;
  };
  const std::vector<Case> cases{
      {"", ""},
      {"      ", ""},
      {"ALPHA BBS", "ALPHA BBS"},
      {"ALPHA BBS               555-1234  2400", "ALPHA BBS"},
      {"   LEADING", "   LEADING"},             // leading blanks stay
      {"TAB\t   ", "TAB\t"},                    // only blanks are trimmed
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"ABCDEFGHIJKLMNOPQRSTUVW YZ", "ABCDEFGHIJKLMNOPQRSTUVW"},  // cut first, then trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name(c.line).text(), c.name) << '"' << c.line << '"';
}

// The date fills columns 8 to 15, which puts its second slash in column 13, the one the scan
// tests.
std::string date_line(const std::string& date) { return "Start  " + date + " 21:00 log opened"; }

// A log file of its own in a fresh directory, opened on the log channel.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path& directory = scratch_.path();
    // A fatal failure here makes gtest skip the test body, so no log is written to a path built
    // from an empty directory.
    ASSERT_FALSE(directory.empty());
    // From the root, without the drive that the program's names never carry:
    // the directory is made the current one, so that it is on the current drive.
    current_.emplace(directory);
    // Joining only the root directory and the relative path leaves out the root name: on Windows,
    // C:\t\x becomes \t\x\tulma.log.
    path_ = (directory.root_directory() / directory.relative_path() / "tulma.log").string();
  }

  void TearDown() override { close_channel(kLog); }

  // Writes the lines, each followed by `line_end`, and opens the log.
  void open_log(const std::vector<std::string>& lines, const std::string& line_end = "\r\n") {
    // Table tests call this once per case on the same path, so the previous case's channel is
    // closed before the file is truncated. The first call closes a channel that was not yet
    // opened.
    close_channel(kLog);
    // Binary mode keeps the line ends as given; text mode on Windows would turn "\r\n" into
    // "\r\r\n".
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) file << line << line_end;
    // Closing flushes the buffered lines to disk, so the channel opened next sees the whole file.
    file.close();
    open_input(path_, kLog);
  }

  // The tally of `name` alone, in a batch of its own.
  BatchTally batch_of(const std::string& name) {
    BatchTally batch;
    // Reads on from the channel's position, so open_log comes first. With a single name in the
    // batch, its result is tallies.at(0).
    tally_batch({as_entry_name(name)}, kLog, batch);
    return batch;
  }

  // For logs expected to tally without failure: complete must be 1, the single name of the batch.
  // Tests of a failing or unterminated log call open_log and batch_of themselves.
  EntryTally tally_of(const std::string& name, const std::vector<std::string>& lines) {
    open_log(lines);
    const BatchTally batch = batch_of(name);
    EXPECT_EQ(batch.complete, 1u);
    EXPECT_TRUE(at_end(kLog)) << "the tally reads the whole log";
    return batch.tallies.at(0);
  }

  // Declared before current_ and so destroyed after it: the directory outlives the object that
  // makes it the current one.
  ScratchDirectory scratch_{"tally"};
  // Optional because the directory is checked in SetUp before it is made current.
  std::optional<CurrentDirectory> current_;
  std::string path_;
};

using StartDate = LogFile;

TEST_F(StartDate, IsTheDateFieldOfTheFirstDateLine) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string date;
  };
  // In the case with the slash elsewhere, "1234567/xyz" has 11 characters, so column 9 is tested
  // and holds an x. "12345678x/y" has its slash in column 10 and is passed over too. "1234567/" is
  // tested at column 8 and gives "/".
  const std::vector<Case> cases{
      {"empty log", {}, "00/00/00"},
      {"no date line", {"Terminal log", "", "CONNECT 2400", "short"}, "00/00/00"},
      {"first date line", {"Terminal log", date_line("06/11/24"), date_line("07/01/24")}, "06/11/24"},
      {"any character in column 13", {"ABCDEFGHIJKL/NOPQRST"}, "HIJKL/NO"},
      {"column 13 not a slash", {"Start  06-11-24 begin", "1234567ab/cdefgh", date_line("01/02/03")},
       "01/02/03"},
      // Lines of 8 to 14 characters are tested at the third character from
      // their end (column 8 for 8 or 9) and give their shorter field.
      {"8 characters", {"1234567/"}, "/"},
      {"9 characters", {"1234567/x"}, "/x"},
      {"10 characters", {"1234567/xy"}, "/xy"},
      {"12 characters", {"1234567ab/cd"}, "ab/cd"},
      {"14 characters", {"1234567abcd/ef"}, "abcd/ef"},
      {"15 characters", {"1234567ab/cd/ef"}, "ab/cd/ef"},
      {"short line with the slash elsewhere", {"1234567/xyz", "12345678x/y", "1234567/", "x"}, "/"},
      {"7 characters never", {"//////", "///////"}, "00/00/00"},
      {"a date of 00/00/00 does not end the scan",
       {date_line("00/00/00"), "other", date_line("00/00/00"), date_line("12/31/99"), date_line("01/01/00")},
       "12/31/99"},
      {"only 00/00/00 dates", {date_line("00/00/00")}, "00/00/00"},
  };
  for (const Case& c : cases) {
    open_log(c.lines);
    EXPECT_EQ(scan_start_date(kLog), c.date) << c.what;
  }
}

// The scan consumes the date line but nothing beyond it, so a caller can go on reading the same
// channel at the following line.
TEST_F(StartDate, StopsRightAfterTheDateLine) {
  open_log({"Terminal log", date_line("06/11/24"), "next"});
  EXPECT_EQ(scan_start_date(kLog), "06/11/24");
  EXPECT_EQ(read_line(kLog), "next");
}

using CallTally = LogFile;

TEST_F(CallTally, MinutesFieldColumns) {
  struct Case {
    const char* what;
    std::string minutes_line;
    float minutes;
  };
  // The field is columns 28 and 29, and minutes_line puts its first argument at column 28. "123"
  // therefore gives 12, and the percent sign of "8 %" falls in column 30, outside the field.
  const std::vector<Case> cases{
      {"7 and a blank", minutes_line("7  more", ""), 7},
      {"two digits", minutes_line("12", ""), 12},
      {"nothing after column 29 is read", minutes_line("123", ""), 12},
      {"line of 28 characters", minutes_line("5", ""), 5},
      {"line of 27 characters", minutes_line("", ""), 0},
      {"short line", "HANGUP", 0},
      {"empty line", "", 0},
      {"blank in 28", minutes_line(" 4", ""), 4},
      {"minus and a digit", minutes_line("-3", ""), -3},
      {"point and a digit", minutes_line(".5", ""), 0.5f},
      {"letters", minutes_line("ab", ""), 0},
      {"blank then percent in 29-30", minutes_line("8 %", ""), 8},
  };
  for (const Case& c : cases) {
    const EntryTally tally = tally_of("ALPHA", {"Start", connect_line("ALPHA"), c.minutes_line, "End"});
    // The call counts even when its minutes come out as 0, as after "HANGUP" or an empty line.
    EXPECT_EQ(tally.calls, 1) << c.what;
    EXPECT_EQ(tally.minutes, c.minutes) << c.what;
  }
}

TEST_F(CallTally, WhichLinesAreCalls) {
  struct Case {
    const char* what;
    std::string entry;
    std::vector<std::string> lines;
    float calls;
    float minutes;
  };
  // A call is a connect line naming the entry in columns 40 to 63 plus the line after it, whatever
  // that line is; a connect line ending the log counts nothing. With three in a row, the second
  // gives the first its 4 minutes, and the third pairs with the 9: 2 calls, 13 minutes. The
  // blank-name cases include lines whose name field is blank as well, so plain equality would
  // wrongly count them.
  const std::vector<Case> cases{
      {"empty log", "ALPHA", {}, 0, 0},
      {"calls among other entries' lines",
       "ALPHA",
       {date_line("06/11/24"), connect_line("ALPHA"), minutes_line("12", ""), connect_line("BETA"),
        minutes_line("40", ""), "noise", connect_line("ALPHA"), minutes_line("3 ", "")},
       2,
       15},
      {"connect line as the last line", "ALPHA", {connect_line("ALPHA"), minutes_line("5", ""), connect_line("ALPHA")}, 1, 5},
      {"only a connect line", "ALPHA", {connect_line("ALPHA")}, 0, 0},
      // A connect line has "04" in columns 28-29.
      {"two connect lines in a row: the second is the minutes line",
       "ALPHA",
       {connect_line("ALPHA"), connect_line("ALPHA"), minutes_line("9", "")},
       1,
       4},
      {"three in a row",
       "ALPHA",
       {connect_line("ALPHA"), connect_line("ALPHA"), connect_line("ALPHA"), minutes_line("9", "")},
       2,
       13},
      {"leading blanks in the log's name field never match", "ALPHA", {connect_line(" ALPHA"), minutes_line("5", ""), "x"}, 0, 0},
      {"leading blanks of the directory name are dropped", "  ALPHA", {connect_line("ALPHA"), minutes_line("5", "")}, 1, 5},
      {"letter case matters", "ALPHA", {connect_line("alpha"), minutes_line("5", ""), connect_line("Alpha"), minutes_line("5", "")}, 0, 0},
      {"a tab is not a blank", "ALPHA", {connect_line("ALPHA\t"), minutes_line("5", ""), "x"}, 0, 0},
      {"a longer name field matches on its first 24 characters",
       "ABCDEFGHIJKLMNOPQRSTUVWX",
       {connect_line("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), minutes_line("5", "")},
       1,
       5},
      {"a prefix of the name is not the name", "ALPHA", {connect_line("ALPHA BBS"), minutes_line("5", ""), connect_line("ALPH"), minutes_line("5", "")}, 0, 0},
      {"name ending the line without blanks", "ALPHA", {std::string(39, '-') + "ALPHA", minutes_line("5", "")}, 1, 5},
      {"name field filling columns 40-63 exactly",
       "ABCDEFGHIJKLMNOPQRSTUVWX",
       {std::string(39, '-') + "ABCDEFGHIJKLMNOPQRSTUVWX", minutes_line("6", "")},
       1,
       6},
      {"blank directory name counts nothing",
       "",
       {"short", std::string(70, ' '), minutes_line("5", ""), connect_line(""), minutes_line("7", ""), "x"},
       0,
       0},
      {"all-blank directory name counts nothing", "   ", {"short", minutes_line("5", ""), connect_line(""), minutes_line("7", "")}, 0, 0},
  };
  for (const Case& c : cases) {
    const EntryTally tally = tally_of(c.entry, c.lines);
    EXPECT_EQ(tally.calls, c.calls) << c.what;
    EXPECT_EQ(tally.minutes, c.minutes) << c.what;
  }
}

TEST_F(CallTally, TheMinutesLineIsNeverItselfAConnectLine) {
  // The connect line's own minutes line names the entry too and carries "8"
  // in column 28; scanning resumes after it.
  std::string both = connect_line("ALPHA");
  // Index 27 is column 28. Replacing the usual "04" with "8 " makes the minutes taken from this
  // line recognizable.
  both[27] = '8';
  both[28] = ' ';
  const EntryTally tally = tally_of("ALPHA", {connect_line("ALPHA"), both, minutes_line("3", ""), "x"});
  // If the second line also opened a call, the result would be 2 calls and 8 + 3 = 11 minutes.
  EXPECT_EQ(tally.calls, 1);
  EXPECT_EQ(tally.minutes, 8);
}

TEST_F(CallTally, FinalMinutesLineWithoutLineEnd) {
  // One string holds both lines and the line end passed is empty, so the file stops right after
  // "42" with no CR LF.
  open_log({connect_line("ALPHA") + "\r\n" + minutes_line("42", "")}, "");
  const EntryTally tally = batch_of("ALPHA").tallies.at(0);
  EXPECT_EQ(tally.calls, 1);
  EXPECT_EQ(tally.minutes, 42);
}

TEST_F(CallTally, MinutesAccumulateAsSingles) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    lines.push_back(connect_line("ALPHA"));
    lines.push_back(minutes_line(".1", ""));
  }
  const EntryTally tally = tally_of("ALPHA", lines);
  EXPECT_EQ(tally.calls, 10);
  // Ten single-precision additions of .1 give 1 + 2^-23, the next single above 1. A sum kept in
  // double and rounded at the end would give exactly 1, so a wider accumulator fails here.
  EXPECT_EQ(static_cast<double>(tally.minutes), 1.0000001192092896);
}

TEST_F(CallTally, AMinutesFieldThatIsNoNumberEndsTheRun) {
  // The first pair adds 7. The second has "%" in column 28, which is a type mismatch, whereas
  // letters there merely count as 0.
  open_log({connect_line("ALPHA"), minutes_line("7", ""), connect_line("ALPHA"), minutes_line("%5", ""), "x"});
  const BatchTally batch = batch_of("ALPHA");
  EXPECT_EQ(batch.complete, 0u);
  // The assertions stop the test before an empty optional or a null context is dereferenced.
  ASSERT_TRUE(batch.failure.has_value());
  EXPECT_EQ(batch.failure->number, ErrorNumber::kTypeMismatch);
  ASSERT_NE(batch.failure->context, nullptr);
  // Lines count from 1, so 4 is the minutes line with "%5", not the connect line before it.
  EXPECT_EQ(batch.failure->context->line, 4u);
  EXPECT_EQ(batch.tallies.at(0).minutes, 7);  // the failed value is not added
}

}  // namespace

}  // namespace tullog
