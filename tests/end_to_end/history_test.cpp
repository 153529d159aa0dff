// The built program reading its own history back: blocks written by real
// runs over changing logs come back with the figures those runs reported,
// and reading touches no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/call_log_text.h"
#include "support/file_bytes.h"
#include "support/program_in_directory.h"
#include "support/scratch_directory.h"
#include "text_services/numbers/number_text.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void put(std::string_view name, std::string_view bytes) { write_file(dir_ / name, bytes); }

  // Runs the program in the directory, standard output and standard error
  // to files of their own (or standard output added to `output_on`, a file
  // of the directory).
  ProgramOutcome run(const std::vector<std::string>& arguments, const std::string& output_on = {}) {
    ProgramRunOptions options;
    options.arguments = arguments;
    options.output_on = output_on;
    return run_in_directory(dir_, options);
  }

  // Every file of the directory with its bytes and modification time.
  std::string listing() const {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    std::ostringstream text;
    for (const fs::path& entry : entries) {
      text << entry.filename().string() << ' ' << fs::last_write_time(entry).time_since_epoch().count() << '\n'
           << read_file(entry) << '\n';
    }
    return text.str();
  }

  ScratchDirectory scratch_{"tullog-history"};
  fs::path dir_ = scratch_.path();
};

std::vector<std::vector<std::string>> tsv_records(const std::string& document) {
  std::vector<std::vector<std::string>> records;
  std::istringstream lines(document);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
      fields.push_back(line.substr(at, tab - at));
    }
    fields.push_back(line.substr(at));
    records.push_back(fields);
  }
  return records;
}

float single_of(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

// What a figure the run reported is once the history has written it: the
// single its printed text reads as.
float as_written(std::string_view reported) {
  const std::string printed = printed_number_text(single_of(reported));
  return single_of(std::string_view(printed).substr(printed[0] == ' ' ? 1 : 0));
}

std::string repeated(std::string_view name, std::string_view field, int times) {
  std::string text;
  for (int time = 0; time < times; ++time) text += connect_line(name) + "\r\n" + minutes_line(field) + "\r\n";
  return text;
}

TEST_F(HistoryTest, EveryBlockComesBackWithTheFiguresItsRunReported) {
  // Names that read like the block's own lines; a totals line of 1230
  // minutes and 123 calls is the very line " TOTALS" with those figures has.
  const std::string directory = lines({"Alpha", " TOTALS", "  Lead  Blanks", " {TULMA} Log Analyzer V1.0",
                                       "Tab\there", "Gamma", "Delta", "Big"});
  std::string log = lines({"Log of 01/02/26 at 10:00"}) + repeated("Alpha", " 7", 2) + repeated("TOTALS", "10", 123) +
                    repeated("Lead  Blanks", "12", 1);
  // Each run's log holds the last's and more: a fraction, a negative
  // number, a small remainder printed with an exponent (9900.1 in single
  // precision less 9900), and, last, over ten million minutes and over a
  // hundred thousand calls.
  const std::vector<std::string> more = {
      "",
      repeated("Alpha", ".5", 1) + repeated("Delta", "-9", 1) + repeated("Gamma", ".1", 1) +
          repeated("Gamma", "99", 100) + repeated("Gamma", "-9", 1100),
      repeated("Big", "99", 101011),
  };
  std::vector<std::vector<std::vector<std::string>>> reported;
  for (const std::string& added : more) {
    log += added;
    put("TULMA.FON", directory);
    put("tulma.log", log);
    const ProgramOutcome outcome = run({"--format=tsv"});
    ASSERT_EQ(outcome.status, 0) << outcome.error;
    reported.push_back(tsv_records(outcome.output));
  }
  const std::string history = read_file(dir_ / "tulma.his");
  EXPECT_NE(history.find("E+07 Mins."), std::string::npos);
  EXPECT_NE(history.find("E-02 Mins."), std::string::npos);
  EXPECT_NE(history.find(" 101011 Calls"), std::string::npos);

  const ProgramOutcome read_back = run({"--history", "--format=tsv"});
  ASSERT_EQ(read_back.status, 0) << read_back.error;
  EXPECT_EQ(read_back.error, "");
  const auto records = tsv_records(read_back.output);
  ASSERT_FALSE(records.empty());
  std::size_t at = 1;  // past the header
  for (std::size_t run_index = 0; run_index < reported.size(); ++run_index) {
    const auto& run_records = reported[run_index];
    const std::vector<std::string>& dates = run_records.back();
    for (std::size_t record = 1; record + 1 < run_records.size(); ++record, ++at) {
      const std::vector<std::string>& expected = run_records[record];  // record name minutes calls
      ASSERT_LT(at, records.size());
      const std::vector<std::string>& got = records[at];  // record block start stop name minutes calls
      ASSERT_EQ(got.size(), 7u);
      const std::string where = "run " + std::to_string(run_index + 1) + " " + expected[1];
      EXPECT_EQ(got[0], expected[0]) << where;
      EXPECT_EQ(got[1], std::to_string(run_index + 1)) << where;
      EXPECT_EQ(got[2], dates[4]) << where;
      EXPECT_EQ(got[3], dates[5]) << where;
      EXPECT_EQ(got[4], expected[1]) << where;
      EXPECT_EQ(single_of(got[5]), as_written(expected[2])) << where;
      EXPECT_EQ(single_of(got[6]), as_written(expected[3])) << where;
    }
  }
  EXPECT_EQ(at, records.size());

  // The table's last row and the entries the last run changed.
  const ProgramOutcome table = run({"-H"});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.output.find("\n  3  01/02/26  " + today() + " "), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("\nBig                       101011  10000090    +101011    +10000090\n"),
            std::string::npos)
      << table.output;
}

TEST_F(HistoryTest, ReadingTouchesNoFileAndNeedsNeitherInput) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 3")}));
  ASSERT_EQ(run({}).status, 0);
  fs::remove(dir_ / "TULMA.FON");
  fs::remove(dir_ / "tulma.log");
  const std::string before = listing();
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-H"}, {"--history", "-n"}, {"-H", "--format=json"}, {"-H", "--format", "csv", dir_.string()}}) {
    const ProgramOutcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << arguments.back() << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_NE(outcome.output.find("01/02/26"), std::string::npos) << outcome.output;
    EXPECT_EQ(listing(), before) << arguments.back();
  }
}

TEST_F(HistoryTest, WhatCannotBeReadIsToldOnStandardError) {
  const std::string block = lines({" ", " {TULMA} Log Analyzer V1.0", " ",
                                   " Start Date: 01/02/26" + std::string(20, ' ') + "Stop Date: 01-09-26",
                                   " " + std::string(59, '='), " ",
                                   "Alpha" + std::string(33, ' ') + "3 Mins." + std::string(8, ' ') + "1 Calls",
                                   std::string(35, ' ') + "---------      ----------",
                                   " TOTALS" + std::string(27, ' ') + " 3 Mins.      1 Calls", " " + std::string(59, '='),
                                   " "});
  const std::string torn = block.substr(0, block.find("Alpha"));
  struct Case {
    std::string_view what;
    std::string history;  // none written when empty and `missing`
    bool missing;
    int status;
    std::string error;
    bool output;
  };
  const Case cases[] = {
      {"a torn block among whole ones", block + torn + block + "\x1A", false, 0,
       "tullog: tulma.his: 2 blocks could not be read (lines 12-17, 29)\n", true},
      {"torn blocks alone", torn + torn, false, 1, "tullog: tulma.his: 2 blocks could not be read (lines 1-6, 7-12)\n",
       false},
      {"an empty history", "", false, 1, "tullog: tulma.his: the history is empty\n", false},
      {"no history", "", true, 1,
       "File not found in module TULLOG10 at address 1C4E:4002\ntullog: tulma.his: file not found in " +
           fs::canonical(dir_).string() + "\n",
       false},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "tulma.his");
    if (!c.missing) put("tulma.his", c.history);
    for (const std::string_view format : {"", "--format=csv", "--format=json"}) {
      std::vector<std::string> arguments{"-H"};
      if (!format.empty()) arguments.emplace_back(format);
      const ProgramOutcome outcome = run(arguments);
      EXPECT_EQ(outcome.status, c.status) << c.what << " " << format;
      EXPECT_EQ(outcome.error, c.error) << c.what << " " << format;
      EXPECT_EQ(!outcome.output.empty(), c.output) << c.what << " " << format;
    }
    EXPECT_EQ(fs::exists(dir_ / "tulma.his"), !c.missing) << c.what;
  }
}

TEST_F(HistoryTest, StandardOutputOnTheHistoryIsRefused) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  ASSERT_EQ(run({}).status, 0);
  const std::string history = read_file(dir_ / "tulma.his");
  const ProgramOutcome outcome = run({"-H", "--format=csv"}, "tulma.his");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.error.find("tullog: tulma.his: standard output is this file"), std::string::npos)
      << outcome.error;
  EXPECT_EQ(read_file(dir_ / "tulma.his"), history);
}

}  // namespace

}  // namespace tullog
