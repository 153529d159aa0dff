// Runs the built program in fresh directories and compares, byte for byte,
// what it writes to a redirected standard output and to the history file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/call_log_text.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

using test_platform::RunResult;

// The README's sample blocks (fenced without a language), with CR LF line ends
// as the program writes them.
std::vector<std::string> readme_samples() {
  std::istringstream readme(read_file(TULLOG_README));
  std::vector<std::string> samples;
  // Two flags are needed because a closing fence looks just like the opening fence of a sample.
  // After "```sh", `fenced` is true and `sample` false, so the bare "```" that closes the block
  // cannot start a sample.
  bool fenced = false;
  bool sample = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("```")) {
      // `sample` must be worked out before `fenced` is flipped, since it asks whether the line was
      // outside a block. Inside a sample the closing fence finds `fenced` true, which turns
      // `sample` off again.
      sample = !fenced && line == "```";
      fenced = !fenced;
      if (sample) samples.emplace_back();
    } else if (sample) {
      // getline strips the LF, so each line gets CR LF back here. The fence lines take the other
      // branch and stay out of the text.
      samples.back() += line + std::string(kCrLf);
    }
  }
  return samples;
}

// The README sample that holds `marker`, with the stop date after `date_label`
// made today's, as the program writes it.
std::string readme_sample(std::string_view marker, std::string_view date_label = {}) {
  // Each sample is taken by value, so the date is changed in a copy. The first sample that holds
  // the marker wins, so a marker has to be text that no earlier sample contains.
  for (std::string sample : readme_samples()) {
    if (sample.find(marker) == std::string::npos) continue;
    if (!date_label.empty()) {
      const std::size_t at = sample.find(date_label);
      // Overwrites exactly as many characters as today's date has, starting right after the label.
      // The README's date must therefore have the same width, or leftover characters would stay in
      // the expected text.
      if (at != std::string::npos) sample.replace(at + date_label.size(), today().size(), today());
    }
    return sample;
  }
  // Records a failure without stopping the test. The empty string returned next then fails the
  // caller's comparison as well, and this message tells why.
  ADD_FAILURE() << "no README sample holds " << marker;
  return {};
}

// The test framework builds a new fixture for every test, so the cases share no files. Within one
// test the directory stays the same from run to run, and a history left by one run is what the
// next one appends to.
class RunTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty `dir_`, `dir_ / name`
  // would be a bare file name, and the tests would write and remove files in the current
  // directory.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void put(std::string_view name, std::string_view bytes) { write_file(dir_ / name, bytes); }
  std::string history() { return read_file(dir_ / "tulma.his"); }

  // Runs the program in the directory with standard input from the null
  // device and standard output to a file.
  // As the superuser, `unprivileged` runs it as nobody, whom permission bits
  // bind.
  RunResult run_program(bool unprivileged = false) { return run_in(dir_, {}, unprivileged); }

  // The same, started in `start` with `arguments` (UTF-8).
  RunResult run_in(const fs::path& start, const std::vector<std::string>& arguments, bool unprivileged = false) {
    // Appending to the path's text names a file beside the directory, not one inside it, so the
    // captured output is not among the files the program finds where it runs.
    const fs::path output = dir_.string() + ".out";
    RunResult result = test_platform::run_program(TULLOG_BINARY, start, output, unprivileged, arguments);
    // The overload that takes an error code does not throw, so a leftover output file cannot fail
    // a test whose result is already in hand.
    std::error_code ignored;
    fs::remove(output, ignored);
    return result;
  }

  // Must stay declared before `dir_`: members are initialised in order of declaration, and `dir_`
  // takes its path from this one.
  ScratchDirectory scratch_{"tullog-e2e"};
  fs::path dir_ = scratch_.path();
};

TEST_F(RunTest, ReportsEveryEntryInDirectoryOrder) {
  put("TULMA.FON", lines({"Alpha BBS               555-0101  2400",
                          "  Beta Line             555-0102  2400",
                          "Gamma Exchange Online Systems 555-0103"}));
  // Alpha BBS gets 7 + 30 = 37 minutes in 2 calls. The connect line naming "Beta Line" counts for
  // the indented entry, but the one that repeats the indent does not, so its 99 minutes appear
  // nowhere. The second "Log of" line leaves the start date at the first.
  put("tulma.log", lines({"Session started", "Log of 03/04/26 at 10:00", "10:01:00  Dialing 555-0101",
                          connect_line("Alpha BBS"), minutes_line(" 7"), connect_line("Beta Line"),
                          minutes_line("12"), "Log of 03/05/26 at 11:00", connect_line("Alpha BBS"),
                          minutes_line("30"), connect_line("Gamma Exchange Online Systems"), minutes_line("5 "),
                          connect_line("  Beta Line"), minutes_line("99"), "Session closed"}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  // The totals are the sums of the lines above them: 37 + 12 + 5 = 54 minutes and 2 + 1 + 1 = 4
  // calls. The third name is cut to 24 characters, on the screen as in the history.
  EXPECT_EQ(result.output, screen_heading("03/04/26") + screen_entry("Alpha BBS", "   37", "   2") +
                               screen_entry("  Beta Line", "   12", "   1") +
                               screen_entry("Gamma Exchange Online Sy", "    5", "   1") +
                               screen_totals("   54", "    4"));
  EXPECT_EQ(history(), history_header("03/04/26") +
                           "Alpha BBS                            37 Mins.        2 Calls\r\n"
                           "  Beta Line                          12 Mins.        1 Calls\r\n"
                           "Gamma Exchange Online Sy              5 Mins.        1 Calls\r\n" +
                           history_totals(" 54", " 4"));
}

TEST_F(RunTest, EmptyDirectoryGivesHeadingAndZeroTotals) {
  put("TULMA.FON", "");
  // The log does hold a call, but with no entry to claim it the call reaches neither the lines nor
  // the totals. Totals count what the entries got, not what the log contains.
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 3")}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + screen_totals("    0", "    0"));
  EXPECT_EQ(history(), history_header("01/02/26") + history_totals(" 0", " 0"));
}

TEST_F(RunTest, EmptyLogGivesNoStartDateAndNoCalls) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", "");
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            screen_heading("00/00/00") + screen_entry("Alpha", "    0", "   0") + screen_totals("    0", "    0"));
  EXPECT_EQ(history(), history_header("00/00/00") +
                           "Alpha                                 0 Mins.        0 Calls\r\n" + history_totals(" 0", " 0"));
}

TEST_F(RunTest, LogWithoutDateLineStillCounts) {
  put("TULMA.FON", lines({"Alpha"}));
  // A negative number is a valid minutes field: it is added as it stands, giving -2 minutes, and
  // the call still counts as one. Compare "%5", which ends a run with a type mismatch.
  put("tulma.log", lines({"no date here", connect_line("Alpha"), minutes_line("-2")}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            screen_heading("00/00/00") + screen_entry("Alpha", "   -2", "   1") + screen_totals("   -2", "    1"));
  EXPECT_EQ(history(), history_header("00/00/00") +
                           "Alpha                                -2 Mins.        1 Calls\r\n" + history_totals("-2", " 1"));
}

TEST_F(RunTest, ALogWithHolesReportsAsWithItsNulsWritten) {
  // The start date is looked for through the holes, the calls after them
  // count, and a bad minutes field after them ends the run the same way.
  constexpr std::uintmax_t kMiB = 1024 * 1024;
  put("TULMA.FON", lines({"Alpha", "Beta"}));
  // Each piece is its text followed by a hole of the given size, so the date line comes only after
  // more than 5 MiB of unwritten bytes, behind the call for Alpha.
  const std::vector<FilePiece> pieces{
      {"no date here\r\n", 3 * kMiB},
      {connect_line("Alpha") + "\r\n" + minutes_line(" 7") + "\r\n", 2 * kMiB + 1},
      {"Log of 01/02/26\r\n" + connect_line("Beta") + "\r\n" + minutes_line("%5") + "\r\n", kMiB}};
  write_with_holes(dir_ / "tulma.log", pieces);
  const RunResult with_holes = run_program();
  // Has to be read now, because the history is removed before the second run.
  const std::string history_with_holes = history();
  // These two checks pin down what the run did. Without them the comparison further down would
  // also pass if both runs went wrong in the same way.
  EXPECT_NE(with_holes.output.find(screen_entry("Alpha", "    7", "   1")), std::string::npos) << with_holes.output;
  EXPECT_NE(with_holes.output.find(error_report("Type mismatch", kAtMinutesValue)), std::string::npos);

  std::string written;
  for (const FilePiece& piece : pieces) written += piece.bytes + std::string(static_cast<std::size_t>(piece.hole), '\0');
  put("tulma.log", written);
  // The program appends to a history it finds, so without this the second history would hold the
  // blocks of both runs and could not equal the first.
  fs::remove(dir_ / "tulma.his");
  const RunResult with_nuls = run_program();
  EXPECT_EQ(with_holes.status, with_nuls.status);
  EXPECT_EQ(with_holes.output, with_nuls.output);
  EXPECT_EQ(history_with_holes, history());
}

TEST_F(RunTest, BlankAndDuplicatedEntriesEachGetALine) {
  put("TULMA.FON", lines({"Alpha", "", "Alpha"}));
  // The one call to Alpha is credited to both entries of that name, so the totals count it twice:
  // 4 + 0 + 4 = 8 minutes and 2 calls. The blank entry matches no call, and the two short lines at
  // the end change nothing.
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4"), "short", "x"}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + screen_entry("Alpha", "    4", "   1") +
                               screen_entry("", "    0", "   0") + screen_entry("Alpha", "    4", "   1") +
                               screen_totals("    8", "    2"));
  EXPECT_EQ(history(), history_header("01/02/26") +
                           "Alpha                                 4 Mins.        1 Calls\r\n"
                           "                                      0 Mins.        0 Calls\r\n"
                           "Alpha                                 4 Mins.        1 Calls\r\n" +
                           history_totals(" 8", " 2"));
}

TEST_F(RunTest, MissingDirectoryIsReportedBeforeAnything) {
  put("tulma.log", lines({"Log of 01/02/26"}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 1);
  // The whole output is the error, without a heading, so the dialing directory is opened before
  // anything is written. The history does not exist afterwards either.
  EXPECT_EQ(result.output, error_report("File not found", kAtOpenDirectory));
  EXPECT_FALSE(fs::exists(dir_ / "tulma.his"));
}

TEST_F(RunTest, MissingLogIsReportedAtItsOwnPlace) {
  put("TULMA.FON", lines({"Alpha"}));
  const RunResult missing_log = run_program();
  EXPECT_EQ(missing_log.status, 1);
  EXPECT_EQ(missing_log.output, error_report("File not found", kAtOpenLogForDate));
  EXPECT_FALSE(fs::exists(dir_ / "tulma.his"));

  // Now both files are missing. The message text is "File not found" either way, so only the
  // reported location can tell the two runs apart, and it has to be that of the dialing directory,
  // which is opened first.
  fs::remove(dir_ / "TULMA.FON");
  const RunResult missing_directory = run_program();
  EXPECT_NE(missing_log.output, missing_directory.output) << "both failures report the same location";
}

TEST_F(RunTest, HistoryThatIsADirectoryCannotBeOpened) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  // A directory under the history's name exists but cannot be opened as a file. The heading still
  // comes before the error, which shows that the screen report starts before the history is
  // opened.
  fs::create_directory(dir_ / "tulma.his");
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + error_report("Path/File access error", kAtOpenHistory));
}

TEST_F(RunTest, ReadOnlyHistoryCannotBeOpened) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  put("tulma.his", "old\r\n");
  // The run below gives up the superuser's rights, so the directory itself must be open to
  // everyone. Otherwise the program could fail at reaching its inputs, not at the history whose
  // mode is under test.
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "tulma.his", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult result = run_program(true);
  if (result.status == test_platform::kCannotDropRights) GTEST_SKIP() << "cannot give up the superuser's rights here";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + error_report("Path/File access error", kAtOpenHistory));
  EXPECT_EQ(history(), "old\r\n");
}

TEST_F(RunTest, FullDiskIsReportedAfterTheReport) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  const std::string full = test_platform::full_history_text();
  put("tulma.his", full);
  // The limit equals the history's present size, so not one more byte fits. It is a local object
  // that stays alive until the test ends, and so covers the run below.
  const test_platform::FileSizeLimit limit(full.size());
  if (!limit.held()) GTEST_SKIP() << "no limit on the size of files on this host";
  const RunResult result = run_program();
  EXPECT_EQ(read_file(dir_ / "tulma.his"), full);
  EXPECT_EQ(result.status, 1);
  // The screen report is complete, totals included, and the error follows at the location of the
  // history's close. Writing the entry's history line did not stop the run earlier.
  EXPECT_EQ(result.output, screen_heading("01/02/26") + screen_entry("Alpha", "    4", "   1") +
                               screen_totals("    4", "    1") + error_report("Disk full", kAtCloseHistory));
}

TEST_F(RunTest, BadMinutesFieldEndsTheRunKeepingTheLinesBefore) {
  put("TULMA.FON", lines({"Alpha", "Beta", "Gamma"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4"), connect_line("Beta"),
                          minutes_line("%5")}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + screen_entry("Alpha", "    4", "   1") +
                               error_report("Type mismatch", kAtMinutesValue));
  // The history keeps its header and Alpha's line but gets no totals. Beta, whose call has the bad
  // field, has no line, and neither has Gamma, although nothing is wrong with its own calls.
  EXPECT_EQ(history(), history_header("01/02/26") + "Alpha                                 4 Mins.        1 Calls\r\n");
}

TEST_F(RunTest, AFailureInAnEntrysPassComesAfterTheEntriesBeforeIt) {
  // The log is read once for all entries, but a bad minutes field still
  // ends the run right after the entries before the one whose pass reads
  // it, wherever it stands in the log.
  const std::vector<std::string> names{"Alpha", "Bravo", "Delta"};
  for (std::size_t failing = 0; failing < names.size(); ++failing) {
    for (const bool failing_call_first : {false, true}) {
      std::vector<std::string> log{"Log of 01/02/26"};
      // Puts the bad call ahead of all others. With Bravo failing, the log starts with Bravo's
      // "%5" and only then has Alpha's good call, yet Alpha's line must still be reported before
      // the error.
      if (failing_call_first) log.insert(log.end(), {connect_line(names[failing]), minutes_line("%5")});
      for (std::size_t i = 0; i < names.size(); ++i) {
        log.push_back(connect_line(names[i]));
        log.push_back(minutes_line(i == failing && !failing_call_first ? "%5" : " 4"));
      }
      put("TULMA.FON", lines_of(names));
      put("tulma.log", lines_of(log));
      fs::remove(dir_ / "tulma.his");
      const RunResult result = run_program();
      std::string screen = screen_heading("01/02/26");
      std::string history_lines = history_header("01/02/26");
      // Only the entries before the failing one are expected: none when Alpha fails, Alpha and
      // Bravo when Delta does.
      for (std::size_t i = 0; i < failing; ++i) {
        screen += screen_entry(names[i], "    4", "   1");
        // The fixed run of spaces fits because every name here has five letters. A name of another
        // length would need its own padding.
        history_lines += names[i] + "                                 4 Mins.        1 Calls\r\n";
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, screen + error_report("Type mismatch", kAtMinutesValue)) << "entry " << failing + 1;
      EXPECT_EQ(history(), history_lines) << "entry " << failing + 1;
    }
  }
}

TEST_F(RunTest, ADirectoryLineThatCannotBeReadComesAfterTheEntriesBeforeIt) {
  // The third line is too long to be read. The entries before it are still reported with their
  // calls counted, Bravo's 4 minutes among them, while Delta after it is not reached.
  put("TULMA.FON", lines({"Alpha", "Bravo", std::string(40000, 'x'), "Delta"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Bravo"), minutes_line(" 4")}));
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + screen_entry("Alpha", "    0", "   0") +
                               screen_entry("Bravo", "    4", "   1") +
                               error_report("Illegal function call", kAtReadDirectory));
  EXPECT_EQ(history(), history_header("01/02/26") +
                           "Alpha                                 0 Mins.        0 Calls\r\n"
                           "Bravo                                 4 Mins.        1 Calls\r\n");
}

TEST_F(RunTest, ADirectoryLargerThanABatch) {
  // 8202 entries: more than one pass over the log. The second batch's last
  // entry has a bad minutes field in one of the runs.
  std::vector<std::string> names;
  for (int i = 0; i < 8202; ++i) {
    char name[16];
    // Gives "N00000" to "N08201". The fixed width makes every name six characters, which with the
    // closing null fits the buffer easily.
    std::snprintf(name, sizeof name, "N%05d", i);
    names.push_back(name);
  }
  put("TULMA.FON", lines_of(names));
  for (const bool bad_last : {false, true}) {
    // The calls are not in directory order: entry 8200 is called before entry 1. The minutes
    // therefore have to find their entry by name, across the batches.
    put("tulma.log", lines({"Log of 01/02/26", connect_line("N08200"), minutes_line(" 4"), connect_line("N00001"),
                            minutes_line(" 3"), connect_line("N08201"), minutes_line(bad_last ? "%5" : " 1")}));
    fs::remove(dir_ / "tulma.his");
    const RunResult result = run_program();
    std::string screen = screen_heading("01/02/26");
    // With a bad last entry the loop stops one short, at N08200, and the error takes the place of
    // both the last line and the totals. Otherwise the totals are 3 + 4 + 1 = 8 minutes in 3
    // calls.
    for (std::size_t i = 0; i < names.size() - (bad_last ? 1 : 0); ++i) {
      const char* minutes = i == 1 ? "    3" : i == 8200 ? "    4" : i == 8201 ? "    1" : "    0";
      screen += screen_entry(names[i], minutes, i == 1 || i >= 8200 ? "   1" : "   0");
    }
    screen += bad_last ? error_report("Type mismatch", kAtMinutesValue) : screen_totals("    8", "    3");
    EXPECT_EQ(result.status, bad_last ? 1 : 0);
    // Compared as a plain truth value so that a mismatch does not print two texts of more than
    // 8000 lines each.
    EXPECT_TRUE(result.output == screen) << "bad last entry: " << bad_last;
  }
}

TEST_F(RunTest, AppendingReplacesAnEndMarkAndAddsOneBlockPerRun) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  // The 0x1A byte at the end is the end mark. The first run's block must begin exactly where it
  // stood, because a mark left in the middle would cut the later blocks off for a reader that
  // stops there.
  put("tulma.his", "earlier report\r\n\x1a");
  const std::string block = history_header("01/02/26") +
                            "Alpha                                 4 Mins.        1 Calls\r\n" + history_totals(" 4", " 1");
  ASSERT_EQ(run_program().status, 0);
  EXPECT_EQ(history(), "earlier report\r\n" + block);
  ASSERT_EQ(run_program().status, 0);
  EXPECT_EQ(history(), "earlier report\r\n" + block + block);
}

TEST_F(RunTest, ATornHistoryGetsTheBlockOnALineOfItsOwn) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  const std::string block = history_header("01/02/26") +
                            "Alpha                                 4 Mins.        1 Calls\r\n" + history_totals(" 4", " 1");
  // The three endings need different repairs: a line without an end gets CR LF, a lone CR gets
  // just the LF, and text from the end mark on is dropped before the line is ended.
  for (const auto& [torn, ended] : {std::pair<std::string, std::string>{"earlier rep", "earlier rep\r\n"},
                                    {"earlier report\r", "earlier report\r\n"},
                                    {"earlier rep\x1a" "stale", "earlier rep\r\n"}}) {
    put("tulma.his", torn);
    ASSERT_EQ(run_program().status, 0);
    EXPECT_EQ(history(), ended + block);
  }
}

TEST_F(RunTest, StandardOutputOnAnInputOrTheHistoryIsRefused) {
  for (const char* name : {"TULMA.FON", "tulma.log", "tulma.his"}) {
    SCOPED_TRACE(name);
    put("TULMA.FON", lines({"Alpha"}));
    put("tulma.log", lines({"Log of 01/02/26"}));
    put("tulma.his", "earlier\r\n");
    std::map<std::string, std::string> before;
    for (const char* file : {"TULMA.FON", "tulma.log", "tulma.his"}) before[file] = read_file(dir_ / file);
    // Standard output is opened on the file as ">" opens it: emptied.
    before[name] = "";
    // Calls the platform function directly, because the fixture's own helper sends standard output
    // to a file beside the directory and here it has to land on one of the program's files.
    const RunResult result = test_platform::run_program(TULLOG_BINARY, dir_, dir_ / name, false);
    EXPECT_EQ(result.status, 1);
    // The file under standard output must still be empty, so not even an error text goes there,
    // and the other two must keep their bytes.
    for (const auto& [file, bytes] : before) EXPECT_EQ(read_file(dir_ / file), bytes) << file;
  }
}

TEST_F(RunTest, TotalsWiderThanTheirPicturesMoveTheText) {
  // Eleven calls of 99 minutes an entry, 92 entries: 100188 minutes in all.
  std::string log = "Log of 01/02/26\r\n";
  // One entry gets 11 * 99 = 1089 minutes. With 91 entries the sum would be 99099, which still
  // fits five digits; the 92nd makes it 100188, one digit too many.
  for (int call = 0; call < 11; ++call) log += lines({connect_line("Alpha"), minutes_line("99")});
  std::string directory;
  for (int entry = 0; entry < 92; ++entry) directory += "Alpha\r\n";
  put("TULMA.FON", directory);
  put("tulma.log", log);
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  std::string expected = screen_heading("01/02/26");
  for (int entry = 0; entry < 92; ++entry) expected += screen_entry("Alpha", " 1089", "  11");
  // The screen marks a number too wide for its field with a leading "%" and prints all its digits,
  // which pushes the rest of the line to the right. The history line checked below carries the
  // same number without the mark.
  EXPECT_EQ(result.output, expected + screen_totals("%100188", " 1012"));
  const std::string text = history();
  const std::string totals_line = " TOTALS" + std::string(27, ' ') + " 100188 Mins.      1012 Calls\r\n";
  EXPECT_NE(text.find(totals_line), std::string::npos);
}

// Every failure the cases here make, and the one report line it ends the
// output with: each call of the program's own steps that fails has a fixed
// location, the same on every run and for every entry.
TEST_F(RunTest, EveryFailureIsReportedAtTheLocationOfItsCall) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // the files of the failing run
    std::string report;
  };
  const std::string dated = lines({"Log of 01/02/26"});
  const std::vector<Case> cases = {
      {"dialing directory missing", [](const fs::path&) {}, error_report("File not found", kAtOpenDirectory)},
      {"call log missing", [](const fs::path& dir) { write_file(dir / "TULMA.FON", lines({"Alpha"})); },
       error_report("File not found", kAtOpenLogForDate)},
      {"history file is a directory",
       [&](const fs::path& dir) {
         write_file(dir / "TULMA.FON", lines({"Alpha"}));
         write_file(dir / "tulma.log", dated);
         fs::create_directory(dir / "tulma.his");
       },
       error_report("Path/File access error", kAtOpenHistory)},
      {"directory line too long",
       [&](const fs::path& dir) {
         write_file(dir / "TULMA.FON", lines({std::string(32767, 'x')}));
         write_file(dir / "tulma.log", dated);
       },
       error_report("Illegal function call", kAtReadDirectory)},
      {"log line too long before the date",
       [](const fs::path& dir) {
         write_file(dir / "TULMA.FON", lines({"Alpha"}));
         write_file(dir / "tulma.log", lines({std::string(32767, 'x')}));
       },
       error_report("Illegal function call", kAtStartDateLine)},
      {"log line too long after the date",
       [&](const fs::path& dir) {
         write_file(dir / "TULMA.FON", lines({"Alpha"}));
         // The search for the start date stops at the dated line, so the overlong line is met only
         // when the calls are tallied. The case before this one has no date ahead of it, and the
         // same line fails in the date search.
         write_file(dir / "tulma.log", dated + lines({std::string(32767, 'x')}));
       },
       error_report("Illegal function call", kAtTallyLog)},
      {"minutes field not a number",
       [&](const fs::path& dir) {
         write_file(dir / "TULMA.FON", lines({"Alpha"}));
         write_file(dir / "tulma.log", dated + lines({connect_line("Alpha"), minutes_line("%5")}));
       },
       error_report("Type mismatch", kAtMinutesValue)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // One case makes the history a directory, so each name is cleared with remove_all, which takes
    // files and directories alike. Names that do not exist are no error.
    for (const char* name : {"TULMA.FON", "tulma.log", "tulma.his"}) fs::remove_all(dir_ / name, ignored);
    c.make(dir_);
    const RunResult result = run_program();
    EXPECT_EQ(result.status, 1);
    // Guards the subtraction below: sizes are unsigned, so an output shorter than the report would
    // wrap around to a huge offset and substr would throw.
    ASSERT_GE(result.output.size(), c.report.size());
    // Only the end of the output is compared, since some failures come after the heading and
    // others before anything is written.
    EXPECT_EQ(result.output.substr(result.output.size() - c.report.size()), c.report);
  }
}

std::string utf8(const fs::path& path) {
  // u8string gives UTF-8 whatever the host's own narrow encoding is, but as char8_t, so the bytes
  // are copied into an ordinary string to serve as an argument.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct DirectoryCase {
  std::string name;
  std::vector<std::string> arguments;  // "ABS" and "REL" stand for the run's directory
  int status;
};

// A directory given by a name beyond ASCII, absolute (with the host's
// separators) or relative to where the program starts.
TEST_F(RunTest, ADirectoryGivenIsRunInWhateverItsName) {
  const std::string name = "Caf\xc3\xa9 \xe2\x98\x8e";
  // Built from a u8string so that the bytes are taken as UTF-8. From a plain string they would be
  // read in the host's narrow encoding, which may be another one.
  const fs::path run_directory = dir_ / fs::path(std::u8string(name.begin(), name.end()));
  fs::create_directory(run_directory);
  write_file(run_directory / "TULMA.FON", lines({"Alpha"}));
  write_file(run_directory / "tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  // The yardstick for all cases below: a run started inside the directory, without arguments. Its
  // history block is read before the loop removes the file.
  const RunResult there = run_in(run_directory, {});
  ASSERT_EQ(there.status, 0);
  const std::string block = read_file(run_directory / "tulma.his");
  for (const DirectoryCase& c : {
           DirectoryCase{"absolute operand", {"ABS"}, 0},
           DirectoryCase{"absolute -C", {"-C", "ABS"}, 0},
           DirectoryCase{"relative operand", {"REL"}, 0},
           DirectoryCase{"relative -C, no history", {"-n", "-C", "REL"}, 0},
           DirectoryCase{"missing", {"REL-missing"}, 2},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(run_directory / "tulma.his");
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      // Only the first three letters are replaced and the rest is kept, so "REL-missing" becomes
      // the directory's name with "-missing" after it, a path that does not exist.
      if (argument.starts_with("ABS")) argument = utf8(run_directory) + argument.substr(3);
      if (argument.starts_with("REL")) argument = name + argument.substr(3);
    }
    const RunResult result = run_in(dir_, arguments);
    EXPECT_EQ(result.status, c.status);
    // Looks at the first argument only, so a case that wants no history has to put "-n" first.
    const bool history_kept = c.status == 0 && c.arguments.front() != "-n";
    EXPECT_EQ(fs::exists(run_directory / "tulma.his"), history_kept);
    if (c.status == 0) {
      EXPECT_EQ(result.output, there.output);
    } else {
      EXPECT_EQ(result.output, "");
    }
    if (history_kept) {
      EXPECT_EQ(read_file(run_directory / "tulma.his"), block);
    }
    // Nothing may be left where the program was started: a directory given as an argument takes
    // the history as well as supplying the inputs.
    EXPECT_FALSE(fs::exists(dir_ / "tulma.his"));
  }
}

TEST_F(RunTest, ReadmeShowsWhatTheExampleWrites) {
  for (const fs::directory_entry& file : fs::directory_iterator(TULLOG_EXAMPLES)) {
    fs::copy_file(file.path(), dir_ / file.path().filename());
  }
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 0);
  // The two samples are told apart by their labels: "Starting:" finds the screen report, "Start
  // Date:" the history block. Each has its own label before the stop date, which is the only part
  // adjusted.
  EXPECT_EQ(result.output, readme_sample("Starting:", "Ending: "));
  EXPECT_EQ(history(), readme_sample("Start Date:", "Stop Date: "));
}

// The documents for scripts of the example directory are the checked-in
// ones that the parsers read back, the stop date made today's.
TEST_F(RunTest, DocumentsOfTheExampleAreTheExpectedOnes) {
  for (const fs::directory_entry& file : fs::directory_iterator(TULLOG_EXAMPLES)) {
    fs::copy_file(file.path(), dir_ / file.path().filename());
  }
  constexpr std::string_view kExpectedStopDate = "12-22-26";
  for (const char* format : {"csv", "tsv", "json"}) {
    SCOPED_TRACE(format);
    std::string expected = read_file(fs::path(TULLOG_TESTS_SOURCE) / "end_to_end" / "expected" / ("example." + std::string(format)));
    const std::size_t at = expected.find(kExpectedStopDate);
    // Must be fatal: with the date not found, the position would be npos and replace would throw.
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, kExpectedStopDate.size(), today());
    const RunResult result = run_in(dir_, {"-n", std::string("--format=") + format});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
  }
  // Checked once after all three formats, which is enough because nothing in the loop removes a
  // history: one written by any of the runs would still be there.
  EXPECT_FALSE(fs::exists(dir_ / "tulma.his"));
}

TEST_F(RunTest, ReadmeShowsTheErrorOfAnEmptyDirectory) {
  const RunResult result = run_program();
  EXPECT_EQ(result.status, 1);
  // The program's output starts with an empty line that the README's block does not have, so it is
  // added here. No date label is passed, as the error text is compared as it stands.
  EXPECT_EQ(result.output, "\r\n" + readme_sample(" in module TULLOG10 at address "));
}

}  // namespace

}  // namespace tullog
