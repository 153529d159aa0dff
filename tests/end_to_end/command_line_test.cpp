// The built program as a Unix command: its options and refused arguments,
// and the failure told in plain words on standard error, with standard
// output the same as without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/call_log_text.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;
  std::string error;  // standard error, when it went to a file of its own
};

struct RunOptions {
  std::vector<std::string> arguments;
  bool error_with_output = false;  // standard error opened on the output file too
  std::string home;                // HOME, when not empty
  // A file of the run's directory that standard output is opened on, as the
  // shell's ">>" (or ">" with `truncate_output`) opens it; none: a file of
  // the test's own.
  std::string output_on;
  bool truncate_output = false;
  int directory = -1;  // the directory the run is made in, open; -1: the test's directory
};

RunOptions arguments(std::vector<std::string> given) {
  RunOptions options;
  options.arguments = std::move(given);
  return options;
}

RunOptions home_at(std::string home, bool error_with_output) {
  RunOptions options;
  options.home = std::move(home);
  options.error_with_output = error_with_output;
  return options;
}

class CommandTest : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void put(std::string_view name, std::string_view bytes) { write_file(dir_ / name, bytes); }
  std::string history() { return read_file(dir_ / "tulma.his"); }

  RunResult run_program() { return run_with({}); }

  // Runs the program in the directory with standard input from /dev/null,
  // standard output to a file, and standard error to a file of its own or
  // to the same one.
  RunResult run_with(const RunOptions& options) {
    const fs::path output = dir_.string() + ".out";
    const fs::path error = dir_.string() + ".err";
    std::vector<const char*> argv{"tullog"};
    for (const std::string& argument : options.arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const fs::path output_on = dir_ / options.output_on;
    const pid_t child = fork();
    if (child == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = options.output_on.empty()
                          ? open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : open(output_on.c_str(),
                                 O_WRONLY | O_CREAT | (options.truncate_output ? O_TRUNC : O_APPEND), 0644);
      const int err = options.error_with_output ? out : open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      if (options.directory >= 0 ? fchdir(options.directory) != 0 : chdir(dir_.c_str()) != 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (!options.home.empty()) setenv("HOME", options.home.c_str(), 1);
      execv(TULLOG_BINARY, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_file(output);
    result.error = read_file(error);
    fs::remove(output);
    fs::remove(error);
    return result;
  }

  ScratchDirectory scratch_{"tullog-command"};
  fs::path dir_ = scratch_.path();
};

// ---- The command line ----

// Every entry of a directory: name, kind, permissions, modification time and bytes.
std::string listing(const fs::path& directory) {
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  std::ostringstream text;
  for (const fs::path& entry : entries) {
    const fs::file_status status = fs::symlink_status(entry);
    text << entry.filename().string() << ' ' << static_cast<int>(status.type()) << ' '
         << static_cast<unsigned>(status.permissions()) << ' '
         << fs::last_write_time(entry).time_since_epoch().count() << '\n';
    if (status.type() == fs::file_type::regular) text << read_file(entry) << '\n';
  }
  return text.str();
}

struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  int status;
  std::string output;  // empty: the usage
  std::string error;
};

TEST_F(CommandTest, OptionsAndBadArgumentsAnswerWithoutTouchingAFile) {
  const std::string version = std::string("tullog ") + TULLOG_VERSION + "\n";
  const auto refused = [](std::string_view shown) {
    return "tullog: unexpected argument '" + std::string(shown) + "'\nTry 'tullog --help'.\n";
  };
  const std::vector<ArgumentCase> cases = {
      {"--help", {"--help"}, 0, "", ""},
      {"-h", {"-h"}, 0, "", ""},
      {"--version", {"--version"}, 0, version, ""},
      {"a file name", {"somefile"}, 2, "", refused("somefile")},
      {"an unknown option", {"-x"}, 2, "", refused("-x")},
      {"an option cut short", {"--vers"}, 2, "", refused("--vers")},
      {"an empty argument", {""}, 2, "", refused("")},
      {"a second argument", {"--help", "more"}, 2, "", refused("more")},
      {"an operand after --", {"--", "x"}, 2, "", refused("x")},
      {"control characters", {"a\x1b[2J\\b"}, 2, "", refused("a\\033[2J\\134b")},
  };
  for (const bool with_files : {false, true}) {
    if (with_files) {
      put("TULMA.FON", lines({"Alpha"}));
      put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
      put("tulma.his", "earlier\r\n\x1a");
    }
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(c.name + (with_files ? ", with the files" : ", in an empty directory"));
      const std::string before = listing(dir_);
      const RunResult result = run_with(arguments(c.arguments));
      EXPECT_EQ(listing(dir_), before);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.error, c.error);
      if (c.status != 0) {
        EXPECT_EQ(result.output, "");
      } else if (!c.output.empty()) {
        EXPECT_EQ(result.output, c.output);
      } else {
        const std::string& usage = result.output;
        EXPECT_TRUE(usage.starts_with("usage: tullog [--help | --version]\n")) << usage;
        for (const char* named : {"TULMA.FON", "tulma.log", "tulma.his", "current directory", "Exit status",
                                  "See tullog(1).\n"}) {
          EXPECT_NE(usage.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(usage.find('\r'), std::string::npos);
      }
    }
  }
  EXPECT_EQ(run_with(arguments({"-h"})).output, run_with(arguments({"--help"})).output);
}

TEST_F(CommandTest, DoubleDashAloneRunsAsWithoutArguments) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  const RunResult plain = run_program();
  const RunResult dashed = run_with(arguments({"--"}));
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(dashed.output, plain.output);
  const std::string block = history_header("01/02/26") +
                            "Alpha                                 4 Mins.        1 Calls\r\n" + history_totals(" 4", " 1");
  EXPECT_EQ(history(), block + block);
}

// ---- The failure on standard error ----

struct FailureCase {
  std::string name;
  std::function<void(CommandTest&)> make;  // the files of the failing run
  std::string error;                   // after "tullog: "; "~DIR" stands for the run's directory under HOME
};

TEST_F(CommandTest, AFailureIsToldOnStandardErrorWhenItGoesElsewhere) {
  // A line of its own with an LF inside: lines are counted as CR-ended ones.
  std::string filler;
  for (int line = 0; line < 80; ++line) filler += lines({"filler line " + std::to_string(line)});
  filler += lines({"one line\nwith an LF in it"});
  const int minutes_line_number = 1 + 80 + 1 + 2 + 1 + 1;
  const std::vector<FailureCase> cases = {
      {"dialing directory missing", [](CommandTest&) {}, "TULMA.FON: file not found in ~DIR"},
      {"call log missing", [](CommandTest& t) { t.put("TULMA.FON", lines({"Alpha"})); },
       "tulma.log: file not found in ~DIR"},
      {"history file is a directory",
       [](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha"}));
         t.put("tulma.log", lines({"Log of 01/02/26"}));
         fs::create_directory(t.dir_ / "tulma.his");
       },
       "tulma.his: it is a directory"},
      {"disk full",
       [](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha"}));
         t.put("tulma.log", lines({"Log of 01/02/26"}));
         fs::create_symlink("/dev/full", t.dir_ / "tulma.his");
       },
       "tulma.his: disk full"},
      {"line too long",
       [](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha"}));
         t.put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4"), "other",
                                   std::string(32767, 'x'), "after"}));
       },
       "tulma.log: line 5 is longer than 32766 characters"},
      {"minutes field not a number",
       [&](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha", "Beta"}));
         t.put("tulma.log", lines({"Log of 01/02/26"}) + filler +
                                lines({connect_line("Alpha"), minutes_line(" 4"), connect_line("Beta"),
                                       minutes_line("%5"), "after"}));
       },
       "tulma.log: line " + std::to_string(minutes_line_number) + ": the minutes field \"%5\" is not a number"},
  };
  const std::string home = dir_.parent_path().string();
  const std::string shown_directory = "~/" + dir_.filename().string();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    for (const char* name : {"TULMA.FON", "tulma.log", "tulma.his"}) fs::remove_all(dir_ / name, ignored);
    c.make(*this);
    std::string expected = "tullog: " + c.error + "\n";
    if (const std::size_t at = expected.find("~DIR"); at != std::string::npos) {
      expected.replace(at, 4, shown_directory);
    }
    const RunResult apart = run_with(home_at(home, false));
    EXPECT_EQ(apart.status, 1);
    EXPECT_EQ(apart.error, expected);
    // Standard output is the same whether standard error goes elsewhere or
    // not, and with both on one file nothing is added to it.
    fs::remove_all(dir_ / "tulma.his", ignored);
    c.make(*this);
    const RunResult together = run_with(home_at(home, true));
    EXPECT_EQ(together.status, 1);
    EXPECT_EQ(together.output, apart.output);
    EXPECT_EQ(together.output.find("tullog:"), std::string::npos);
  }
}

TEST_F(CommandTest, AHistoryFileHeldByAnotherRunIsNamedOnStandardError) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  put("tulma.his", "earlier\r\n");
  const int held = open((dir_ / "tulma.his").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult result = run_program();
  close(held);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, screen_heading("01/02/26") + error_report("Permission denied", kAtOpenHistory));
  EXPECT_EQ(result.error, "tullog: tulma.his: another run is writing it\n");
  EXPECT_EQ(history(), "earlier\r\n");
}

// ---- Standard output on one of the program's files ----

// Every file of the directory and its bytes.
std::map<std::string, std::string> contents(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

struct OutputFileCase {
  std::string what;
  std::function<void(CommandTest&)> make;  // more files, or other ones
  std::string output_on;                   // the file standard output is opened on
  bool truncate;                           // as ">" opens it, else as ">>"
  std::string named;                       // the name the line on standard error gives
};

TEST_F(CommandTest, StandardOutputOnOneOfTheFilesIsRefusedBeforeAnyIsTouched) {
  const auto none = [](CommandTest&) {};
  const std::vector<OutputFileCase> cases = {
      {">> tulma.his", none, "tulma.his", false, "tulma.his"},
      {">> tulma.log", none, "tulma.log", false, "tulma.log"},
      {"> TULMA.FON", none, "TULMA.FON", true, "TULMA.FON"},
      {">> a hard link to the history", [](CommandTest& t) { fs::create_hard_link(t.dir_ / "tulma.his", t.dir_ / "copy.his"); },
       "copy.his", false, "tulma.his"},
      {">> the history in another letter case",
       [](CommandTest& t) { fs::rename(t.dir_ / "tulma.his", t.dir_ / "TULMA.HIS"); }, "TULMA.HIS", false,
       "tulma.his"},
      {">> a history that the shell creates", [](CommandTest& t) { fs::remove(t.dir_ / "tulma.his"); }, "tulma.his",
       false, "tulma.his"},
  };
  for (const OutputFileCase& c : cases) {
    for (const bool error_with_output : {false, true}) {
      SCOPED_TRACE(c.what + (error_with_output ? ", standard error on it too" : ""));
      for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
      put("TULMA.FON", lines({"Alpha"}));
      put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
      put("tulma.his", "earlier\r\n");
      c.make(*this);
      // What the shell does to the file before the program starts.
      std::map<std::string, std::string> expected = contents(dir_);
      if (c.truncate || !expected.contains(c.output_on)) expected[c.output_on] = "";
      RunOptions options;
      options.output_on = c.output_on;
      options.truncate_output = c.truncate;
      options.error_with_output = error_with_output;
      const RunResult result = run_with(options);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(contents(dir_), expected);
      // Standard error on the same file takes nothing either.
      EXPECT_EQ(result.error, error_with_output ? "" : "tullog: " + c.named + ": standard output is this file\n");
    }
  }
}

TEST_F(CommandTest, StandardOutputOnTheNullDeviceAsTheHistoryIsNoHarm) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  fs::create_symlink("/dev/null", dir_ / "tulma.his");
  fs::create_symlink("/dev/null", dir_ / "out");
  RunOptions options;
  options.output_on = "out";
  const RunResult result = run_with(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
}

// ---- A current directory deeper than the system allows ----

// Directories of long names inside one another, each held open, until their
// path passes the system's limit; removed with the files in the deepest.
class DeepDirectory {
 public:
  DeepDirectory(const fs::path& top, std::size_t beyond) : path_(fs::canonical(top).string()) {
    held_.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (held_.back() >= 0 && path_.size() <= beyond) {
      if (mkdirat(held_.back(), kName.c_str(), 0700) != 0) break;
      held_.push_back(openat(held_.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      path_ += "/" + kName;
    }
  }
  ~DeepDirectory() {
    for (const std::string& file : files_) unlinkat(deepest(), file.c_str(), 0);
    for (std::size_t level = held_.size(); level-- > 1;) {
      close(held_[level]);
      unlinkat(held_[level - 1], kName.c_str(), AT_REMOVEDIR);
    }
    close(held_.front());
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  int deepest() const { return held_.back(); }
  const std::string& path() const { return path_; }

  bool put(const std::string& name, std::string_view bytes) {
    const int fd = openat(deepest(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    files_.push_back(name);
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return written;
  }

 private:
  inline static const std::string kName = std::string(200, 'd');
  std::vector<int> held_;
  std::vector<std::string> files_;
  std::string path_;
};

TEST_F(CommandTest, ACurrentDirectoryTooDeepIsNamed) {
  DeepDirectory deep(dir_, PATH_MAX);
  ASSERT_GE(deep.deepest(), 0);
  ASSERT_GT(deep.path().size(), std::size_t{PATH_MAX});
  ASSERT_TRUE(deep.put("TULMA.FON", lines({"Alpha"})));
  ASSERT_TRUE(deep.put("tulma.log", lines({"Log of 01/02/26"})));
  RunOptions options = home_at("/", false);  // nothing abbreviated
  options.directory = deep.deepest();
  const RunResult result = run_with(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, error_report("Bad file name", kAtOpenDirectory));
  EXPECT_EQ(result.error, "tullog: TULMA.FON: its path is longer than the system allows, in " + deep.path() + "\n");
}

}  // namespace
