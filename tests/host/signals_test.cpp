// The process's own terminal: open_terminal_display and the signals, each in
// a child process that runs in a session on a pseudo-terminal. A child that
// waits for a signal does what the run does with one: it notices the
// recorded signal, gives the display back and ends by that signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/file_system.h"
#include "host/keyboard.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "support/child_wait.h"
#include "support/emulated_terminal.h"
#include "support/scratch_directory.h"
#include "support/terminal_modes.h"

namespace tullog {

namespace {

struct Session {
  bool controlling_terminal = true;  // the pseudo-terminal is the child's /dev/tty
  bool input_from_terminal = true;   // else standard input is /dev/null
  const char* locale = "C.UTF-8";
  const char* colour_term = nullptr;
};

// What the child tells the test over its pipe once it has drawn.
struct ChildReport {
  DisplayStart start;
  bool opened = false;
};

// Runs `draw` in a child whose standard output is the terminal, and returns
// once it has reported; the child then does `then` and waits to be
// signalled, or ends when `draw` returns false. Once signalled it gives the
// display back with the cursor at row 5, column 9.
pid_t start_child(EmulatedTerminal& terminal, const Session& session,
                  const std::function<bool(Display&)>& draw, ChildReport& report,
                  const std::function<void()>& then = [] {}) {
  int report_pipe[2];
  if (pipe(report_pipe) != 0) return -1;
  const int terminal_fd = terminal.program_fd();
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    ::close(report_pipe[0]);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setsid();
    if (session.controlling_terminal) ioctl(terminal_fd, TIOCSCTTY, 0);
    const int input = session.input_from_terminal ? terminal_fd : ::open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(terminal_fd, 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", session.locale, 1);
    if (session.colour_term != nullptr) {
      setenv("COLORTERM", session.colour_term, 1);
    } else {
      unsetenv("COLORTERM");
    }
    handle_signals();
    ChildReport told;
    std::unique_ptr<Display> display = open_terminal_display();
    told.opened = display != nullptr;
    bool wait_for_signal = false;
    if (display) {
      told.start = display->start();
      wait_for_signal = draw(*display);
    }
    if (::write(report_pipe[1], &told, sizeof told) != sizeof told) _exit(3);
    if (!wait_for_signal) _exit(0);
    then();
    while (recorded_signal() == 0) usleep(1000);
    display->give_back(5, 9);
    end_by_signal(recorded_signal());
  }
  ::close(report_pipe[1]);
  terminal.answer_during([&] {
    if (::read(report_pipe[0], &report, sizeof report) != sizeof report) report.opened = false;
  });
  ::close(report_pipe[0]);
  return child;
}

int wait_for_end(pid_t child) { return wait_for_child(child, std::chrono::seconds(10)); }

void draw_report_line(Display& display) {
  display.claim();
  display.clear(7);
  const ConsoleCell cells[] = {{'T', 3}, {'o', 3}, {'t', 3}, {26, 12}, {130, 0x8c}};
  display.show_cells(5, 1, cells, 5);
  display.move_cursor(5, 9);
}

class TerminatingSignal : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, ::testing::Values(SIGTERM, SIGHUP, SIGABRT),
                         [](const auto& signal) {
                           return signal.param == SIGTERM ? "Sigterm" : signal.param == SIGHUP ? "Sighup" : "Sigabrt";
                         });

TEST_P(TerminatingSignal, GivesTheTerminalBackAndEndsByTheSameSignal) {
  EmulatedTerminal terminal(25, 80, true);
  const termios before = modes_of(terminal.program_fd());
  ChildReport report;
  const pid_t child = start_child(
      terminal, Session{},
      [](Display& display) {
        draw_report_line(display);
        // The interrupt, quit and suspend keys, a broken pipe and the file
        // size limit change nothing.
        for (const int ignored : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ}) raise(ignored);
        return true;
      },
      report);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(report.opened);
  terminal.settle();
  EXPECT_FALSE(terminal.cursor_visible());
  EXPECT_EQ(modes_of(terminal.program_fd()).c_lflag & ECHO, 0u);

  kill(child, GetParam());
  const int status = wait_for_end(child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());

  terminal.settle();
  EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), before));
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), 5);
  EXPECT_EQ(terminal.cursor_column(), 9);
  EXPECT_EQ(terminal.row_text(5).substr(0, 5), U"Tot\u2192\u00e9");
  // The shell's text after it: default colours, and the whole screen scrolls.
  const std::string shell = "$ \x1b[25;1Hend\n";
  ASSERT_EQ(::write(terminal.program_fd(), shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  terminal.settle();
  EXPECT_EQ(terminal.cell(4, 9).glyph, U'$');
  EXPECT_TRUE(terminal.cell(4, 9).foreground.is_default);
  EXPECT_TRUE(terminal.cell(4, 9).background.is_default);
  EXPECT_EQ(terminal.row_text(24).substr(0, 3), U"end");
  EXPECT_EQ(terminal.row_text(4).substr(0, 3), U"Tot");
}

TEST(TerminatingSignalInTheKeyPrompt, GivesBackTheModesFoundAtTheStart) {
  // The prompt also follows a failure found before anything was drawn.
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "after drawing" : "nothing drawn");
    EmulatedTerminal terminal(25, 80, true);
    const termios before = modes_of(terminal.program_fd());
    ChildReport report;
    const pid_t child = start_child(
        terminal, Session{},
        [drawn](Display& display) {
          if (drawn) draw_report_line(display);
          return true;
        },
        report, [] { wait_for_key(); });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(report.opened);
    for (int i = 0; i < 500 && (modes_of(terminal.program_fd()).c_lflag & ICANON) != 0; ++i) usleep(10'000);
    ASSERT_EQ(modes_of(terminal.program_fd()).c_lflag & ICANON, 0u) << "the prompt never read raw";
    kill(child, SIGTERM);
    const int status = wait_for_end(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    terminal.settle();
    EXPECT_TRUE(same_modes(modes_of(terminal.program_fd()), before));
    EXPECT_TRUE(terminal.cursor_visible());
  }
}

struct AskingCase {
  std::string name;
  Session session;
  bool asks;
};

TEST(OpenTerminalDisplay, AsksTheCursorOnlyWhereTheAnswerCanBeReadBack) {
  for (const AskingCase& c : {
           AskingCase{"standard input is the terminal", Session{true, true}, true},
           AskingCase{"standard input redirected", Session{true, false}, true},
           AskingCase{"no controlling terminal", Session{false, false}, false},
       }) {
    SCOPED_TRACE(c.name);
    EmulatedTerminal terminal(30, 90, true);
    terminal.draw_directly("\x1b[6;3H");
    ChildReport report;
    const pid_t child = start_child(terminal, c.session, [](Display&) { return false; }, report);
    ASSERT_GT(child, 0);
    const int status = wait_for_end(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(report.opened);
    terminal.settle();
    EXPECT_EQ(report.start.width, 90);
    EXPECT_EQ(report.start.height, 30);
    EXPECT_EQ(terminal.received().find("\x1b[6n") != std::string::npos, c.asks);
    EXPECT_EQ(report.start.cursor_row, c.asks ? 6 : 30);
    EXPECT_EQ(report.start.cursor_column, c.asks ? 3 : 1);
    // No byte of the answer is left for the shell.
    EXPECT_EQ(waiting_input(terminal.program_fd()), "");
  }
}

struct LocaleCase {
  const char* locale;
  const char* colour_term;
  char32_t arrow;  // how code 26 shows
  bool rgb;
};

TEST(OpenTerminalDisplay, TakesGlyphsFromTheLocaleAndColoursFromColorterm) {
  for (const LocaleCase& c : {
           LocaleCase{"C.UTF-8", "truecolor", U'\u2192', true},
           LocaleCase{"C.UTF-8", "24bit", U'\u2192', true},
           LocaleCase{"C.UTF-8", nullptr, U'\u2192', false},
           LocaleCase{"C", "truecolor", U'?', true},
           LocaleCase{"POSIX", "256", U'?', false},
       }) {
    SCOPED_TRACE(std::string(c.locale) + " " + (c.colour_term ? c.colour_term : "-"));
    EmulatedTerminal terminal(25, 80, true);
    Session session;
    session.locale = c.locale;
    session.colour_term = c.colour_term;
    ChildReport report;
    const pid_t child = start_child(
        terminal, session,
        [](Display& display) {
          draw_report_line(display);
          display.give_back(6, 1);
          return false;
        },
        report);
    ASSERT_GT(child, 0);
    wait_for_end(child);
    terminal.settle();
    const EmulatedCell arrow = terminal.cell(5, 4);
    EXPECT_EQ(arrow.glyph, c.arrow);
    EXPECT_EQ(!arrow.foreground.indexed, c.rgb);
    EXPECT_FALSE(arrow.foreground.is_default);
  }
}

TEST(OpenTerminalDisplay, NoneWithoutATerminalOrWithADumbOne) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], 1);
    setenv("TERM", "xterm", 1);
    _exit(open_terminal_display() == nullptr ? 0 : 1);
  }
  EXPECT_EQ(WEXITSTATUS(wait_for_end(child)), 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    EmulatedTerminal terminal(25, 80, true);
    const int terminal_fd = terminal.program_fd();
    const pid_t dumb = fork();
    if (dumb == 0) {
      dup2(terminal_fd, 1);
      if (term != nullptr) {
        setenv("TERM", term, 1);
      } else {
        unsetenv("TERM");
      }
      _exit(open_terminal_display() == nullptr ? 0 : 1);
    }
    EXPECT_EQ(WEXITSTATUS(wait_for_end(dumb)), 0) << (term ? term : "unset");
  }
}

// The signals whose default action ends a process and that a user or the
// system sends, as the host documents them; the faults, SIGKILL and SIGSTOP
// are not among them.
std::set<int> reference_signal_set() {
  std::set<int> expected{SIGTERM, SIGHUP, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
#if defined(__linux__)
  expected.insert({SIGPOLL, SIGPWR, SIGSTKFLT});
#endif
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) expected.insert(number);
  return expected;
}

TEST(TerminatingSignals, AreTheSignalsThatEndAProcessByDefault) {
  const std::span<const int> taken = terminating_signals();
  const std::set<int> distinct(taken.begin(), taken.end());
  EXPECT_EQ(distinct.size(), taken.size()) << "a signal listed twice";
  EXPECT_EQ(distinct, reference_signal_set());
  for (const int excluded : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                             SIGKILL, SIGSTOP, SIGCHLD, SIGWINCH}) {
    EXPECT_EQ(distinct.count(excluded), 0u) << excluded;
  }
}

// The child may not have reached its read yet; a signal before it is
// recorded all the same, and the read then waits: sent again until the
// child ends. Its wait status, or kTimedOut with the test failed.
int send_until_ended(pid_t child, const std::function<void()>& send) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    send();
    usleep(2000);
    int found = 0;
    if (waitpid(child, &found, WNOHANG) == child) return found;
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ADD_FAILURE() << "child " << child << " never ended";
  return kTimedOut;
}

// Forks a child that calls `prepare`, takes the signals over, calls `check`
// (an exit status other than 0 ends it there), then blocks in a read that
// only a signal ends; `send` is called until the child has ended. Gives the
// child's shell status: 0 when the read ended by EINTR and the signal was
// recorded.
int status_of_blocked_child(int signal_number, const std::function<void()>& prepare,
                            const std::function<int()>& check, const std::function<void(pid_t)>& send) {
  int ready[2];
  int never[2];
  if (pipe(ready) != 0 || pipe(never) != 0) {
    ADD_FAILURE() << "no pipe";
    return kTimedOut;
  }
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    prepare();
    handle_signals();
    if (const int failed = check(); failed != 0) _exit(failed);
    if (::write(ready[1], "r", 1) != 1) _exit(12);
    char byte = 0;
    // Nothing is ever written: only the signal ends this read.
    const ssize_t got = ::read(never[0], &byte, 1);
    if (got != -1 || errno != EINTR) _exit(13);
    _exit(recorded_signal() == signal_number ? 0 : 14);
  }
  ::close(ready[1]);
  char byte = 0;
  int status = kTimedOut;
  if (::read(ready[0], &byte, 1) == 1) {
    status = shell_status(send_until_ended(child, [&] { send(child); }));
  } else {
    waitpid(child, &status, 0);
    status = shell_status(status);
  }
  ::close(ready[0]);
  ::close(never[0]);
  ::close(never[1]);
  return status;
}

// In a child that has taken the signals over: the signal is only recorded,
// the child goes on, and a wait that blocks returns instead of going on.
TEST(TerminatingSignals, EachIsRecordedAndEndsABlockingWait) {
  for (const int signal_number : reference_signal_set()) {
    SCOPED_TRACE(signal_number);
    const auto handled_without_restart = [signal_number] {
      struct sigaction found {};
      sigaction(signal_number, nullptr, &found);
      if (found.sa_handler == SIG_DFL || found.sa_handler == SIG_IGN) return 10;
      if ((found.sa_flags & SA_RESTART) != 0) return 11;
      return 0;
    };
    EXPECT_EQ(status_of_blocked_child(
                  signal_number, [] {}, handled_without_restart, [&](pid_t child) { kill(child, signal_number); }),
              0);
  }
}

TEST(TerminatingSignals, EndBySignalEndsByThatSignal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGUSR1, SIGXCPU}) {
    const pid_t child = fork();
    if (child == 0) {
      handle_signals();
      end_by_signal(signal_number);
    }
    const int status = wait_for_child(child, std::chrono::seconds(5));
    EXPECT_EQ(shell_status(status), 128 + signal_number);
    EXPECT_FALSE(WCOREDUMP(status)) << signal_number;
  }
}

TEST(TerminatingSignals, ASignalBeforeTheKeyWaitEndsItAtOnce) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);  // a keyboard on which no key comes
  const pid_t child = fork();
  if (child == 0) {
    dup2(keys[0], 0);
    handle_signals();
    raise(SIGHUP);
    wait_for_key();
    _exit(recorded_signal() == SIGHUP ? 0 : 1);
  }
  EXPECT_EQ(shell_status(wait_for_child(child, std::chrono::seconds(5))), 0);
  ::close(keys[0]);
  ::close(keys[1]);
}

// A helper thread started with the signals held never takes one, so every
// terminating signal reaches the thread whose calls it is to interrupt; the
// caller's own mask is as it was.
TEST(TerminatingSignals, AThreadStartedWithThemHeldNeverTakesOne) {
  const auto blocked = [] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> numbers;
    for (const int signal_number : terminating_signals()) {
      if (sigismember(&mask, signal_number) == 1) numbers.push_back(signal_number);
    }
    return numbers;
  };
  const std::vector<int> all(terminating_signals().begin(), terminating_signals().end());
  ASSERT_FALSE(all.empty());
  const std::vector<int> before = blocked();
  std::vector<int> in_thread;
  std::thread helper;
  with_signals_held([&] { helper = std::thread([&] { in_thread = blocked(); }); });
  helper.join();
  EXPECT_EQ(in_thread, all);
  EXPECT_EQ(blocked(), before);
}

// ---- Fault signals, and signals ignored from the start ----

// The signals the system raises for a fault, which a process may send too.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

enum class Sender { kill, sigqueue, thread_kill };

struct SenderCase {
  const char* name;
  Sender sender;
};

void send_signal(pid_t child, int signal_number, Sender sender) {
  switch (sender) {
    case Sender::kill:
      kill(child, signal_number);
      break;
    case Sender::sigqueue:
      sigqueue(child, signal_number, sigval{7});
      break;
    case Sender::thread_kill:
#ifdef SYS_tgkill
      syscall(SYS_tgkill, child, child, signal_number);
#else
      kill(child, signal_number);
#endif
      break;
  }
}

// Sent by another process, a fault signal is a terminating signal like any
// other: recorded, and a blocking wait ends.
TEST(FaultSignals, SentByAProcessAreRecordedAndEndABlockingWait) {
  for (const int signal_number : kFaultSignals) {
    for (const SenderCase& c : {SenderCase{"kill", Sender::kill}, SenderCase{"sigqueue", Sender::sigqueue},
                                SenderCase{"to the thread", Sender::thread_kill}}) {
      SCOPED_TRACE(std::to_string(signal_number) + " by " + c.name);
      const auto no_core_image = [] {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
      };
      EXPECT_EQ(status_of_blocked_child(
                    signal_number, no_core_image, [] { return 0; },
                    [&](pid_t child) { send_signal(child, signal_number, c.sender); }),
                0);
    }
  }
}

// Whether a process that a signal ends with a core image gets one written
// here: not when the limit is nothing or the system pipes the image away.
bool core_images_written() {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0) return false;
  std::FILE* pattern = std::fopen("/proc/sys/kernel/core_pattern", "r");
  if (pattern == nullptr) return true;
  const int first = std::fgetc(pattern);
  std::fclose(pattern);
  return first != '|';
}

// A page that cannot be touched: touching it is a fault with SIGSEGV.
void touch_a_page_without_access() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(20);
  static_cast<void>(*static_cast<volatile char*>(page));
}

// A page of a file past its end: touching it is a fault with SIGBUS.
void touch_past_a_files_end() {
  const int fd = ::open("empty", O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) _exit(21);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) _exit(22);
  static_cast<void>(*static_cast<volatile char*>(page));
}

struct FaultCase {
  const char* name;
  void (*fault)();
  int signal_number;
  bool on_helper_thread;  // a thread started with the signals held
};

// A fault of the program's own is not taken for a signal sent: its default
// action ends the process by it, with a core image where the system writes one.
TEST(FaultSignals, AFaultOfTheProgramsOwnKeepsItsDefaultActionAndCoreImage) {
  const bool images = core_images_written();
  for (const FaultCase& c : {FaultCase{"page without access", touch_a_page_without_access, SIGSEGV, false},
                             FaultCase{"page past a file's end", touch_past_a_files_end, SIGBUS, false},
                             FaultCase{"page without access, helper thread", touch_a_page_without_access, SIGSEGV, true},
                             FaultCase{"page past a file's end, helper thread", touch_past_a_files_end, SIGBUS, true}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch("tullog-fault");
    ASSERT_FALSE(scratch.path().empty());
    const pid_t child = fork();
    if (child == 0) {
      take_default_signal_actions();
      if (chdir(scratch.path().c_str()) != 0) _exit(23);
      rlimit limit{};
      getrlimit(RLIMIT_CORE, &limit);
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_CORE, &limit);
      handle_signals();
      if (c.on_helper_thread) {
        std::thread helper;
        with_signals_held([&] { helper = std::thread(c.fault); });
        helper.join();
      } else {
        c.fault();
      }
      _exit(0);
    }
    const int status = wait_for_child(child, std::chrono::seconds(30));
    ASSERT_TRUE(status != kTimedOut && WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    if (images) {
      EXPECT_TRUE(WCOREDUMP(status)) << "no core image";
    }
  }
}

struct IgnoredCase {
  int signal_number;
  Sender sender;
};

// Ignored by whoever started the program (nohup, a background job of a
// shell without job control), a signal stays ignored; the others are still
// taken over.
TEST(SignalsIgnoredAtStart, StayIgnored) {
  for (const IgnoredCase& c : {IgnoredCase{SIGHUP, Sender::kill}, IgnoredCase{SIGTERM, Sender::kill},
                               IgnoredCase{SIGUSR1, Sender::sigqueue}, IgnoredCase{SIGSEGV, Sender::kill},
                               IgnoredCase{SIGINT, Sender::kill}, IgnoredCase{SIGQUIT, Sender::kill}}) {
    SCOPED_TRACE(c.signal_number);
    const pid_t child = fork();
    if (child == 0) {
      take_default_signal_actions();
      std::signal(c.signal_number, SIG_IGN);
      handle_signals();
      struct sigaction found {};
      sigaction(c.signal_number, nullptr, &found);
      if ((found.sa_flags & SA_SIGINFO) != 0 || found.sa_handler != SIG_IGN) _exit(10);
      send_signal(getpid(), c.signal_number, c.sender);
      if (recorded_signal() != 0) _exit(11);
      const int other = c.signal_number == SIGALRM ? SIGUSR2 : SIGALRM;
      sigaction(other, nullptr, &found);
      if (found.sa_handler == SIG_DFL || found.sa_handler == SIG_IGN) _exit(12);
      _exit(0);
    }
    EXPECT_EQ(shell_status(wait_for_child(child, std::chrono::seconds(5))), 0);
  }
}


// The file calls a run blocks in, interrupted by a signal: taken up again
// while no terminating signal has come, given up with EINTR once one has,
// so that the run notices it. A timer's ticks interrupt the call; the
// third lets it end, with a byte to read or room to write.
enum class Transfer { read, write };

struct InterruptedCase {
  const char* name;
  Transfer transfer;
  bool recorded;  // the ticks are a signal the run records
};

constexpr int kReleasingTick = 3;
constexpr suseconds_t kTickMicroseconds = 10'000;
constexpr std::string_view kPayload = "payload";

volatile std::sig_atomic_t ticks = 0;
int release_fd = -1;
Transfer release_for = Transfer::read;

extern "C" void on_tick(int) {
  ticks = ticks + 1;
  if (ticks != kReleasingTick) return;
  static char drained[1 << 16];
  const ssize_t moved = release_for == Transfer::read ? ::write(release_fd, "x", 1)
                                                      : ::read(release_fd, drained, sizeof drained);
  static_cast<void>(moved);
}

// In a child: 0 when the call ended as `c` has it, else what went wrong.
int interrupted_transfer(const InterruptedCase& c) {
  int ends[2];
  if (pipe(ends) != 0) return 20;
  if (c.transfer == Transfer::write) {
    // Full, so that the write waits for room.
    const std::string chunk(4096, 'f');
    if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) return 21;
    while (::write(ends[1], chunk.data(), chunk.size()) > 0) {
    }
    if (fcntl(ends[1], F_SETFL, 0) != 0) return 21;
  }
  if (c.recorded) {
    handle_signals();
  } else {
    struct sigaction tick {};
    tick.sa_handler = on_tick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: the call itself is interrupted
    if (sigaction(SIGALRM, &tick, nullptr) != 0) return 22;
  }
  release_for = c.transfer;
  release_fd = c.transfer == Transfer::read ? ends[1] : ends[0];
  constexpr timeval kTick{0, kTickMicroseconds};
  const itimerval every_tick{kTick, kTick};
  if (setitimer(ITIMER_REAL, &every_tick, nullptr) != 0) return 23;
  FileSystem& files = host_file_system();
  char byte = 0;
  const HostResult<std::size_t> moved = c.transfer == Transfer::read
                                            ? files.read(ends[0], &byte, 1)
                                            : files.write(ends[1], kPayload.data(), kPayload.size());
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  if (c.recorded) return moved.error == EINTR && moved.value == 0 && recorded_signal() == SIGALRM ? 0 : 1;
  const std::size_t whole = c.transfer == Transfer::read ? 1 : kPayload.size();
  return moved.error == 0 && moved.value == whole && ticks >= kReleasingTick ? 0 : 2;
}

TEST(InterruptedFileCalls, AreTakenUpAgainUntilATerminatingSignalComes) {
  for (const InterruptedCase& c : {
           InterruptedCase{"read, not recorded", Transfer::read, false},
           InterruptedCase{"write, not recorded", Transfer::write, false},
           InterruptedCase{"read, recorded", Transfer::read, true},
           InterruptedCase{"write, recorded", Transfer::write, true},
       }) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    if (child == 0) {
      take_default_signal_actions();
      _exit(interrupted_transfer(c));
    }
    EXPECT_EQ(shell_status(wait_for_child(child, std::chrono::seconds(10))), 0)
        << "1: the call went on after the signal was recorded; 2: it gave up at an interruption";
  }
}

}  // namespace

}  // namespace tullog
