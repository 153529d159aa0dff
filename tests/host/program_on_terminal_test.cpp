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
#include <string>
#include <thread>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/emulated_terminal.h"
#include "host/terminal_modes.h"
#include "support/child_wait.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrompt = "Hit any key to return to system";

// A directory of its own for one run, removed afterwards.
class RunDirectory {
 public:
  RunDirectory() {
    char name[] = "/tmp/tullog-terminal-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~RunDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_history(const fs::path& directory) {
  std::ifstream in(directory / "tulma.his", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the program in a session of its own whose terminal is the emulator's.
pid_t start_program_on(EmulatedTerminal& terminal, const fs::path& directory) {
  const int terminal_fd = terminal.program_fd();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(terminal_fd, TIOCSCTTY, 0);
    dup2(terminal_fd, 0);
    dup2(terminal_fd, 1);
    dup2(terminal_fd, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    execl(TULLOG_BINARY, "tullog", static_cast<char*>(nullptr));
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

struct PromptCase {
  std::string name;
  bool with_directory;  // else the dialing directory is missing
  std::string first_line;  // the report's line
};

TEST(ProgramOnTerminal, OnlyAKeyAfterThePromptEndsAFailedRunAndTheTerminalIsGivenBack) {
  for (const PromptCase& c : {
           PromptCase{"dialing directory missing", false, "File not found"},
           PromptCase{"call log missing after the screen was drawn", true, "File not found"},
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

    // The report's line, the empty line, the prompt; the cursor below them.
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
    EXPECT_EQ(run.terminal.cursor_row(), report_row + 3);
    EXPECT_EQ(run.terminal.cursor_column(), 1);

    // Given back: modes as found, cursor shown, no key left for the shell,
    // and the shell's text in its own colours with the whole screen scrolling.
    EXPECT_TRUE(same_modes(modes_of(run.fd), run.found));
    EXPECT_EQ(run.terminal.cursor_was_hidden(), c.with_directory) << "the screen was drawn on";
    EXPECT_TRUE(run.terminal.cursor_visible());
    EXPECT_EQ(waiting_input(run.fd), "");
    const std::string shell = "$ \x1b[25;1Hend\n";
    ASSERT_EQ(::write(run.fd, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
    run.terminal.settle();
    const EmulatedCell shell_cell = run.terminal.cell(report_row + 2, 1);  // scrolled up one row
    EXPECT_EQ(shell_cell.glyph, U'$');
    EXPECT_TRUE(shell_cell.foreground.is_default);
    EXPECT_TRUE(shell_cell.background.is_default);
    EXPECT_EQ(run.terminal.row_text(24).substr(0, 3), U"end");
  }
}

TEST(ProgramOnTerminal, ANormalRunDrawsItsReportWithoutAPromptAndGivesTheTerminalBack) {
  RunDirectory directory;
  for (const char* name : {"TULMA.FON", "tulma.log"}) {
    std::ifstream example(fs::path(TULLOG_EXAMPLES) / name, std::ios::binary);
    directory.write(name, std::string(std::istreambuf_iterator<char>(example), {}));
  }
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
    const std::string history = read_history(directory.path());
    ASSERT_GE(history.size(), 2u);
    EXPECT_NE(history.find("Entry 0 "), std::string::npos);
    EXPECT_EQ(history.find("Entry 99999 "), std::string::npos);
    EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
  }
}

}  // namespace
