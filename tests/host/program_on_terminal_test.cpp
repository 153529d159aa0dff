// The built program on a pseudo-terminal: a failed run's key prompt, a
// normal run, and the terminal each leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/call_log_text.h"
#include "analysis/run_sequence.h"
#include "analysis/script_report.h"
#include "host/file_system.h"
#include "analysis/entry_batch.h"
#include "support/child_wait.h"
#include "support/emulated_terminal.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/terminal_modes.h"
#include "support/test_platform.h"
#include "text_services/program/failure_line.h"
#include "tullog_version.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrompt = "Hit any key to return to system";

// A directory of its own for one run, removed afterwards.
class RunDirectory {
 public:
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path() / name, std::ios::binary) << bytes;
  }
  const fs::path& path() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_{"tullog-terminal"};
};

// Variables set for one run on top of the terminal's own; one without a value is unset.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the program in a session of its own whose terminal is the emulator's;
// `non_blocking`: on a description of that terminal that does not block;
// `in_child`, when given, changes the child's surroundings just before the
// program starts.
pid_t start_program_on(EmulatedTerminal& terminal, const fs::path& directory,
                       const std::vector<std::string>& arguments = {}, const Environment& environment = {},
                       bool non_blocking = false, const std::function<void()>& in_child = {}) {
  std::vector<const char*> argv{"tullog"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  int terminal_fd = terminal.program_fd();
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    setsid();
    ioctl(terminal_fd, TIOCSCTTY, 0);
    if (non_blocking) {
      // A description of its own, so that the test's stays as it is.
      terminal_fd = ::open(ttyname(terminal_fd), O_RDWR | O_NONBLOCK);
      if (terminal_fd < 0) _exit(126);
    }
    dup2(terminal_fd, 0);
    dup2(terminal_fd, 1);
    dup2(terminal_fd, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    unsetenv("NO_COLOR");
    for (const auto& [name, value] : environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (in_child) in_child();
    execv(TULLOG_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return child;
}

// Ends the child should the test stop before it has ended.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t child) : child_(child) {}
  ~ChildGuard() {
    int status = 0;
    if (child_ > 0 && waitpid(child_, &status, WNOHANG) == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
    }
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

 private:
  pid_t child_;
};

// The program started in `directory` on a fresh terminal of 25 rows and 80
// columns, whose modes as found are kept; ended should the test stop first.
struct TerminalRun {
  explicit TerminalRun(const fs::path& directory)
      : child(start_program_on(terminal, directory)), guard(child) {}
  EmulatedTerminal terminal{25, 80, true};
  int fd = terminal.program_fd();
  termios found = modes_of(fd);
  pid_t child;
  ChildGuard guard;
};

bool running(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == 0;
}

// Feeds the emulator until the child ends, five seconds at most; gives its
// wait status, or kTimedOut with the test failed.
int wait_for_exit(EmulatedTerminal& terminal, pid_t child) {
  return wait_for_child(child, std::chrono::seconds(5), [&] { terminal.settle(); });
}

// Runs the program on the terminal to its end with nothing typed, and feeds
// the emulator all it wrote; its exit status, or -1 with the test failed.
int run_to_end(EmulatedTerminal& terminal, const fs::path& directory, const std::vector<std::string>& arguments = {},
               const Environment& environment = {}) {
  const pid_t child = start_program_on(terminal, directory, arguments, environment);
  if (child <= 0) {
    ADD_FAILURE() << "cannot start the program";
    return -1;
  }
  const ChildGuard guard(child);
  const int status = wait_for_exit(terminal, child);
  terminal.settle();
  if (status == kTimedOut) return -1;
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "status " << status;
    return -1;
  }
  return WEXITSTATUS(status);
}

// Feeds the emulator, answering its queries, until `done` holds or the time is up.
bool feed_until(EmulatedTerminal& terminal, const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    terminal.settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A run directory holding the example's two input files.
void copy_example(const RunDirectory& directory) {
  for (const char* name : {"TULMA.FON", "tulma.log"}) {
    std::ifstream example(fs::path(TULLOG_EXAMPLES) / name, std::ios::binary);
    directory.write(name, std::string(std::istreambuf_iterator<char>(example), {}));
  }
}

struct PromptCase {
  std::string name;
  bool with_directory;  // else the dialing directory is missing
  std::string first_line;  // the report's line
  std::string words;       // the start of the line in plain words
};

TEST(ProgramOnTerminal, OnlyAKeyAfterThePromptEndsAFailedRunAndTheTerminalIsGivenBack) {
  for (const PromptCase& c : {
           PromptCase{"dialing directory missing", false, "File not found", "tullog: TULMA.FON: file not found in "},
           PromptCase{"call log missing after the screen was drawn", true, "File not found",
                      "tullog: tulma.log: file not found in "},
       }) {
    SCOPED_TRACE(c.name);
    RunDirectory directory;
    if (c.with_directory) directory.write("TULMA.FON", "The Night Board\r\n");
    TerminalRun run(directory.path());
    ASSERT_GT(run.child, 0);

    // A key typed once the run is under way, before the prompt.
    ASSERT_TRUE(feed_until(run.terminal, [&] { return run.terminal.received().find("\x1b[6n") != std::string::npos; }, 5000));
    run.terminal.type("x");
    ASSERT_TRUE(feed_until(run.terminal, [&] { return run.terminal.received().find(kPrompt) != std::string::npos; }, 5000))
        << run.terminal.received();
    // The prompt reads raw once the keys typed before it are discarded.
    ASSERT_TRUE(feed_until(run.terminal, [&] { return (modes_of(run.fd).c_lflag & ICANON) == 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(run.child)) << "a key typed before the prompt ended the wait";

    run.terminal.type("y");
    const int status = wait_for_exit(run.terminal, run.child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    run.terminal.settle();

    // The report's line, the empty line, the prompt, then the failure in
    // plain words once the terminal is given back; the cursor below them.
    int report_row = 0;
    for (int row = 1; row <= 25 && report_row == 0; ++row) {
      const std::u32string text = run.terminal.row_text(row);
      if (text.substr(0, c.first_line.size()) == std::u32string(c.first_line.begin(), c.first_line.end())) {
        report_row = row;
      }
    }
    ASSERT_NE(report_row, 0) << run.terminal.received();
    EXPECT_EQ(run.terminal.row_text(report_row + 1), std::u32string(80, U' '));
    EXPECT_EQ(run.terminal.row_text(report_row + 2).substr(0, kPrompt.size()),
              std::u32string(kPrompt.begin(), kPrompt.end()));
    EXPECT_EQ(run.terminal.row_text(report_row + 3).substr(0, c.words.size()),
              std::u32string(c.words.begin(), c.words.end()));
    EXPECT_EQ(run.terminal.cursor_row(), report_row + 4);
    EXPECT_EQ(run.terminal.cursor_column(), 1);
    const std::string& received = run.terminal.received();
    const std::size_t words = received.find(c.words);
    ASSERT_NE(words, std::string::npos);
    EXPECT_EQ(received.find('\x1b', words), std::string::npos) << "nothing drawn after the words";

    // Given back: modes as found, cursor shown, no key left for the shell,
    // and the shell's text in its own colours with the whole screen scrolling.
    EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
    EXPECT_EQ(run.terminal.cursor_was_hidden(), c.with_directory) << "the screen was drawn on";
    EXPECT_TRUE(run.terminal.cursor_visible());
    EXPECT_EQ(waiting_input(run.fd), "");
    const std::string shell = "$ \x1b[25;1Hend\n";
    ASSERT_EQ(::write(run.fd, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
    run.terminal.settle();
    const EmulatedCell shell_cell = run.terminal.cell(report_row + 3, 1);  // scrolled up one row
    EXPECT_EQ(shell_cell.glyph, U'$');
    EXPECT_TRUE(shell_cell.foreground.is_default);
    EXPECT_TRUE(shell_cell.background.is_default);
    EXPECT_EQ(run.terminal.row_text(24).substr(0, 3), U"end");
  }
}

TEST(ProgramOnTerminal, ANormalRunDrawsItsReportWithoutAPromptAndGivesTheTerminalBack) {
  RunDirectory directory;
  copy_example(directory);
  TerminalRun run(directory.path());
  ASSERT_GT(run.child, 0);
  const int status = wait_for_exit(run.terminal, run.child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run.terminal.settle();
  EXPECT_EQ(run.terminal.received().find(kPrompt), std::string::npos);
  int totals_row = 0;
  for (int row = 1; row <= 25; ++row) {
    if (run.terminal.row_text(row).find(U"TOTALS:") != std::u32string::npos) totals_row = row;
  }
  ASSERT_NE(totals_row, 0) << run.terminal.received();
  EXPECT_FALSE(run.terminal.cell(totals_row, 1).background.is_default) << "drawn by the console";
  EXPECT_TRUE(run.terminal.cursor_was_hidden());
  EXPECT_TRUE(run.terminal.cursor_visible());
  EXPECT_GT(run.terminal.cursor_row(), totals_row);
  EXPECT_EQ(run.terminal.cursor_column(), 1);
  EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
  EXPECT_EQ(waiting_input(run.fd), "");
}

// Another run holds the history: the wait is told on a row of its own
// below the heading, and the report goes on below it once the lock is free.
TEST(ProgramOnTerminal, AHistoryHeldByAnotherRunIsToldOnARowOfItsOwnWhileTheRunWaits) {
  const std::string notice = "tullog: tulma.his: another run is writing it; waiting up to 10 seconds";
  RunDirectory directory;
  copy_example(directory);
  directory.write("tulma.his", "");
  auto other = std::make_unique<test_platform::HeldLock>(directory.path() / "tulma.his");
  ASSERT_TRUE(other->held());
  TerminalRun run(directory.path());
  ASSERT_GT(run.child, 0);
  ASSERT_TRUE(feed_until(run.terminal, [&] { return run.terminal.received().find(notice) != std::string::npos; }, 8000))
      << run.terminal.received();
  other.reset();
  const int status = wait_for_exit(run.terminal, run.child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run.terminal.settle();
  int notice_row = 0;
  int totals_row = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::u32string text = run.terminal.row_text(row);
    if (text.find(U"TOTALS:") != std::u32string::npos) totals_row = row;
    if (text.starts_with(U"tullog:")) {
      EXPECT_EQ(notice_row, 0) << "told once";
      notice_row = row;
      EXPECT_EQ(text, std::u32string(notice.begin(), notice.end()) + std::u32string(80 - notice.size(), U' '));
    }
  }
  EXPECT_NE(notice_row, 0) << run.terminal.received();
  EXPECT_GT(totals_row, notice_row) << run.terminal.received();
  EXPECT_FALSE(read_file(directory.path() / "tulma.his").empty());
  EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
}

TEST(ProgramOnTerminal, ATerminatingSignalAtTheKeyPromptEndsTheWaitAndTheRun) {
  for (const int signal_number : {SIGTERM, SIGALRM}) {
    SCOPED_TRACE(signal_number);
    RunDirectory directory;
    TerminalRun run(directory.path());
    ASSERT_GT(run.child, 0);
    ASSERT_TRUE(feed_until(run.terminal, [&] { return run.terminal.received().find(kPrompt) != std::string::npos; }, 5000));
    ASSERT_TRUE(feed_until(run.terminal, [&] { return (modes_of(run.fd).c_lflag & ICANON) == 0; }, 5000));
    kill(run.child, signal_number);
    const int status = wait_for_exit(run.terminal, run.child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    run.terminal.settle();
    EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
    EXPECT_TRUE(run.terminal.cursor_visible());
  }
}

TEST(ProgramOnTerminal, ATerminatingSignalWhileDrawingGivesTheTerminalBack) {
  for (const int signal_number : {SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    RunDirectory directory;
    std::string entries;
    for (int entry = 0; entry < 100000; ++entry) entries += "Entry " + std::to_string(entry) + "\r\n";
    directory.write("TULMA.FON", entries);
    directory.write("tulma.log", "Log of 01/02/26\r\n");
    TerminalRun run(directory.path());
    ASSERT_GT(run.child, 0);
    int status = kTimedOut;
    bool caught_drawing = false;
    run.terminal.answer_during([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The terminal stops taking output (Ctrl-S): the program soon waits in
      // a write, in the middle of its report.
      run.terminal.type("\x13");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      caught_drawing = running(run.child);
      kill(run.child, signal_number);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      run.terminal.type("\x11");
      status = wait_for_child(run.child, std::chrono::seconds(5));
    });
    ASSERT_TRUE(caught_drawing) << "the run ended before it was stopped";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
    EXPECT_TRUE(run.terminal.cursor_was_hidden());
    EXPECT_TRUE(run.terminal.cursor_visible());
    // Scroll region and attributes given back: the shell's text is in its own
    // colours and the whole screen scrolls.
    const std::string shell = "\x1b[25;1H$ end\n";
    ASSERT_EQ(::write(run.fd, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
    run.terminal.settle();
    EXPECT_EQ(run.terminal.row_text(24).substr(0, 5), U"$ end");
    EXPECT_TRUE(run.terminal.cell(24, 1).foreground.is_default);
    EXPECT_TRUE(run.terminal.cell(24, 1).background.is_default);
    const std::string history = read_file(directory.path() / "tulma.his");
    ASSERT_GE(history.size(), 2u);
    EXPECT_NE(history.find("Entry 0 "), std::string::npos);
    EXPECT_EQ(history.find("Entry 99999 "), std::string::npos);
    EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
  }
}

// A run long enough to be stopped in the middle of its report, and the
// history a run on it writes.
struct LongRun {
  RunDirectory directory;
  std::string history;  // from a run with standard output a file
};

void prepare_long_run(LongRun& run, int entries) {
  std::string lines;
  for (int entry = 0; entry < entries; ++entry) lines += "Entry " + std::to_string(entry) + "\r\n";
  run.directory.write("TULMA.FON", lines);
  run.directory.write("tulma.log", "Log of 01/02/26\r\n");
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(run.directory.path().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    execl(TULLOG_BINARY, "tullog", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(shell_status(wait_for_child(child, std::chrono::seconds(30))), 0);
  run.history = read_file(run.directory.path() / "tulma.his");
  fs::remove(run.directory.path() / "tulma.his");
}

constexpr std::string_view kStopOutput = "\x13";    // Ctrl-S
constexpr std::string_view kResumeOutput = "\x11";  // Ctrl-Q
// Entries enough that the emulator is still taking in the report when the
// terminal is stopped.
constexpr int kLongRunEntries = 30000;
constexpr auto kBeforeTheStop = std::chrono::milliseconds(300);
constexpr auto kStoppedFor = std::chrono::milliseconds(500);

// Stops the terminal's output once the run on it has drawn a while, and
// after a while stopped does `then` (which resumes it), answering the run's
// questions throughout; whether the run was still drawing when stopped.
template <typename Then>
bool stop_output_while_drawing(EmulatedTerminal& terminal, pid_t child, Then then) {
  bool caught_drawing = false;
  terminal.answer_during([&] {
    std::this_thread::sleep_for(kBeforeTheStop);
    terminal.type(kStopOutput);
    std::this_thread::sleep_for(kStoppedFor);
    caught_drawing = running(child);
    then();
  });
  return caught_drawing;
}

TEST(ProgramOnTerminal, AStoppedTerminalHoldsTheRunUntilResumedAndLosesNothing) {
  LongRun prepared;
  prepare_long_run(prepared, kLongRunEntries);
  ASSERT_NE(prepared.history, "");
  // What the terminal gets from a run left alone.
  EmulatedTerminal untouched(25, 80, true);
  const pid_t reference = start_program_on(untouched, prepared.directory.path());
  ASSERT_GT(reference, 0);
  int reference_status = kTimedOut;
  untouched.answer_during([&] { reference_status = wait_for_child(reference, std::chrono::seconds(60)); });
  ASSERT_EQ(shell_status(reference_status), 0);
  fs::remove(prepared.directory.path() / "tulma.his");
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "description that does not block" : "blocking description");
    EmulatedTerminal terminal(25, 80, true);
    const termios found = modes_of(terminal.program_fd());
    const pid_t child = start_program_on(terminal, prepared.directory.path(), {}, {}, non_blocking);
    ASSERT_GT(child, 0);
    const ChildGuard guard(child);
    int status = kTimedOut;
    const bool caught_drawing = stop_output_while_drawing(terminal, child, [&] {
      terminal.type(kResumeOutput);
      status = wait_for_child(child, std::chrono::seconds(60));
    });
    ASSERT_TRUE(caught_drawing) << "the run ended while the terminal was stopped";
    EXPECT_EQ(shell_status(status), 0);
    EXPECT_EQ(read_file(prepared.directory.path() / "tulma.his"), prepared.history);
    fs::remove(prepared.directory.path() / "tulma.his");
    EXPECT_TRUE(terminal.received() == untouched.received()) << "not every byte came through";
    int totals_row = 0;
    for (int row = 1; row <= 25; ++row) {
      if (terminal.row_text(row).find(U"TOTALS:") != std::u32string::npos) totals_row = row;
    }
    EXPECT_NE(totals_row, 0) << "the report has no totals";
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), found));
  }
}

struct StoppedSignalCase {
  const char* name;
  bool non_blocking;
  bool resumed;  // output resumed a moment after the signal; else only after the end
};

// A terminating signal while the terminal's output is stopped: the history
// gets its waiting lines, the terminal what it takes within about a second,
// and the run ends by the signal. Resumed in that time, the terminal is
// given back whole.
TEST(ProgramOnTerminal, ASignalWhileOutputIsStoppedEndsTheRunWithinSeconds) {
  LongRun prepared;
  prepare_long_run(prepared, kLongRunEntries);
  ASSERT_NE(prepared.history, "");
  for (const StoppedSignalCase& c : {StoppedSignalCase{"blocking, resumed", false, true},
                                     StoppedSignalCase{"blocking, left stopped", false, false},
                                     StoppedSignalCase{"non-blocking, resumed", true, true},
                                     StoppedSignalCase{"non-blocking, left stopped", true, false}}) {
    SCOPED_TRACE(c.name);
    EmulatedTerminal terminal(25, 80, true);
    const termios found = modes_of(terminal.program_fd());
    const pid_t child = start_program_on(terminal, prepared.directory.path(), {}, {}, c.non_blocking);
    ASSERT_GT(child, 0);
    const ChildGuard guard(child);
    int status = kTimedOut;
    const bool caught_drawing = stop_output_while_drawing(terminal, child, [&] {
      kill(child, SIGTERM);
      if (c.resumed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        terminal.type(kResumeOutput);
      }
      status = wait_for_child(child, std::chrono::seconds(5));
      if (!c.resumed) terminal.type(kResumeOutput);
    });
    ASSERT_TRUE(caught_drawing) << "the run ended before it was stopped";
    EXPECT_EQ(shell_status(status), 128 + SIGTERM);
    EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), found));
    const std::string history = read_file(prepared.directory.path() / "tulma.his");
    fs::remove(prepared.directory.path() / "tulma.his");
    EXPECT_NE(history.find("Entry 0 "), std::string::npos);
    EXPECT_LT(history.size(), prepared.history.size()) << "the run was not caught in the middle";
    EXPECT_EQ(prepared.history.substr(0, history.size()), history);
    if (c.resumed) {
      EXPECT_TRUE(terminal.cursor_visible());
      const std::string shell = "\x1b[25;1H$ end\n";
      ASSERT_EQ(::write(terminal.program_fd(), shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
      terminal.settle();
      EXPECT_EQ(terminal.row_text(24).substr(0, 5), U"$ end");
      EXPECT_TRUE(terminal.cell(24, 1).foreground.is_default);
      EXPECT_TRUE(terminal.cell(24, 1).background.is_default);
    }
  }
}

// More descriptors than a select set holds: every number below it is taken
// by an inherited descriptor, so that whatever the program opens (the
// terminal it asks, as standard input is not it) gets a high number.
constexpr int kFirstFreeDescriptor = 1100;

// In the child: standard input the null device, and the descriptors from 3
// to kFirstFreeDescriptor taken, the soft limit raised to allow them.
void take_low_descriptors() {
  const int null_input = ::open("/dev/null", O_RDONLY);
  if (null_input < 0 || dup2(null_input, 0) != 0) _exit(126);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  for (int fd = 3; fd < kFirstFreeDescriptor; ++fd) {
    if (fd != null_input && dup2(null_input, fd) != fd) _exit(126);
  }
}

// A run whose terminal is on a descriptor above the select limit, stopped
// (Ctrl-S) while it draws and then sent SIGTERM: its waits take the high
// number as any other, the run ends by the signal with whole lines in the
// history, and the terminal's modes are given back.
TEST(ProgramOnTerminal, DescriptorsAboveTheSelectLimitAreWaitedOnAsAnyOther) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(kFirstFreeDescriptor) + 8) {
    GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
  }
  LongRun prepared;
  prepare_long_run(prepared, kLongRunEntries);
  ASSERT_NE(prepared.history, "");
  EmulatedTerminal terminal(25, 80, true);
  const termios found = modes_of(terminal.program_fd());
  const pid_t child = start_program_on(terminal, prepared.directory.path(), {}, {}, false, take_low_descriptors);
  ASSERT_GT(child, 0);
  const ChildGuard guard(child);
  int status = kTimedOut;
  const bool caught_drawing = stop_output_while_drawing(terminal, child, [&] {
    kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    terminal.type(kResumeOutput);
    status = wait_for_child(child, std::chrono::seconds(5));
  });
  ASSERT_TRUE(caught_drawing) << "the run ended before it was stopped";
  EXPECT_EQ(shell_status(status), 128 + SIGTERM);
  EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), found));
  EXPECT_TRUE(terminal.cursor_visible());
  const std::string history = read_file(prepared.directory.path() / "tulma.his");
  EXPECT_NE(history.find("Entry 0 "), std::string::npos);
  EXPECT_EQ(prepared.history.substr(0, history.size()), history);
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
}

// Address-space limits from one that lets nothing start up to the first
// that lets the run end normally, on the terminal with standard input not
// it: every run the limit cuts short ends with status 1 and its report
// (numbered, or the start-up failure), nothing aborts, the history holds
// only whole lines, and the terminal is given back. A run the loader
// cannot start (127, or ended with nothing written) never reached the
// program.
TEST(ProgramOnTerminal, MemoryRunningOutEndsTheRunAsAFailureAndGivesTheTerminalBack) {
#if defined(TULLOG_NO_ADDRESS_LIMIT_RUNS)
  GTEST_SKIP() << "the program's address space is not its own to limit here";
#endif
  constexpr rlim_t kStep = 64 * 1024;
  constexpr rlim_t kFirstLimit = 1024 * 1024;
  constexpr rlim_t kLastLimit = 1024 * 1024 * 1024;
  constexpr int kLoaderFailed = 127;
  RunDirectory directory;
  directory.write("TULMA.FON", "Alpha BBS\r\nBeta Line\r\nGamma Node\r\n");
  std::string log = "Log of 01/02/26 at 10:00\r\n";
  const std::string call = std::string(39, ' ') + "Beta Line\r\n" + std::string(27, ' ') + "12\r\n";
  while (log.size() < 300 * 1024) log += call;
  directory.write("tulma.log", log);
  int failed_runs = 0;
  bool ended_normally = false;
  for (rlim_t limit = kFirstLimit; limit <= kLastLimit && !ended_normally; limit += kStep) {
    SCOPED_TRACE(std::to_string(limit / 1024) + " KiB");
    fs::remove(directory.path() / "tulma.his");
    EmulatedTerminal terminal(25, 80, true);
    const termios found = modes_of(terminal.program_fd());
    const pid_t child = start_program_on(terminal, directory.path(), {}, {}, false, [limit] {
      const int null_input = ::open("/dev/null", O_RDONLY);
      if (null_input < 0 || dup2(null_input, 0) != 0) _exit(126);
      const rlimit no_core{0, 0};
      const rlimit space{limit, limit};
      if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
    });
    ASSERT_GT(child, 0);
    const ChildGuard guard(child);
    int status = kTimedOut;
    terminal.answer_during([&] { status = wait_for_child(child, std::chrono::seconds(10)); });
    terminal.settle();
    const int shell = shell_status(status);
    // Too little to load the program at all: the loader's own failure or fault.
    if (shell == kLoaderFailed || terminal.received().empty()) continue;
    ASSERT_TRUE(shell == 0 || shell == 1) << "status " << shell << ": " << terminal.received();
    ended_normally = shell == 0;
    EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), found));
    EXPECT_TRUE(terminal.cursor_visible());
    const std::string history = read_file(directory.path() / "tulma.his");
    if (!history.empty()) {
      EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
    }
    if (shell == 1) {
      ++failed_runs;
      const std::string& received = terminal.received();
      const bool numbered = received.find("Out of string space in module TULLOG10") != std::string::npos ||
                            received.find("Out of memory in module TULLOG10") != std::string::npos;
      // The start-up failure: its message alone on its line.
      EXPECT_TRUE(numbered || received.find("\nOut of memory\r") != std::string::npos) << received;
      EXPECT_NE(received.find("tullog: "), std::string::npos) << received;
    }
  }
  EXPECT_TRUE(ended_normally) << "no limit let the run end";
  EXPECT_GT(failed_runs, 0) << "no limit cut a run short";
}

// The directory a run started in, replaced by another of the same name, or
// removed, while a stopped terminal holds the run after its pass over the
// log. Replaced, the run writes its whole history in the directory it started
// in, wherever that is now, and the other is left as it was made; removed,
// the history's lines go to the removed file and nothing is made anywhere.
// (A removed directory at each open is the in-process run's table.)
TEST(ProgramOnTerminal, ADirectoryReplacedOrRemovedDuringTheRunKeepsItsBytes) {
  constexpr int kEntries = kLongRunEntries;
  LongRun prepared;
  prepare_long_run(prepared, kEntries);
  ASSERT_NE(prepared.history, "");
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "replaced");
    const fs::path parent = prepared.directory.path() / (removed ? "removing" : "replacing");
    const fs::path started = parent / "run";
    const fs::path moved = parent / "moved";
    fs::create_directories(started);
    for (const char* name : {"TULMA.FON", "tulma.log"}) fs::copy_file(prepared.directory.path() / name, started / name);
    const std::string started_path = fs::canonical(started).string();
    EmulatedTerminal terminal(25, 80, true);
    const pid_t child = start_program_on(terminal, started);
    ASSERT_GT(child, 0);
    const ChildGuard guard(child);
    int status = kTimedOut;
    std::string history_when_stopped;
    const bool caught_drawing = stop_output_while_drawing(terminal, child, [&] {
      history_when_stopped = read_file(started / "tulma.his");
      if (removed) {
        fs::remove_all(started);
        terminal.type(kResumeOutput);
        status = wait_for_child(child, std::chrono::seconds(60));
        return;
      }
      fs::rename(started, moved);
      fs::create_directory(started);
      std::ofstream(started / "TULMA.FON", std::ios::binary) << "Other\r\n";
      std::ofstream(started / "tulma.his", std::ios::binary) << "other\r\n";
      terminal.type(kResumeOutput);
      status = wait_for_child(child, std::chrono::seconds(60));
    });
    ASSERT_TRUE(caught_drawing) << "the run ended while the terminal was stopped";
    // The history lines wait in a buffer of their own before they reach the
    // file: most are written after the directory moved.
    ASSERT_EQ(history_when_stopped.find("Entry " + std::to_string(kEntries - 100) + " "), std::string::npos)
        << "the run was stopped after most of its history was written";
    if (removed) {
      EXPECT_EQ(shell_status(status), 0);
      EXPECT_FALSE(fs::exists(started));
      EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 0);
    } else {
      EXPECT_EQ(shell_status(status), 0);
      EXPECT_EQ(read_file(moved / "tulma.his"), prepared.history);
      EXPECT_EQ(read_file(started / "tulma.his"), "other\r\n");
      EXPECT_EQ(read_file(started / "TULMA.FON"), "Other\r\n");
      EXPECT_FALSE(fs::exists(started / "tulma.log"));
    }
  }
}

// ---- Terminals of every size, NO_COLOR, the command line ----


// What the example writes to a redirected standard output, and to a fresh
// history file, run in a directory of its own.
std::pair<std::string, std::string> redirected_example_run() {
  RunDirectory directory;
  copy_example(directory);
  const fs::path output = directory.path() / "output";
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(directory.path().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    execl(TULLOG_BINARY, "tullog", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return {read_file(output), read_file(directory.path() / "tulma.his")};
}

// The terminal's output processing turns every LF into CR LF.
std::string as_the_terminal_passes_it(std::string_view bytes) {
  std::string passed;
  for (const char c : bytes) {
    if (c == '\n') passed += '\r';
    passed += c;
  }
  return passed;
}

// The text of rows `first` to `last` joined, as a line wrapped over them reads.
std::string rows_joined(const EmulatedTerminal& terminal, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    for (const char32_t glyph : terminal.row_text(row)) text += glyph < 128 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

struct Size {
  int rows;
  int columns;
};

TEST(ProgramOnTerminal, ATerminalTooNarrowForTheReportGetsItsPlainTextAndTheRunCompletes) {
  const auto [expected_output, expected_history] = redirected_example_run();
  ASSERT_NE(expected_history, "");
  for (const Size size : {Size{5, 20}, Size{10, 40}, Size{25, 49}, Size{25, 53}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    RunDirectory directory;
    copy_example(directory);
    EmulatedTerminal terminal(size.rows, size.columns, true);
    const int terminal_fd = terminal.program_fd();
    const termios found = modes_of(terminal_fd);
    EXPECT_EQ(run_to_end(terminal, directory.path()), 0);
    EXPECT_EQ(read_file(directory.path() / "tulma.his"), expected_history);
    // The cursor question at start, then the report's bytes as they go to a
    // file; the terminal wraps them.
    EXPECT_EQ(terminal.received(), "\x1b[6n" + as_the_terminal_passes_it(expected_output));
    EXPECT_FALSE(terminal.cursor_was_hidden());
    EXPECT_TRUE(same_modes(modes_of(terminal_fd), found));
    const std::string rule = "     =================================================";
    const std::string screen = rows_joined(terminal, 1, size.rows);
    EXPECT_NE(screen.find(rule.substr(0, std::min<std::size_t>(rule.size(), static_cast<std::size_t>(size.columns)))),
              std::string::npos)
        << screen;
  }
}

TEST(ProgramOnTerminal, ATerminalWithTooFewRowsForTheReportGetsItsPlainText) {
  const auto [expected_output, expected_history] = redirected_example_run();
  ASSERT_NE(expected_history, "");
  struct Case {
    Size size;
    bool plain;
  };
  for (const Case& c : {Case{{1, 40}, true}, Case{{1, 1}, true}, Case{{1, 80}, true}, Case{{2, 80}, true},
                        Case{{3, 80}, false}, Case{{3, 54}, false}}) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    RunDirectory directory;
    copy_example(directory);
    EmulatedTerminal terminal(c.size.rows, c.size.columns, true);
    const int terminal_fd = terminal.program_fd();
    const termios found = modes_of(terminal_fd);
    EXPECT_EQ(run_to_end(terminal, directory.path()), 0);
    EXPECT_EQ(read_file(directory.path() / "tulma.his"), expected_history);
    EXPECT_EQ(terminal.cursor_was_hidden(), !c.plain) << "drawn by the console";
    if (c.plain) {
      EXPECT_EQ(terminal.received(), "\x1b[6n" + as_the_terminal_passes_it(expected_output));
    }
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_TRUE(same_modes(modes_of(terminal_fd), found));
  }
}

// A dialing directory whose names hold control sequences: a window title
// (OSC), renditions and a hidden cursor (CSI), the 8-bit CSI, the screen
// cleared by one.
const std::string kHostileNames =
    "\x1b]2;PWNED\x07\r\n"
    "\x1b[?25l\x1b[31;1mRed\r\n"
    "\x9b" "2J\x1b" "c8-bit\r\n";

struct HostileCase {
  std::string name;
  Size size;
  bool utf8;
  Environment environment;
};

TEST(ProgramOnTerminal, ControlSequencesInNamesShowAsGlyphsInThePlainForm) {
  for (const HostileCase& c : {
           HostileCase{"40 columns", {25, 40}, true, {}},
           HostileCase{"2 rows", {2, 80}, true, {}},
           HostileCase{"TERM dumb", {25, 80}, true, {{"TERM", "dumb"}}},
           HostileCase{"TERM unset", {25, 80}, true, {{"TERM", std::nullopt}}},
           HostileCase{"40 columns of single bytes", {25, 40}, false, {{"LC_ALL", "C"}}},
           HostileCase{"TERM dumb, single bytes", {25, 80}, false, {{"TERM", "dumb"}, {"LC_ALL", "C"}}},
       }) {
    SCOPED_TRACE(c.name);
    RunDirectory directory;
    directory.write("TULMA.FON", kHostileNames);
    directory.write("tulma.log", "Log of 01/02/26\r\n");
    EmulatedTerminal terminal(c.size.rows, c.size.columns, c.utf8);
    EXPECT_EQ(run_to_end(terminal, directory.path(), {}, c.environment), 0);
    EXPECT_EQ(terminal.title(), "");
    EXPECT_FALSE(terminal.cursor_was_hidden());
    EXPECT_FALSE(terminal.used_alternate_screen());
    // Every byte a name holds is in the history as it stands.
    const std::string history = read_file(directory.path() / "tulma.his");
    for (const std::string_view name : {"\x1b]2;PWNED\x07", "\x1b[?25l\x1b[31;1mRed", "\x9b" "2J\x1b" "c8-bit"}) {
      EXPECT_NE(history.find(name), std::string::npos) << name;
    }
    std::u32string screen;
    for (int row = 1; row <= c.size.rows; ++row) {
      screen += terminal.row_text(row);
      for (int column = 1; column <= c.size.columns; ++column) {
        const EmulatedCell cell = terminal.cell(row, column);
        ASSERT_TRUE(cell.foreground.is_default && cell.background.is_default && !cell.bold)
            << "row " << row << ", column " << column;
      }
    }
    if (c.size.rows < 3) continue;  // the names have scrolled off
    EXPECT_NE(screen.find(U"{TULMA} Log Analyzer"), std::u32string::npos) << "not cleared";
    for (const std::u32string& shown :
         c.utf8 ? std::vector<std::u32string>{U"\u2190]2;PWNED", U"\u2190[?25l\u2190[31;1mRed",
                                               U"\u00a2" "2J\u2190" "c8-bit"}
                : std::vector<std::u32string>{U"?]2;PWNED", U"?[?25l?[31;1mRed", U"?2J?c8-bit"}) {
      EXPECT_NE(screen.find(shown), std::u32string::npos) << std::string(shown.begin(), shown.end());
    }
  }
}

// Names, a start date and a directory's name that carry control sequences:
// a window title and an icon name (OSC, ended by BEL and by ST), the
// alternate screen and a scroll region, a cursor report asked for (which
// the terminal answers on the input), a full reset, mouse reports through
// the 8-bit CSI.
const std::vector<std::string> kCarriedNames = {
    "\x1b]2;PWNED\x07",
    "\x1b[?1049h\x1b[3;5rAlt",
    "\x1b[6nAsk",
    "\x1b" "cReset",
    "\x9b?1000hMouse",
    "\x1b]1;ICON\x1b\\",
};
// Column 13, the third byte from its end, is the slash of a date line.
const std::string kCarriedDate = "\x1b]0;T/E\x07";
const std::string kCarryingDirectory = "d\x1b]2;PWNED\x07";

enum class Carried { report, document, error_line, history };

struct CarrierCase {
  std::string name;
  Size size;
  std::vector<std::string> arguments;
  Carried output;
  std::optional<ScriptFormat> format;  // for a document
  int status;                          // on a terminal; redirected the same, the history aside
  std::u32string shown;                // how the title's carrier reads on the screen; empty: not looked for
};

struct StreamsRun {
  int status = -1;
  std::string output;  // standard output, when redirected
  std::string error;   // standard error, when redirected
};

// Runs the program in `directory` with the terminal as its controlling
// terminal and standard input; standard output and standard error each on
// the terminal or, when `output` or `error` names one, on a file.
StreamsRun run_with_streams(EmulatedTerminal& terminal, const fs::path& directory,
                            const std::vector<std::string>& arguments, const fs::path& output, const fs::path& error) {
  std::vector<const char*> argv{"tullog"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int terminal_fd = terminal.program_fd();
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    setsid();
    ioctl(terminal_fd, TIOCSCTTY, 0);
    const int out = output.empty() ? terminal_fd : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = error.empty() ? terminal_fd : open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(terminal_fd, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("HOME", "/nonexistent-home", 1);
    execv(TULLOG_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  StreamsRun run;
  if (child <= 0) {
    ADD_FAILURE() << "cannot start the program";
    return run;
  }
  const ChildGuard guard(child);
  const int status = wait_for_exit(terminal, child);
  terminal.settle();
  if (status == kTimedOut) return run;
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!output.empty()) run.output = read_file(output);
  if (!error.empty()) run.error = read_file(error);
  return run;
}

// A terminal the run has handed no control sequence of its own bytes: the
// title, the icon name and every mode as they were, nothing answered but
// the one cursor report the console asks for.
void expect_untouched(const EmulatedTerminal& terminal) {
  EXPECT_EQ(terminal.title(), "");
  EXPECT_TRUE(terminal.modes_set().empty()) << "first mode set: " << terminal.modes_set().front();
  EXPECT_TRUE(terminal.cursor_visible());
  const std::string& answered = terminal.answered();
  const bool one_report = answered.empty() || (answered.starts_with("\x1b[") && answered.ends_with("R") &&
                                               answered.find('\x1b', 1) == std::string::npos);
  EXPECT_TRUE(one_report) << "answered on the input: " << answered;
  std::vector<std::string> carried = kCarriedNames;
  carried.push_back(kCarriedDate);
  for (const std::string& carrier : carried) {
    EXPECT_EQ(terminal.received().find(carrier), std::string::npos) << "passed as it stands: " << carrier;
  }
}

std::u32string screen_of(const EmulatedTerminal& terminal, int rows) {
  std::u32string screen;
  for (int row = 1; row <= rows; ++row) screen += terminal.row_text(row);
  return screen;
}

// Every output that could reach a terminal, on one and redirected: on the
// terminal the carriers are seen and do nothing; redirected, documents and
// files get every byte as it stands.
TEST(ProgramOnTerminal, NoOutputHandsATerminalAControlSequenceFromTheFiles) {
  std::string directory_text;
  for (const std::string& name : kCarriedNames) directory_text += name + "\r\n";
  ScriptReport report;
  for (const std::string& name : kCarriedNames) report.entries.push_back({name, {}});
  report.start_date = kCarriedDate;
  report.stop_date = stop_date();
  for (const CarrierCase& c : {
           CarrierCase{"the drawn report", {25, 80}, {}, Carried::report, {}, 0, U"\u2190]2;PWNED"},
           CarrierCase{"the report's plain form", {25, 40}, {}, Carried::report, {}, 0, U"\u2190]2;PWNED"},
           CarrierCase{"CSV", {25, 80}, {"-n", "--format=csv"}, Carried::document, ScriptFormat::csv, 0,
                       U"\\x1b]2;PWNED\\x07"},
           CarrierCase{"TSV", {25, 80}, {"-n", "--format=tsv"}, Carried::document, ScriptFormat::tsv, 0,
                       U"\\x1b]2;PWNED\\x07"},
           CarrierCase{"JSON", {25, 80}, {"-n", "--format=json"}, Carried::document, ScriptFormat::json, 0,
                       U"\\u001b]2;PWNED\\u0007"},
           CarrierCase{"a file not found in the directory named", {25, 80},
                       {"--format=csv", "-C", kCarryingDirectory}, Carried::error_line, {}, 1,
                       U"\\033]2;PWNED\\007"},
           CarrierCase{"a directory that cannot be entered", {25, 80}, {"-C", kCarryingDirectory + "x"},
                       Carried::error_line, {}, 2, U"\\033]2;PWNED\\007x"},
           CarrierCase{"the history", {25, 80}, {}, Carried::history, {}, 1, {}},
       }) {
    for (const bool on_terminal : {true, false}) {
      SCOPED_TRACE(c.name + (on_terminal ? ", on the terminal" : ", redirected"));
      RunDirectory directory;
      directory.write("TULMA.FON", directory_text);
      directory.write("tulma.log", "Log of " + kCarriedDate + "\r\n");
      fs::create_directory(directory.path() / kCarryingDirectory);
      EmulatedTerminal terminal(c.size.rows, c.size.columns, true);
      const fs::path output = directory.path() / "output";
      const fs::path error = directory.path() / "error";
      const bool history_on_terminal = c.output == Carried::history && on_terminal;
      if (history_on_terminal) fs::create_symlink(ttyname(terminal.program_fd()), directory.path() / "tulma.his");
      const bool redirected = !on_terminal || c.output == Carried::history;
      const StreamsRun run = run_with_streams(terminal, directory.path(), c.arguments, redirected ? output : fs::path{},
                                              on_terminal ? fs::path{} : error);
      EXPECT_EQ(run.status, c.output == Carried::history && !on_terminal ? 0 : c.status);

      std::string error_line;
      if (c.output == Carried::error_line) {
        const fs::path named = directory.path() / c.arguments.back();
        error_line = c.status == 2
                         ? "tullog: " + visible_text(c.arguments.back(), host_path_form()) + ": no such directory\n"
                         : "File not found in module TULLOG10 at address 1C4E:0101\ntullog: TULMA.FON: file not found in " +
                               visible_text(named.string(), host_path_form()) + "\n";
      }
      const std::string history =
          history_on_terminal || !fs::exists(directory.path() / "tulma.his") ? "" : read_file(directory.path() / "tulma.his");
      if (on_terminal) {
        expect_untouched(terminal);
        if (!c.shown.empty()) {
          EXPECT_NE(screen_of(terminal, c.size.rows).find(c.shown), std::u32string::npos) << terminal.received();
        }
        if (c.format) {
          EXPECT_EQ(terminal.received(),
                    as_the_terminal_passes_it(script_report_text(report, *c.format, ScriptTarget::terminal)));
        }
        if (c.output == Carried::error_line) {
          EXPECT_EQ(terminal.received(), as_the_terminal_passes_it(error_line));
        }
        if (history_on_terminal) {
          EXPECT_EQ(terminal.received(), "tullog: tulma.his: access refused\r\n");
          EXPECT_NE(run.output.find("\r\nPath/File access error in module TULLOG10"), std::string::npos) << run.output;
        }
        continue;
      }
      EXPECT_EQ(terminal.received(), "");
      if (c.format) {
        EXPECT_EQ(run.output, script_report_text(report, *c.format));
      }
      if (c.output == Carried::error_line) {
        EXPECT_EQ(run.error, error_line);
      }
      const std::string& kept = c.output == Carried::history ? history : run.output;
      if (c.output == Carried::report || c.output == Carried::history) {
        for (const std::string& carrier : report.entries | std::views::transform(&ScriptEntry::name)) {
          EXPECT_NE(kept.find(carrier), std::string::npos) << "not as it stands: " << carrier;
        }
        EXPECT_NE(kept.find(kCarriedDate), std::string::npos);
      }
    }
  }
}

TEST(ProgramOnTerminal, ATerminalWideEnoughForTheReportKeepsItInColour) {
  RunDirectory directory;
  copy_example(directory);
  EmulatedTerminal terminal(25, 54, true);
  EXPECT_EQ(run_to_end(terminal, directory.path()), 0);
  EXPECT_TRUE(terminal.cursor_was_hidden()) << "drawn by the console";
  int totals_row = 0;
  for (int row = 1; row <= 25; ++row) {
    if (terminal.row_text(row).starts_with(U"     TOTALS:")) totals_row = row;
  }
  ASSERT_NE(totals_row, 0) << terminal.received();
  EXPECT_EQ(terminal.row_text(totals_row), U"     TOTALS:                   965 Mins.      40 Calls");
  EXPECT_EQ(terminal.row_text(totals_row - 1), U"                             ===========    ==========");
  EXPECT_FALSE(terminal.cell(totals_row, 1).foreground.is_default);
}

// Totals past what their pictures hold: every digit stays on the screen,
// the words after a number moved right behind it.
TEST(ProgramOnTerminal, ANumberWiderThanItsPictureIsShownWhole) {
  RunDirectory directory;
  directory.write("TULMA.FON", lines({"Alpha"}));
  // 14207 calls of 99 minutes and one of 24: 1,406,517 minutes in 14208 calls.
  std::vector<std::string> log{"Log of 01/02/26"};
  for (int call = 0; call < 14208; ++call) {
    log.push_back(connect_line("Alpha"));
    log.push_back(minutes_line(call == 0 ? "24" : "99"));
  }
  directory.write("tulma.log", lines_of(log));
  EmulatedTerminal terminal(25, 80, true);
  EXPECT_EQ(run_to_end(terminal, directory.path(), {"-n"}), 0);
  int totals_row = 0;
  for (int row = 1; row <= 25; ++row) {
    if (terminal.row_text(row).starts_with(U"     TOTALS:")) totals_row = row;
  }
  ASSERT_GT(totals_row, 2) << terminal.received();
  const auto shown = [&](int row) {
    std::u32string text = terminal.row_text(row);
    text.erase(text.find_last_not_of(U' ') + 1);
    return text;
  };
  EXPECT_EQ(shown(totals_row), U"     TOTALS:                 %1406517Mins. 14208 Calls");
  EXPECT_EQ(shown(totals_row - 2), U"    Alpha                    %1406517 Mins. %14208 Calls");
}

struct ErrorCase {
  std::string name;
  Size size;
  int files;  // 0: none; 1: the dialing directory; 2: both input files and a directory as history
  std::string message;
};

TEST(ProgramOnTerminal, AnErrorReportAndThePromptAreShownWholeAtEveryWidth) {
  for (const ErrorCase& c : {
           ErrorCase{"20 columns, nothing drawn yet", {10, 20}, 0, "File not found"},
           ErrorCase{"40 columns, the plain report begun", {10, 40}, 1, "File not found"},
           ErrorCase{"54 columns, a report line as wide as the screen", {12, 54}, 1, "File not found"},
           ErrorCase{"56 columns, a report line wider than the colour screen", {25, 56}, 2,
                     "Path/File access error"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string report_start = c.message + " in module TULLOG10 at address ";
    RunDirectory directory;
    if (c.files >= 1) directory.write("TULMA.FON", "The Night Board\r\n");
    if (c.files >= 2) {
      directory.write("tulma.log", "Log of 01/02/26\r\n");
      fs::create_directory(directory.path() / "tulma.his");
    }
    EmulatedTerminal terminal(c.size.rows, c.size.columns, true);
    const int terminal_fd = terminal.program_fd();
    const pid_t child = start_program_on(terminal, directory.path());
    ASSERT_GT(child, 0);
    const ChildGuard guard(child);
    ASSERT_TRUE(feed_until(terminal, [&] { return terminal.received().find(kPrompt) != std::string::npos; }, 5000))
        << terminal.received();
    ASSERT_TRUE(feed_until(terminal, [&] { return (modes_of(terminal_fd).c_lflag & ICANON) == 0; }, 5000));
    terminal.settle();
    const std::string screen = rows_joined(terminal, 1, c.size.rows);
    // Both streams are the one terminal: the failure in plain words only
    // once the prompt is answered, and once.
    EXPECT_EQ(terminal.received().find("tullog:"), std::string::npos);
    terminal.type("k");
    const int status = wait_for_exit(terminal, child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    terminal.settle();
    const std::size_t words = terminal.received().find("tullog: ");
    ASSERT_NE(words, std::string::npos);
    EXPECT_EQ(terminal.received().find("tullog: ", words + 1), std::string::npos);

    const std::size_t report = screen.find(report_start);
    ASSERT_NE(report, std::string::npos) << screen;
    const std::size_t width = static_cast<std::size_t>(c.size.columns);
    ASSERT_EQ(report % width, 0u) << "the report starts a row";
    EXPECT_TRUE(std::all_of(screen.begin() + static_cast<std::ptrdiff_t>(report + report_start.size()),
                            screen.begin() + static_cast<std::ptrdiff_t>(report + report_start.size() + 9),
                            [](char ch) { return ch != ' '; }))
        << "the location is all there: " << screen;
    // After the report's rows, an empty row, then the prompt, then the cursor.
    const std::size_t report_rows = (report_start.size() + 9 + width - 1) / width;
    const std::size_t prompt = report + (report_rows + 1) * width;
    EXPECT_EQ(screen.substr(prompt, kPrompt.size()), kPrompt) << screen;
    const int prompt_rows = static_cast<int>((kPrompt.size() + width - 1) / width);
    // Below the prompt the words, which scroll the screen when they go past its end.
    const std::size_t words_end = terminal.received().find('\n', words);
    ASSERT_NE(words_end, std::string::npos);
    const int words_rows = static_cast<int>((words_end - words - 1 + width - 1) / width);
    EXPECT_EQ(terminal.cursor_row(),
              std::min(c.size.rows, static_cast<int>(prompt / width) + 1 + prompt_rows + words_rows));
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_TRUE(terminal.cursor_visible());
  }
}

TEST(ProgramOnTerminal, NoColorLeavesEveryCellInTheTerminalsOwnColoursAndTheLayoutAsItWas) {
  const auto screen_of = [](const Environment& environment, EmulatedTerminal& terminal) {
    RunDirectory directory;
    copy_example(directory);
    EXPECT_EQ(run_to_end(terminal, directory.path(), {}, environment), 0);
    return rows_joined(terminal, 1, 25);
  };
  EmulatedTerminal coloured(25, 80, true);
  const std::string coloured_screen = screen_of({{"NO_COLOR", ""}}, coloured);
  EXPECT_FALSE(coloured.cell(1, 6).foreground.is_default) << "an empty NO_COLOR asks for nothing";
  for (const std::string value : {"1", "0", "yes"}) {
    SCOPED_TRACE("NO_COLOR=" + value);
    EmulatedTerminal terminal(25, 80, true);
    EXPECT_EQ(screen_of({{"NO_COLOR", value}, {"COLORTERM", "truecolor"}}, terminal), coloured_screen);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const EmulatedCell cell = terminal.cell(row, column);
        ASSERT_TRUE(cell.foreground.is_default && cell.background.is_default && !cell.blink && !cell.bold)
            << "row " << row << ", column " << column;
      }
    }
    EXPECT_TRUE(terminal.cursor_was_hidden()) << "drawn by the console, not as plain text";
  }
}

TEST(ProgramOnTerminal, APasteAtThePromptIsTakenWholeAndNothingReachesTheShell) {
  RunDirectory directory;
  EmulatedTerminal terminal(25, 80, true);
  const int terminal_fd = terminal.program_fd();
  const pid_t child = start_program_on(terminal, directory.path());
  ASSERT_GT(child, 0);
  const ChildGuard guard(child);
  ASSERT_TRUE(feed_until(terminal, [&] { return terminal.received().find(kPrompt) != std::string::npos; }, 5000));
  ASSERT_TRUE(feed_until(terminal, [&] { return (modes_of(terminal_fd).c_lflag & ICANON) == 0; }, 5000));
  terminal.type("abc");
  const int status = wait_for_exit(terminal, child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(waiting_input(terminal_fd), "");
  terminal.settle();
  EXPECT_EQ(terminal.received().find("bc"), std::string::npos) << "nothing echoed";
}

struct ScriptRunCase {
  std::string name;
  std::vector<std::string> arguments;
  bool with_files;  // else the dialing directory is missing
  int status;
  std::string error_start;  // the start of what reaches the terminal; empty: nothing but the document
};

// A document for scripts on a terminal: nothing drawn, no prompt after a
// failure, the terminal's modes as found.
TEST(ProgramOnTerminal, ADocumentForScriptsDrawsNothingAndAsksForNoKey) {
  for (const ScriptRunCase& c : {
           ScriptRunCase{"csv", {"--format=csv"}, true, 0, ""},
           ScriptRunCase{"json without history", {"-n", "--format", "json"}, true, 0, ""},
           ScriptRunCase{"tsv, the dialing directory missing", {"--format=tsv"}, false, 1,
                         "File not found in module TULLOG10 at address 1C4E:0101\r\ntullog: TULMA.FON: "},
       }) {
    SCOPED_TRACE(c.name);
    RunDirectory directory;
    if (c.with_files) copy_example(directory);
    EmulatedTerminal terminal(25, 80, true);
    const int terminal_fd = terminal.program_fd();
    const termios found = modes_of(terminal_fd);
    EXPECT_EQ(run_to_end(terminal, directory.path(), c.arguments), c.status);
    const std::string& received = terminal.received();
    EXPECT_EQ(received.find('\x1b'), std::string::npos) << "no control sequence: " << received;
    EXPECT_EQ(received.find("Log Analyzer"), std::string::npos) << received;
    EXPECT_EQ(received.find(kPrompt), std::string::npos) << received;
    EXPECT_TRUE(received.starts_with(c.error_start)) << received;
    EXPECT_FALSE(terminal.cursor_was_hidden());
    EXPECT_TRUE(same_modes(modes_of(terminal_fd), found));
    const bool history_kept = c.with_files && c.arguments.front() != "-n";
    EXPECT_EQ(fs::exists(directory.path() / "tulma.his"), history_kept);
  }
}

// A log copied through a tool that ends lines with LF: the report as ever,
// then the warning once the terminal is given back.
TEST(ProgramOnTerminal, AnLfOnlyLogIsNamedBelowTheReportOnceTheTerminalIsGivenBack) {
  RunDirectory directory;
  copy_example(directory);
  std::string log = read_file(directory.path() / "tulma.log");
  std::erase(log, '\r');
  directory.write("tulma.log", log);
  EmulatedTerminal terminal(25, 80, true);
  EXPECT_EQ(run_to_end(terminal, directory.path()), 0);
  const std::string warning =
      "tullog: tulma.log: its lines end with LF only, so no call was counted; the terminal program ends them with CR LF\r\n";
  const std::string& received = terminal.received();
  EXPECT_TRUE(terminal.cursor_was_hidden()) << "the report was drawn";
  ASSERT_GE(received.size(), warning.size());
  EXPECT_EQ(received.substr(received.size() - warning.size()), warning) << received;
  EXPECT_EQ(received.find("tullog:"), received.size() - warning.size()) << "once, and last";
  EXPECT_TRUE(terminal.cursor_visible());
}

TEST(ProgramOnTerminal, TheOptionsWriteTheirTextAndLeaveTheTerminalAlone) {
  for (const std::string option : {"--version", "-V", "--help", "-h", "bad"}) {
    SCOPED_TRACE(option);
    RunDirectory directory;
    EmulatedTerminal terminal(25, 80, true);
    const int terminal_fd = terminal.program_fd();
    const termios found = modes_of(terminal_fd);
    EXPECT_EQ(run_to_end(terminal, directory.path(), {option}), option == "bad" ? 2 : 0);
    EXPECT_EQ(terminal.received().find('\x1b'), std::string::npos) << "no control sequence";
    if (option == "--version" || option == "-V") {
      EXPECT_EQ(terminal.received(), std::string("tullog ") + TULLOG_VERSION +
                                         "\r\nCopyright (c) 2026 the tullog developers\r\n"
                                         "Licensed under the MIT License.\r\n");
    }
    EXPECT_TRUE(same_modes(modes_of(terminal_fd), found));
    EXPECT_TRUE(fs::is_empty(directory.path()));
  }
}

// The history read back on an 80-column terminal: plain lines that fit,
// the names of its entries shown without a byte the terminal acts upon.
TEST(ProgramOnTerminal, TheHistoryTableFitsEightyColumnsAndNoNameActsOnTheTerminal) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "single bytes");
    RunDirectory directory;
    directory.write("TULMA.FON", kHostileNames + "Exactly twenty-four char\r\n\x9a" "ber\r\n");
    std::string log = "Log of 01/02/26\r\n";
    for (int run = 0; run < 3; ++run) {
      // Each run adds calls of thousands of minutes to every entry.
      for (const std::string name : {"\x1b]2;PWNED\x07", "Exactly twenty-four char", "\x9a" "ber"}) {
        for (int call = 0; call < 40 * (run + 1); ++call) {
          std::string connect = "CONNECT 2400  06/11/24  21:04:17";
          connect.resize(39, ' ');
          connect += name;
          std::string minutes = "10:09:40  Hung up, on line";
          minutes.resize(27, ' ');
          log += connect + "\r\n" + minutes + "99 minutes\r\n";
        }
      }
      directory.write("tulma.log", log);
      EmulatedTerminal scratch(25, 80, true);
      ASSERT_EQ(run_to_end(scratch, directory.path()), 0);
    }
    const std::string history = read_file(directory.path() / "tulma.his");
    EmulatedTerminal terminal(25, 80, utf8);
    const Environment environment = utf8 ? Environment{} : Environment{{"LC_ALL", "C"}};
    EXPECT_EQ(run_to_end(terminal, directory.path(), {"-H"}, environment), 0);
    EXPECT_EQ(read_file(directory.path() / "tulma.his"), history);
    EXPECT_EQ(terminal.title(), "");
    EXPECT_FALSE(terminal.cursor_was_hidden());
    EXPECT_FALSE(terminal.used_alternate_screen());
    // Lines of text alone, each within the width.
    std::size_t width = 0;
    for (const char byte : terminal.received()) {
      const auto code = static_cast<unsigned char>(byte);
      if (byte == '\n') {
        EXPECT_LE(width, 80u);
        width = 0;
      } else if (byte != '\r') {
        ASSERT_TRUE(code >= 0x20 && code != 0x7f) << static_cast<int>(code);
        if (!utf8) {
          ASSERT_LT(code, 0x80);
        }
        if ((code & 0xC0) != 0x80) ++width;
      }
    }
    std::u32string screen;
    for (int row = 1; row <= 25; ++row) screen += terminal.row_text(row) + U"\n";
    for (const std::u32string& shown :
         {std::u32string(U"Run  Start     Stop      Entries"), std::u32string(U"\n  3  01/02/26  "),
          std::u32string(U"\nChanged in run 3 ("), std::u32string(U"\n\\033]2;PWNED\\007 "),
          std::u32string(U"\nExactly twenty-four char   ")}) {
      EXPECT_NE(screen.find(shown), std::u32string::npos) << std::string(shown.begin(), shown.end());
    }
    EXPECT_NE(screen.find(utf8 ? U"\n\u00dcber " : U"\n\\232ber "), std::u32string::npos);
  }
}

}  // namespace

}  // namespace tullog
