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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/script_report.h"
#include "support/call_log_text.h"
#include "support/child_wait.h"
#include "support/file_bytes.h"
#include "support/program_in_directory.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"
#include "text_services/scan/scan_kernel.h"
#include "analysis/log_ranges.h"
#include "host/processors.h"
#include "tullog_version.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

// Only the argument list is set here; the other options keep the defaults of ProgramRunOptions,
// and a test that needs more, such as a kernel, a thread count or a starting directory, changes
// the returned value before the run.
ProgramRunOptions arguments(std::vector<std::string> given) {
  ProgramRunOptions options;
  options.arguments = std::move(given);
  return options;
}

// The home given decides how a message shows the run's directory: below that home it is shortened
// to "~/...", otherwise it is written in full. With error_with_output both streams go to one file,
// and the text of both then comes back in the outcome's output.
ProgramRunOptions home_at(std::string home, bool error_with_output) {
  ProgramRunOptions options;
  options.home = std::move(home);
  options.error_with_output = error_with_output;
  return options;
}

// Gives each test a scratch directory of its own and runs the built program there. googletest
// makes a new fixture object for each test, so files and the size limit do not pass from one test
// to the next, but they do stay between the cases a test loops over, which therefore clear them
// themselves.
class CommandTest : public ::testing::Test {
 public:
  // With an empty dir_ the names joined to it would be relative, and put would write into the
  // directory the tests were started in. A fatal failure in SetUp keeps googletest from running
  // the test body.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void put(std::string_view name, std::string_view bytes) { write_file(dir_ / name, bytes); }
  // Reads the file anew at each call, so a test that compares two runs must keep the earlier text
  // in a variable before it removes the history or runs again.
  std::string history() { return read_file(dir_ / "tulma.his"); }

  ProgramOutcome run_program() { return run_with({}); }

  // Runs the program in the directory as run_in_directory does, no file
  // growing past file_size_limit.
  ProgramOutcome run_with(const ProgramRunOptions& options) {
    // The limit object is declared before the call and lives until the program has ended, since
    // the returned value is computed before locals are destroyed. Without a size set, no limit
    // object is made at all.
    std::optional<test_platform::FileSizeLimit> limit;
    if (file_size_limit) limit.emplace(*file_size_limit);
    return run_in_directory(dir_, options);
  }

  // Must stay declared before dir_, which is initialised from it: members are constructed in the
  // order of their declaration.
  ScratchDirectory scratch_{"tullog-command"};
  fs::path dir_ = scratch_.path();
  // The size no file of the runs may grow past; none: the host's own limit.
  std::optional<std::uint64_t> file_size_limit;
};

// ---- The command line ----

// Every entry of a directory: name, kind, permissions, modification time and bytes.
std::string listing(const fs::path& directory) {
  // Two listings are compared as strings to show that a run changed nothing, so the text must
  // depend on the directory's state alone. Entries of a subdirectory are not listed, just the line
  // for the subdirectory itself.
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) entries.push_back(entry.path());
  // directory_iterator gives entries in an unspecified order; without sorting, two listings of the
  // same directory could differ.
  std::sort(entries.begin(), entries.end());
  std::ostringstream text;
  for (const fs::path& entry : entries) {
    // symlink_status describes a link itself rather than its target. The modification time below
    // also shows a file that was written again with the same bytes, which comparing the bytes
    // would miss.
    const fs::file_status status = fs::symlink_status(entry);
    text << entry.filename().string() << ' ' << static_cast<int>(status.type()) << ' '
         << static_cast<unsigned>(status.permissions()) << ' '
         << fs::last_write_time(entry).time_since_epoch().count() << '\n';
    if (status.type() == fs::file_type::regular) text << read_file(entry) << '\n';
  }
  return text.str();
}

// An empty output stands for the usage only where the status is 0. In a case with another status
// standard output must be empty, and the field is not looked at.
struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  int status;
  std::string output;  // empty: the usage
  std::string error;
};

// Options are settled before the program works on any file: help and version answer with status 0,
// a bad argument with status 2 and a message on standard error. A failure of the run itself,
// tested further down, gives status 1 instead.
TEST_F(CommandTest, OptionsAndBadArgumentsAnswerWithoutTouchingAFile) {
  const std::string version = std::string("tullog ") + TULLOG_VERSION +
                              "\nCopyright (c) 2026 the tullog developers\nLicensed under the MIT License.\n";
  const auto usage_error = [](std::string_view what) {
    return "tullog: " + std::string(what) + "\nTry 'tullog --help'.\n";
  };
  const auto refused = [&](std::string_view shown) {
    return usage_error("unexpected argument '" + std::string(shown) + "'");
  };
  // A lone operand is taken as a directory name, so a mistyped word is answered as a missing
  // directory and not as an unexpected argument.
  const auto no_directory = [](std::string_view shown) {
    return "tullog: " + std::string(shown) + ": no such directory\n";
  };
  // A long option may be shortened while it fits one name: "--vers" fits --version alone, but
  // "--ver" fits --verbose too and is refused. Names are echoed with control characters as three
  // octal digits, ESC (27) as \033, and the backslash itself as \134, so that an escaped name
  // cannot be confused with one that holds a backslash.
  const std::vector<ArgumentCase> cases = {
      {"--help", {"--help"}, 0, "", ""},
      {"-h", {"-h"}, 0, "", ""},
      {"--version", {"--version"}, 0, version, ""},
      {"-V", {"-V"}, 0, version, ""},
      {"a name that is no directory", {"somefile"}, 2, "", no_directory("somefile")},
      {"an unknown option", {"-x"}, 2, "", refused("-x")},
      {"a long option cut short", {"--vers"}, 0, version, ""},
      {"a long option cut short to two", {"--ver"}, 2, "",
       usage_error("option '--ver' is ambiguous: --version or --verbose")},
      {"an empty argument", {""}, 2, "", refused("")},
      {"the help after a directory", {"more", "--help"}, 0, "", ""},
      {"the help after a refusal", {"-x", "-h"}, 0, "", ""},
      {"the version with an option", {"-V", "-n"}, 0, version, ""},
      {"--verbose alone", {"--verbose"}, 2, "", usage_error("option '--verbose' goes with '--version'")},
      {"--verbose with the help", {"--help", "--verbose"}, 0, "", ""},
      {"an operand after --", {"--", "x"}, 2, "", no_directory("x")},
      {"an option after --", {"--", "-n"}, 2, "", no_directory("-n")},
      {"control characters", {"a\x1b[2J\\b"}, 2, "", no_directory("a\\033[2J\\134b")},
      {"a second directory", {"one", "two"}, 2, "", usage_error("only one directory may be given")},
      {"a second directory after -C", {"-C", "one", "two"}, 2, "", usage_error("only one directory may be given")},
      {"-C twice", {"-C", "one", "-C", "two"}, 2, "", usage_error("only one directory may be given")},
      {"-C without its value", {"-C"}, 2, "", usage_error("option '-C' needs a value")},
      {"-C with an empty value", {"-C", ""}, 2, "", refused("")},
      {"--format without its value", {"-n", "--format"}, 2, "", usage_error("option '--format' needs a value")},
      {"--format= with nothing", {"--format="}, 2, "", usage_error("no format named '' (csv, tsv or json)")},
      {"a format it does not write", {"--format=xml"}, 2, "", usage_error("no format named 'xml' (csv, tsv or json)")},
      {"a format named in capitals", {"--format", "CSV"}, 2, "",
       usage_error("no format named 'CSV' (csv, tsv or json)")},
      {"a format name with control characters", {"--format=\x1b[2J"}, 2, "",
       usage_error("no format named '\\033[2J' (csv, tsv or json)")},
      {"an unknown option among good ones", {"-n", "--format=csv", "--no-histories"}, 2, "",
       refused("--no-histories")},
      {"options joined", {"-nC", "x"}, 2, "", no_directory("x")},
      {"a value joined", {"-Cx"}, 2, "", no_directory("x")},
  };
  // The empty directory shows a file that is created by mistake; the second pass, with a complete
  // set of files, shows a run that went ahead although it should have stopped, because its history
  // would grow. The files put here stay for the whole second pass.
  for (const bool with_files : {false, true}) {
    if (with_files) {
      put("TULMA.FON", lines({"Alpha"}));
      put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
      put("tulma.his", "earlier\r\n\x1a");
    }
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(c.name + (with_files ? ", with the files" : ", in an empty directory"));
      // Taken anew for each case, so that a change is reported under the case that made it and not
      // under the ones after it.
      const std::string before = listing(dir_);
      const ProgramOutcome result = run_with(arguments(c.arguments));
      EXPECT_EQ(listing(dir_), before);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.error, c.error);
      if (c.status != 0) {
        EXPECT_EQ(result.output, "");
      } else if (!c.output.empty()) {
        EXPECT_EQ(result.output, c.output);
      } else {
        const std::string& usage = result.output;
        EXPECT_TRUE(usage.starts_with("usage: tullog [-n | -H] [--format=FORMAT] [-C DIR | DIR]\n"
                                      "       tullog --help | --version [--verbose]\n"))
            << usage;
        // Every option on a line of its own.
        for (const char* named : {"TULMA.FON", "tulma.log", "tulma.his", "current directory", "Exit status",
                                  "See tullog(1).\n", "\n  -C DIR ", "\n  -n, --no-history ",
                                  "\n  --format=FORMAT ", "csv, tsv or json", "\n  -h, --help ",
                                  "\n  -V, --version ", "\n  --verbose "}) {
          // The option strings begin with a line break and two blanks. The synopsis already holds
          // "[-C DIR | DIR]", so searching for "-C DIR" alone would succeed even if the option had
          // no line of explanation.
          EXPECT_NE(usage.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(usage.find('\r'), std::string::npos);
      }
    }
  }
  EXPECT_EQ(run_with(arguments({"-h"})).output, run_with(arguments({"--help"})).output);
}

// The verbose version names the kernel the run scans with: the one
// TULLOG_KERNEL names when this processor runs it, else the widest it runs
// of those not kept for being named; and the kernels kept so.
TEST_F(CommandTest, VerboseVersionNamesTheScanKernel) {
  const std::string version = std::string("tullog ") + TULLOG_VERSION +
                              "\nCopyright (c) 2026 the tullog developers\nLicensed under the MIT License.\n";
  // The empty name, an unknown one and one in capitals stand beside the names from scan_kernels().
  // What each of them leads to is not written down here but asked of choose_kernel below.
  std::vector<std::string> names = {"", "no-such-kernel", "AVX2"};
  std::string by_name_only;
  // The lines about kernels used by name only are gathered in the order of scan_kernels(). The
  // output is compared as a whole, so the program must print them in that same order.
  for (const ScanKernel& kernel : scan_kernels()) {
    names.push_back(std::string(kernel.name));
    if (kernel.by_name_only) by_name_only += "scan kernel " + std::string(kernel.name) + ": only where TULLOG_KERNEL names it\n";
  }
  for (const std::string& name : names) {
    // The two options must give the same answer in either order and with the short form of the
    // first.
    for (const std::vector<std::string>& given : std::vector<std::vector<std::string>>{
             {"--version", "--verbose"}, {"-V", "--verbose"}, {"--verbose", "--version"}}) {
      SCOPED_TRACE(given.front() + " " + given.back() + " with TULLOG_KERNEL=" + name);
      ProgramRunOptions options = arguments(given);
      options.kernel = name;
      const ProgramOutcome result = run_with(options);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.error, "");
      // choose_kernel and tally_threads are called in the test's own process, so the expected text
      // follows the processor the tests run on and needs no table of machines.
      EXPECT_EQ(result.output, version + "scan kernel: " + std::string(choose_kernel(name).name) + "\n" + by_name_only +
                                   "tally threads: " + std::to_string(tally_threads()) + "\n");
    }
  }
  // The loop above compares the program with choose_kernel, and both would agree even if the name
  // were ignored. Here the expected name is written out, so asking for a kernel must really select
  // it.
  ProgramRunOptions portable = arguments({"--version", "--verbose"});
  portable.kernel = "portable";
  EXPECT_NE(run_with(portable).output.find("\nscan kernel: portable\n"), std::string::npos);
}

// The verbose version names the threads the tally would take: what
// TULLOG_THREADS asks when it is a count the tally takes, else one a
// processor the process may run on.
TEST_F(CommandTest, VerboseVersionNamesTheTallyThreads) {
  // The fallback is one thread for each processor the process may use, but no more than
  // kMostThreads. The test applies the same bound, or it would fail on a machine with more
  // processors than that.
  const std::string processors = std::to_string(std::min(usable_processors(), kMostThreads));
  const struct {
    const char* asked;
    std::string shown;
  } cases[] = {{"1", "1"}, {"3", "3"}, {"256", "256"}, {"0", processors}, {"257", processors},
               {"-2", processors}, {"2x", processors}, {"", processors}, {"many", processors}};
  // The accepted counts reach up to 256; 0, 257 and -2 fall back, and so does "2x", which is not
  // read as 2. The label is part of the compared ending, so a count of 13 cannot pass for 3.
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string("TULLOG_THREADS=") + each.asked);
    ProgramRunOptions options = arguments({"--version", "--verbose"});
    options.threads = each.asked;
    EXPECT_TRUE(run_with(options).output.ends_with("tally threads: " + each.shown + "\n"));
  }
}

// A log long enough to be split among threads gives, on any number of
// them, every byte the run writes on one: the screen, the document, the
// history, and a failure's report with its line, whether the ranges' sums
// merge, the ordered pass takes some names, or all of them.
TEST_F(CommandTest, ALogTalliedOnManyThreadsWritesWhatOneThreadWrites) {
  // The leading blank of " Gamma" does not keep it from matching "Gamma" in the log, and the empty
  // entry is a name that counts no call. Both must come out the same however the log is split.
  const std::vector<std::string> names{"Alpha", "Beta", " Gamma", "Delta", ""};
  std::string directory;
  for (const std::string& name : names) directory += name + "\r\n";
  // Lines enough for several ranges of the least size the split gives.
  const auto log_with = [](const std::string& odd_line, std::size_t odd_at) {
    // The calls go round the four names with minutes from 0 to 99: call 5 is Beta's with 5
    // minutes, call 6 is Gamma's with 6 and is followed by a NO CARRIER line, as 6 divides by 3.
    // The log ends with the first call that brings it to 9 MiB.
    std::string log = "Log of 01/02/26\r\n";
    const std::string connect[] = {connect_line("Alpha"), connect_line("Beta"), connect_line("Gamma"), connect_line("Delta")};
    for (std::size_t call = 0; log.size() < (std::size_t{9} << 20); ++call) {
      // The odd line goes in front of call number odd_at, counted from 0. It gets into the log
      // only when that call is reached before the size limit ends the loop, so odd_at must stay
      // below the number of calls that fill 9 MiB.
      if (call == odd_at) log += odd_line;
      log += connect[call % 4] + "\r\n" + minutes_line(std::to_string(call % 100)) + "\r\n";
      if (call % 3 == 0) log += "NO CARRIER\r\n";
    }
    return log;
  };
  // The cases differ in what the sums need: whole minutes, a fraction in one name's sum, a field
  // that ends the run, 5000 bytes that are no text of a line, and a line of 40000 characters where
  // 32766 are allowed.
  const struct {
    const char* what;
    std::string log;
  } cases[] = {
      {"whole minutes", log_with("", 0)},
      {"a fraction of a minute for one name", log_with(connect_line("Beta") + "\r\n" + minutes_line(".5") + "\r\n", 70000)},
      {"a refused field", log_with(connect_line("Delta") + "\r\n" + minutes_line("%1") + "\r\n", 90000)},
      {"a run of NULs", log_with(std::string(5000, '\0'), 50000)},
      {"a line too long", log_with(std::string(40000, 'x') + "\r\n", 120000)},
  };
  put("TULMA.FON", directory);
  for (const auto& each : cases) {
    put("tulma.log", each.log);
    for (const std::vector<std::string>& given : {std::vector<std::string>{}, std::vector<std::string>{"--format", "json"}}) {
      // The run on one thread is the reference, so nothing about the right sums is written here;
      // the test says just that more threads change no byte, in the screen report and in the JSON
      // document.
      ProgramRunOptions one = arguments(given);
      one.threads = "1";
      std::filesystem::remove(dir_ / "tulma.his");
      const ProgramOutcome ordered = run_with(one);
      const std::string ordered_history = history();
      for (const char* threads : {"2", "3", "7"}) {
        SCOPED_TRACE(std::string(each.what) + ", " + threads + " threads" + (given.empty() ? "" : ", a document"));
        ProgramRunOptions many = arguments(given);
        many.threads = threads;
        // A run appends to the history it finds. Without removing the file, the second run would
        // leave two blocks and the comparison with the one-thread history would fail for that
        // reason alone.
        std::filesystem::remove(dir_ / "tulma.his");
        const ProgramOutcome ranged = run_with(many);
        EXPECT_EQ(ranged.status, ordered.status);
        EXPECT_EQ(ranged.output, ordered.output);
        EXPECT_EQ(ranged.error, ordered.error);
        EXPECT_EQ(history(), ordered_history);
      }
    }
  }
}

// "--" ends the options and names no directory, so the run takes place in the current one.
TEST_F(CommandTest, DoubleDashAloneRunsAsWithoutArguments) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  const ProgramOutcome plain = run_program();
  const ProgramOutcome dashed = run_with(arguments({"--"}));
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(dashed.output, plain.output);
  const std::string block = history_header("01/02/26") +
                            "Alpha                                 4 Mins.        1 Calls\r\n" + history_totals(" 4", " 1");
  // The second run adds its block after the first, so the file holds the same block twice. This
  // shows both that "--" changes nothing and that a run keeps the earlier history.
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
  // Eighty ordinary lines put the failing field far enough into the log that a line number counted
  // from the wrong place would show.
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
         // The history already stands at the size the limit allows, so appending the run's block
         // fails as it would on a full disk, without filling one.
         t.put("tulma.his", test_platform::full_history_text());
         t.file_size_limit = test_platform::kFullHistorySize;
       },
       "tulma.his: disk full"},
      {"line too long",
       [](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha"}));
         // The long line has 32767 characters, one more than a line may have, and is the fifth:
         // date, connect line, minutes line, "other", then this one.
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
  // HOME is set to the parent of the scratch directory, so the messages must shorten the path to
  // "~/" and the directory's own name.
  const std::string home = dir_.parent_path().string();
  const std::string shown_directory = "~/" + dir_.filename().string();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // remove_all also takes away the directory an earlier case put in place of the history. The
    // error code overload is used so that no exception ends the test here.
    for (const char* name : {"TULMA.FON", "tulma.log", "tulma.his"}) fs::remove_all(dir_ / name, ignored);
    // The limit is a member of the fixture and outlasts the case that set it; without this line
    // the cases after "disk full" would run under it too.
    file_size_limit.reset();
    c.make(*this);
    std::string expected = "tullog: " + c.error + "\n";
    if (const std::size_t at = expected.find("~DIR"); at != std::string::npos) {
      expected.replace(at, 4, shown_directory);
    }
    const ProgramOutcome apart = run_with(home_at(home, false));
    EXPECT_EQ(apart.status, 1);
    EXPECT_EQ(apart.error, expected);
    // With both on one file the report comes whole, as standard output
    // alone has it, and the line after everything else.
    fs::remove_all(dir_ / "tulma.his", ignored);
    // make runs a second time for the same case with just the history removed in between, so it
    // has to work on a directory where its other files are already present. Starting from the same
    // history keeps the two runs comparable.
    c.make(*this);
    const ProgramOutcome together = run_with(home_at(home, true));
    EXPECT_EQ(together.status, 1);
    EXPECT_EQ(together.output, apart.output + expected);
  }
}

// Held past the wait for it, the history fails the run as a lock refused at
// once did, ten seconds later.
TEST_F(CommandTest, AHistoryFileHeldByAnotherRunIsNamedOnStandardError) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  put("tulma.his", "earlier\r\n");
  // A lock taken with flock belongs to this open file and not to the process, so it stands against
  // the program's own opening of the history as another run's would. It must be held until the
  // program has ended, hence the close after the run.
  const int held = open((dir_ / "tulma.his").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const ProgramOutcome result = run_program();
  close(held);
  EXPECT_EQ(result.status, 1);
  // The heading with the log's date is already on the screen when the history is opened, so the
  // error report comes after it and not in its place.
  EXPECT_EQ(result.output, screen_heading("01/02/26") + error_report("Permission denied", kAtOpenHistory));
  EXPECT_EQ(result.error, "tullog: tulma.his: another run is writing it\n");
  EXPECT_EQ(history(), "earlier\r\n");
}

// ---- The directory to run in ----

struct DirectoryCase {
  std::string name;
  std::vector<std::string> arguments;  // "DIR" stands for the run's directory as a relative path, "/DIR" as an absolute one
};

// Only arguments that are exactly "DIR" or "/DIR" are replaced. The relative form is ".." and the
// directory's name, which resolves only when the program starts in a directory beside this one;
// callers set start_in to a second scratch directory for that.
std::vector<std::string> with_directory(std::vector<std::string> arguments, const fs::path& directory) {
  for (std::string& argument : arguments) {
    if (argument == "DIR") argument = (fs::path("..") / directory.filename()).string();
    if (argument == "/DIR") argument = directory.string();
  }
  return arguments;
}

TEST_F(CommandTest, ADirectoryGivenIsRunInAsIfStartedThere) {
  put("TULMA.FON", lines({"Alpha", "Beta"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  const ProgramOutcome here = run_program();
  ASSERT_EQ(here.status, 0);
  // The history of a run started in the directory itself, kept as the text that each run from
  // elsewhere must produce.
  const std::string block = history();
  ScratchDirectory elsewhere{"tullog-elsewhere"};
  write_file(elsewhere.path() / "notes", "kept\n");
  // The listing of the starting directory is compared after each run: a file written relative to
  // the place of the start, before the change of directory, would show up there.
  const std::string elsewhere_before = listing(elsewhere.path());
  for (const DirectoryCase& c : {
           DirectoryCase{"relative operand", {"DIR"}},
           DirectoryCase{"absolute operand", {"/DIR"}},
           DirectoryCase{"relative -C", {"-C", "DIR"}},
           DirectoryCase{"absolute -C", {"-C", "/DIR"}},
           DirectoryCase{"operand after --", {"--", "/DIR"}},
           DirectoryCase{"operand before an option", {"DIR", "-n"}},
       }) {
    SCOPED_TRACE(c.name);
    // Starting without a history makes its presence afterwards a sign of this run, and lets its
    // text be compared with a single block.
    fs::remove(dir_ / "tulma.his");
    ProgramRunOptions options = arguments(with_directory(c.arguments, dir_));
    options.start_in = elsewhere.path();
    const ProgramOutcome result = run_with(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, here.output);
    EXPECT_EQ(result.error, "");
    // "-n" stands last in the one case that has it. That case shows that an option is still obeyed
    // after the operand, so no history may appear.
    const bool no_history = c.arguments.back() == "-n";
    EXPECT_EQ(fs::exists(dir_ / "tulma.his"), !no_history);
    if (!no_history) {
      EXPECT_EQ(history(), block);
    }
    EXPECT_EQ(listing(elsewhere.path()), elsewhere_before);
  }
}

// The log is left out so that the run fails with a message holding a path. That path must be the
// directory given, not the one the program was started in, while the screen report stays the same
// as for a run started there.
TEST_F(CommandTest, TheMessagesOfARunInADirectoryGivenNameThatDirectory) {
  put("TULMA.FON", lines({"Alpha"}));
  const ProgramOutcome here = run_program();
  ScratchDirectory elsewhere{"tullog-elsewhere"};
  for (const std::vector<std::string>& given : {std::vector<std::string>{"DIR"}, {"-C", "/DIR"}}) {
    ProgramRunOptions options = home_at(dir_.parent_path().string(), false);
    options.arguments = with_directory(given, dir_);
    options.start_in = elsewhere.path();
    const ProgramOutcome result = run_with(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "tullog: tulma.log: file not found in ~/" + dir_.filename().string() + "\n");
    EXPECT_EQ(result.output, here.output);
  }
}

struct BadDirectoryCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string error;
};

// The failure comes while the directory is being entered, so it has status 2 like a bad argument,
// and nothing goes to standard output, even when a document was asked for. "TULMA.FON/below" is
// told as "not a directory", because a file stands where the path needs a directory.
TEST_F(CommandTest, ADirectoryThatCannotBeEnteredIsNamedAndNothingIsTouched) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  put("tulma.his", "earlier\r\n");
  const std::string missing = (dir_ / "missing").string();
  const std::string file = (dir_ / "TULMA.FON").string();
  for (const BadDirectoryCase& c : {
           BadDirectoryCase{"missing, relative", {"missing"}, "tullog: missing: no such directory\n"},
           BadDirectoryCase{"missing, absolute, -C", {"-C", missing}, "tullog: " + missing + ": no such directory\n"},
           BadDirectoryCase{"below a missing one", {"missing/below"}, "tullog: missing/below: no such directory\n"},
           BadDirectoryCase{"a file", {"TULMA.FON"}, "tullog: TULMA.FON: not a directory\n"},
           BadDirectoryCase{"a file, absolute, -C", {"-C", file, "-n"}, "tullog: " + file + ": not a directory\n"},
           BadDirectoryCase{"below a file", {"TULMA.FON/below"}, "tullog: TULMA.FON/below: not a directory\n"},
           BadDirectoryCase{"with a document asked for", {"--format=json", "missing"},
                            "tullog: missing: no such directory\n"},
           BadDirectoryCase{"a name with control characters", {"new\nline\x1b"},
                            "tullog: new\\012line\\033: no such directory\n"},
       }) {
    SCOPED_TRACE(c.name);
    // The directory holds a complete set of files, so a program that stayed where it was and ran
    // after the failed change would add to the history and alter this listing.
    const std::string before = listing(dir_);
    const ProgramOutcome result = run_with(arguments(c.arguments));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(listing(dir_), before);
  }
}

// ---- A run that leaves the history alone ----

struct NoHistoryCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string history;   // the history file before; "none": there is none
  bool locked;           // another run holds the history's lock
};

// Without a history the run must not even need the file to be usable: a lock held by another run
// or a directory in its place, which fail an ordinary run, make no difference here.
TEST_F(CommandTest, ARunWithoutHistoryLeavesTheDirectoryAsItWas) {
  put("TULMA.FON", lines({"Alpha", "Beta"}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  // Gives the screen report the cases are compared with. It also writes a history, which each case
  // removes before it sets up its own.
  const ProgramOutcome plain = run_program();
  ASSERT_EQ(plain.status, 0);
  for (const NoHistoryCase& c : {
           NoHistoryCase{"no history file", {"-n"}, "none", false},
           NoHistoryCase{"a history file", {"--no-history"}, "earlier\r\n\x1a", false},
           NoHistoryCase{"the history held by another run", {"-n"}, "earlier\r\n", true},
           NoHistoryCase{"a document, the history held", {"-n", "--format=csv"}, "earlier\r\n", true},
           NoHistoryCase{"the history a directory", {"-n"}, "directory", false},
       }) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(dir_ / "tulma.his", ignored);
    // Besides "none", the word "directory" has a meaning of its own here; any other value is
    // written as the bytes of the file.
    if (c.history == "directory") {
      fs::create_directory(dir_ / "tulma.his");
    } else if (c.history != "none") {
      put("tulma.his", c.history);
    }
    // A value of -1 means no lock was taken, so the close after the run is left out for those
    // cases.
    int held = -1;
    if (c.locked) {
      held = open((dir_ / "tulma.his").c_str(), O_RDWR);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    // Taken after the lock and the files are in place and right before the run, so that the setup
    // does not count as a change.
    const std::string before = listing(dir_);
    const ProgramOutcome result = run_with(arguments(c.arguments));
    if (held >= 0) close(held);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "");
    // The cases with a single argument print the ordinary screen report. The one with two
    // arguments asks for a CSV document, whose text is not that of the screen, so it is left out
    // of this comparison.
    if (c.arguments.size() == 1) {
      EXPECT_EQ(result.output, plain.output);
    }
    EXPECT_EQ(listing(dir_), before);
  }
}

// ---- Documents for scripts ----

constexpr std::array<std::pair<const char*, ScriptFormat>, 3> kFormats = {{
    {"csv", ScriptFormat::csv},
    {"tsv", ScriptFormat::tsv},
    {"json", ScriptFormat::json},
}};

// A format changes what goes to standard output and nothing else: the history must be the one an
// ordinary run writes, and "-n" must suppress it just the same.
TEST_F(CommandTest, ADocumentIsWrittenAloneAndTheHistoryAsInAnyRun) {
  put("TULMA.FON", lines({"Alpha", "  Beta  ", ""}));
  put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4"), connect_line("Beta"),
                          minutes_line("12")}));
  const ProgramOutcome plain = run_program();
  ASSERT_EQ(plain.status, 0);
  const std::string block = history();
  ScriptReport expected;
  // The blanks after "  Beta  " are dropped but those before it stay in the name, and it still
  // matches "Beta" in the log. The empty entry is kept with zeros. The totals follow from the
  // rows: 4 + 12 = 16 minutes and 1 + 1 = 2 calls.
  expected.entries = {{"Alpha", {4, 1}}, {"  Beta", {12, 1}}, {"", {0, 0}}};
  expected.totals = {16, 2};
  expected.start_date = "01/02/26";
  expected.stop_date = today();
  for (const auto& [name, format] : kFormats) {
    for (const bool no_history : {false, true}) {
      SCOPED_TRACE(std::string(name) + (no_history ? ", no history" : ""));
      fs::remove(dir_ / "tulma.his");
      std::vector<std::string> given{std::string("--format=") + name};
      if (no_history) given.insert(given.begin(), "-n");
      const ProgramOutcome result = run_with(arguments(given));
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.error, "");
      // The expected text comes from script_report_text itself, so this checks the figures, names
      // and dates the program hands over and that nothing is printed around the document, not the
      // layout of the formats.
      EXPECT_EQ(result.output, script_report_text(expected, format));
      EXPECT_EQ(fs::exists(dir_ / "tulma.his"), !no_history);
      if (!no_history) {
        EXPECT_EQ(history(), block);
      }
    }
  }
  // The value may also be the next argument.
  EXPECT_EQ(run_with(arguments({"--format", "json", "-n"})).output, script_report_text(expected, ScriptFormat::json));
}

struct ScriptFailureCase {
  std::string name;
  std::function<void(CommandTest&)> make;
  std::string report;  // the numbered line
  std::string words;   // the line in plain words, after "tullog: "
};

// A script must never take half a document for a result, so standard output stays empty. The
// numbered report line, which otherwise appears in the screen report, goes to standard error ahead
// of the line in plain words.
TEST_F(CommandTest, AFailedRunWritesNoDocumentAndTellsTheFailureOnStandardError) {
  const auto log_and_directory = [](CommandTest& t) {
    t.put("TULMA.FON", lines({"Alpha"}));
    t.put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
  };
  const std::vector<ScriptFailureCase> cases = {
      {"dialing directory missing", [](CommandTest&) {},
       "File not found in module TULLOG10 at address " + std::string(kAtOpenDirectory),
       "TULMA.FON: file not found in " + dir_.string()},
      {"history a directory",
       [&](CommandTest& t) {
         log_and_directory(t);
         fs::create_directory(t.dir_ / "tulma.his");
       },
       "Path/File access error in module TULLOG10 at address " + std::string(kAtOpenHistory),
       "tulma.his: it is a directory"},
      {"disk full on the history",
       [&](CommandTest& t) {
         // The write that does not fit is reported at the closing of the history and not at its
         // opening, which is why the expected address differs from the case before.
         log_and_directory(t);
         t.put("tulma.his", test_platform::full_history_text());
         t.file_size_limit = test_platform::kFullHistorySize;
       },
       "Disk full in module TULLOG10 at address " + std::string(kAtCloseHistory), "tulma.his: disk full"},
      {"minutes field not a number",
       [](CommandTest& t) {
         t.put("TULMA.FON", lines({"Alpha"}));
         t.put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line("%5")}));
       },
       "Type mismatch in module TULLOG10 at address " + std::string(kAtMinutesValue),
       "tulma.log: line 3: the minutes field \"%5\" is not a number"},
  };
  for (const ScriptFailureCase& c : cases) {
    for (const auto& [name, format] : kFormats) {
      SCOPED_TRACE(c.name + ", " + name);
      std::error_code ignored;
      for (const char* file : {"TULMA.FON", "tulma.log", "tulma.his"}) fs::remove_all(dir_ / file, ignored);
      // As in the other failure test, the limit of the disk full case would otherwise hold for the
      // runs that follow.
      file_size_limit.reset();
      c.make(*this);
      // No scratch directory lies below this home, so the path is expected in full, where the
      // earlier test expects "~/".
      ProgramRunOptions options = home_at("/nonexistent-home", false);
      options.arguments = {std::string("--format=") + name};
      const ProgramOutcome result = run_with(options);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.error, c.report + "\ntullog: " + c.words + "\n");
    }
  }
}

// ---- Line ends of another system ----

struct LineEndCase {
  std::string name;
  std::string directory;
  std::string log;
  int status;
  std::string error;
};

// A CR ends a line and a lone LF is text, so a file with LF only is one long line: a log without
// calls, or a directory with one entry. The run still does its work, and with status 0 unless
// something else fails, and the warning explains the odd result.
TEST_F(CommandTest, FilesWhoseLinesEndWithLfOnlyAreNamedAfterTheRun) {
  const std::string log_warning =
      "tullog: tulma.log: its lines end with LF only, so no call was counted; the terminal program ends them with CR "
      "LF\n";
  const std::string directory_warning =
      "tullog: TULMA.FON: its lines end with LF only, so it was read as one entry; the terminal program ends them "
      "with CR LF\n";
  const std::string crlf_log = lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")});
  // Both variants come from the same text with CR LF ends: taking out the CRs leaves LF only,
  // taking out the LFs leaves CR only. The three logs therefore differ in nothing but their line
  // ends.
  std::string lf_log = crlf_log;
  std::erase(lf_log, '\r');
  std::string cr_log = crlf_log;
  std::erase(cr_log, '\n');
  // An LF only after many pieces of CR-ended lines.
  std::string late_lf_log = cr_log;
  while (late_lf_log.size() < 300000) late_lf_log += "Hung up\r";
  // After more than 300000 bytes of CR-ended lines a single LF must not bring the warning, since
  // the file does have lines that end as expected.
  late_lf_log += "one\n";
  // An LF-ended log longer than a line may be: one line, too long.
  std::string long_lf_log = lf_log;
  while (long_lf_log.size() <= 40000) long_lf_log += "Hung up\n";
  // Where several messages apply, the failure comes first, then the warning for the log, then the
  // one for the directory. A file with neither CR nor LF gets no warning.
  const std::vector<LineEndCase> cases = {
      {"CR LF throughout", "Alpha\r\nBeta\r\n", crlf_log, 0, ""},
      {"CR alone", "Alpha\rBeta\r", cr_log, 0, ""},
      {"the log with LF only", "Alpha\r\n", lf_log, 0, log_warning},
      {"the directory with LF only", "Alpha\nBeta\n", crlf_log, 0, directory_warning},
      {"both with LF only", "Alpha\nBeta\n", lf_log, 0, log_warning + directory_warning},
      {"an LF far into a log of CR-ended lines", "Alpha\r\n", late_lf_log, 0, ""},
      {"an LF-only log too long to be one line", "Alpha\r\n", long_lf_log, 1,
       "tullog: tulma.log: line 1 is longer than 32766 characters\n" + log_warning},
      {"empty files", "", "", 0, ""},
      {"neither line end", "Alpha", "Log of 01/02/26", 0, ""},
      {"an LF-only log, then a failure", "Alpha\r\n", lf_log, 1,
       "tullog: tulma.his: it is a directory\n" + log_warning},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(dir_ / "tulma.his", ignored);
    put("TULMA.FON", c.directory);
    put("tulma.log", c.log);
    if (c.status != 0) fs::create_directory(dir_ / "tulma.his");
    const ProgramOutcome apart = run_with(arguments({}));
    EXPECT_EQ(apart.status, c.status);
    EXPECT_EQ(apart.error, c.error);
    // In the failing cases tulma.his is a directory and there is no text to read, so the history
    // is looked at for status 0 only.
    const std::string history_apart = c.status == 0 ? history() : "";
    // With both streams on one file the warnings follow the whole report.
    if (c.status == 0) fs::remove(dir_ / "tulma.his");
    ProgramRunOptions together = arguments({});
    together.error_with_output = true;
    const ProgramOutcome one_file = run_with(together);
    EXPECT_EQ(one_file.status, c.status);
    EXPECT_EQ(one_file.output, apart.output + c.error);
    if (c.status == 0) {
      EXPECT_EQ(history(), history_apart);
    }
  }
}

// ---- Standard output on one of the program's files ----

// Every file of the directory and its bytes.
std::map<std::string, std::string> contents(const fs::path& directory) {
  // Unlike listing, this leaves out the modification times: opening a file with ">" may alter them
  // before the program starts, and that is no act of the program. It reads each entry as a file,
  // so the directory must hold no subdirectories.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// output_on and named differ where the file is reached by another name. The message gives the name
// the program itself uses for the file, not the one in the redirection.
struct OutputFileCase {
  std::string what;
  std::function<void(CommandTest&)> make;  // more files, or other ones
  std::string output_on;                   // the file standard output is opened on
  bool truncate;                           // as ">" opens it, else as ">>"
  std::string named;                       // the name the line on standard error gives
};

// Output sent to one of its own files would be mixed with the data the program reads or appends.
// The hard link shows that the name alone does not decide: "copy.his" is refused because it is the
// same file as tulma.his.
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
      // Cases leave links and renamed files behind, so the whole directory is cleared and not just
      // the three usual names.
      for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
      put("TULMA.FON", lines({"Alpha"}));
      put("tulma.log", lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 4")}));
      put("tulma.his", "earlier\r\n");
      c.make(*this);
      // What the shell does to the file before the program starts.
      std::map<std::string, std::string> expected = contents(dir_);
      // For "> TULMA.FON" the expected directory file is empty; for ">>" on a missing history an
      // empty one is expected; for ">>" on an existing file nothing changes. The program itself
      // must add nothing to this.
      if (c.truncate || !expected.contains(c.output_on)) expected[c.output_on] = "";
      ProgramRunOptions options;
      options.output_on = c.output_on;
      options.truncate_output = c.truncate;
      options.error_with_output = error_with_output;
      const ProgramOutcome result = run_with(options);
      EXPECT_EQ(result.status, 1);
      // With standard error on the same file, a message would land in that file and fail this
      // comparison; that is why the program stays silent there and tells the refusal by its status
      // alone.
      EXPECT_EQ(contents(dir_), expected);
      // Standard error on the same file takes nothing either.
      EXPECT_EQ(result.error, error_with_output ? "" : "tullog: " + c.named + ": standard output is this file\n");
    }
  }
}

// Both names lead to the same device, which would look like output on the history, but nothing
// written to the null device can spoil a file, so the run goes through.
TEST_F(CommandTest, StandardOutputOnTheNullDeviceAsTheHistoryIsNoHarm) {
  put("TULMA.FON", lines({"Alpha"}));
  put("tulma.log", lines({"Log of 01/02/26"}));
  fs::create_symlink("/dev/null", dir_ / "tulma.his");
  fs::create_symlink("/dev/null", dir_ / "out");
  ProgramRunOptions options;
  options.output_on = "out";
  const ProgramOutcome result = run_with(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
}

// ---- A current directory deeper than the system allows ----

// Directories of long names inside one another, each held open, until their
// path passes the system's limit; removed with the files in the deepest.
class DeepDirectory {
 public:
  // The path is made canonical because the expected message is compared with it, and the system
  // reports a current directory without symbolic links. Beyond the first open, the levels are
  // reached through descriptors: a path longer than the limit could not be passed to a call.
  DeepDirectory(const fs::path& top, std::size_t beyond) : path_(fs::canonical(top).string()) {
    held_.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each level adds 201 characters, a slash and the name. With a limit of 4096 and a top path of
    // 40, twenty levels give 4060, which is not yet beyond it, and the twenty-first gives 4261 and
    // ends the loop. A failed open leaves -1 at the end and stops it too, so callers check
    // deepest() first.
    while (held_.back() >= 0 && path_.size() <= beyond) {
      if (mkdirat(held_.back(), kName.c_str(), 0700) != 0) break;
      held_.push_back(openat(held_.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      path_ += "/" + kName;
    }
  }
  // Works from the bottom up, as a directory can be removed only when empty: first the files, then
  // each level through the still open descriptor of its parent. With three descriptors the loop
  // takes levels 2 and 1; level 0 is the caller's directory, which is closed but not removed.
  ~DeepDirectory() {
    for (const std::string& file : files_) unlinkat(deepest(), file.c_str(), 0);
    for (std::size_t level = held_.size(); level-- > 1;) {
      close(held_[level]);
      unlinkat(held_[level - 1], kName.c_str(), AT_REMOVEDIR);
    }
    close(held_.front());
  }
  // A copy would close the same descriptors and remove the same directories a second time.
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  // The descriptor still belongs to this object, so the caller must not close it, and it is valid
  // for no longer than the object lives.
  int deepest() const { return held_.back(); }
  const std::string& path() const { return path_; }

  bool put(const std::string& name, std::string_view bytes) {
    const int fd = openat(deepest(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Noted before the bytes are written, so that a file left incomplete by a failed write is
    // removed as well; otherwise its directory could not be. A write of fewer bytes than asked
    // counts as a failure.
    files_.push_back(name);
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return written;
  }

 private:
  inline static const std::string kName = std::string(200, 'd');
  // held_[0] is the top directory and each later element the one directly inside the element
  // before it; the destructor relies on this order.
  std::vector<int> held_;
  std::vector<std::string> files_;
  std::string path_;
};

TEST_F(CommandTest, ACurrentDirectoryTooDeepIsNamed) {
  if (test_platform::program_is_emulated()) {
    GTEST_SKIP() << "under qemu-user getcwd goes through the emulator, which answers a current directory deeper "
                    "than PATH_MAX with another error than the kernel's ENAMETOOLONG";
  }
  DeepDirectory deep(dir_, PATH_MAX);
  // Creating the levels can stop early without an exception, so these checks make sure the
  // directory is open and really past the limit before anything is concluded from the run.
  ASSERT_GE(deep.deepest(), 0);
  ASSERT_GT(deep.path().size(), std::size_t{PATH_MAX});
  ASSERT_TRUE(deep.put("TULMA.FON", lines({"Alpha"})));
  ASSERT_TRUE(deep.put("tulma.log", lines({"Log of 01/02/26"})));
  ProgramRunOptions options = home_at("/", false);  // nothing abbreviated
  // The directory is handed over as a descriptor, because a path of this length could not be used
  // to start the program there.
  options.directory = deep.deepest();
  const ProgramOutcome result = run_with(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, error_report("Bad file name", kAtOpenDirectory));
  // The screen report just calls it a bad file name; the line on standard error names the real
  // cause and gives the whole path, although it is longer than the system accepts in a call.
  EXPECT_EQ(result.error, "tullog: TULMA.FON: its path is longer than the system allows, in " + deep.path() + "\n");
}

}  // namespace

}  // namespace tullog
