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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_wait.h"
#include "support/emulated_terminal.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/terminal_modes.h"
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
// `non_blocking`: on a description of that terminal that does not block.
pid_t start_program_on(EmulatedTerminal& terminal, const fs::path& directory,
                       const std::vector<std::string>& arguments = {}, const Environment& environment = {},
                       bool non_blocking = false) {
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
      "tullog: tulma.log: lines end with LF only; this log's lines end with CR, so no line was read as a call\r\n";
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
