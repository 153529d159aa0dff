// The built program where its surroundings are hostile: closed standard
// streams, the history linked to an input, special files, a file size
// limit, and a terminating signal in the middle of a run. Every run has a
// time limit; a run that hangs fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_wait.h"

#include "support/file_bytes.h"
#include "support/program_command.h"
#include "support/scratch_directory.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr std::string_view kDirectory = "Alpha BBS\r\nBeta Line\r\n";
constexpr std::string_view kLog = "Log of 01/02/26 at 10:00\r\n";

// How the program's standard streams are set up.
enum class Streams {
  output_to_file,  // input /dev/null, output to a file read afterwards
  output_to_pipe,  // input /dev/null, output to a pipe the test reads
  closed,          // input and output closed
};

struct Launch {
  Streams streams = Streams::output_to_file;
  rlim_t file_size_limit = RLIM_INFINITY;
  bool non_blocking_output = false;  // the pipe's writing end set not to block
  int ignored_signal = 0;            // ignored when the program starts, as nohup does with SIGHUP
};

struct Started {
  pid_t child = -1;
  int output = -1;  // the pipe's reading end, for Streams::output_to_pipe
};

class HostileRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(output_path(), ignored);
  }

  fs::path output_path() const { return dir_.string() + ".out"; }
  void put(std::string_view name, std::string_view bytes) const { write_file(dir_ / name, bytes); }
  std::string get(std::string_view name) const { return read_file(dir_ / name); }

  // The history block a normal run of `launch` writes for a directory of 20
  // entries over kLog, its history then removed; empty when the run failed.
  std::string block_of_twenty_entries(const Launch& launch) const {
    std::string directory;
    for (int entry = 0; entry < 20; ++entry) directory += "Entry " + std::to_string(entry) + "\r\n";
    put("TULMA.FON", directory);
    put("tulma.log", kLog);
    if (run(launch).first != 0) return {};
    std::string block = get("tulma.his");
    fs::remove(dir_ / "tulma.his");
    return block;
  }

  Started start(const Launch& launch) const {
    int pipe_ends[2] = {-1, -1};
    if (launch.streams == Streams::output_to_pipe && pipe(pipe_ends) != 0) return {};
    const std::string output = output_path().string();
    const test_platform::ProgramCommand command(TULLOG_BINARY, {"tullog"});
    const pid_t child = fork();
    if (child == 0) {
      take_default_signal_actions();
      if (launch.ignored_signal != 0) std::signal(launch.ignored_signal, SIG_IGN);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const rlimit size{launch.file_size_limit, launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
      if (launch.streams == Streams::closed) {
        ::close(0);
        ::close(1);
      } else {
        const int in = open("/dev/null", O_RDONLY);
        const int out = launch.streams == Streams::output_to_pipe
                            ? pipe_ends[1]
                            : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(127);
        if (launch.non_blocking_output && fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
      }
      command.exec();
      _exit(127);
    }
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    return Started{child, pipe_ends[0]};
  }

  // Runs the program to its end; its status as a shell shows it, and its
  // output.
  std::pair<int, std::string> run(const Launch& launch = {}) const {
    const Started started = start(launch);
    std::string output;
    int status = kTimedOut;
    if (started.output >= 0) {
      status = wait_for_child(started.child, kRunLimit, [&] { drain(started.output, output); });
      drain(started.output, output);
      ::close(started.output);
    } else {
      status = wait_for_child(started.child, kRunLimit);
      output = read_file(output_path());
    }
    return {shell_status(status), output};
  }

  // Reads what waits in the pipe without blocking.
  static void drain(int fd, std::string& into) {
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
      std::string piece(static_cast<std::size_t>(waiting), '\0');
      const ssize_t got = ::read(fd, piece.data(), piece.size());
      if (got <= 0) return;
      into.append(piece, 0, static_cast<std::size_t>(got));
    }
  }

  ScratchDirectory scratch_{"tullog-hostile"};
  fs::path dir_ = scratch_.path();
};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string report_of(std::string_view output) {
  const std::size_t in = output.rfind(" in module ");
  const std::size_t start = output.rfind("\r\n", in);
  if (in == std::string_view::npos || start == std::string_view::npos) return "";
  return std::string(output.substr(start + 2, in - start - 2));
}

TEST_F(HostileRunTest, ClosedStandardStreamsReceiveNoFile) {
  put("TULMA.FON", kDirectory);
  put("tulma.log", kLog);
  ASSERT_EQ(run().first, 0);
  const std::string block = get("tulma.his");
  fs::remove(dir_ / "tulma.his");
  // The screen report has nowhere to go; the history gets its block alone.
  EXPECT_EQ(run(Launch{Streams::closed}).first, 0);
  EXPECT_EQ(get("tulma.his"), block);
}

struct LinkCase {
  const char* what;
  const char* target;
  bool hard;
};

TEST_F(HostileRunTest, AHistoryLinkedToAnInputChangesNothing) {
  for (const LinkCase& c : {LinkCase{"symbolic link to the directory", "TULMA.FON", false},
                            LinkCase{"hard link to the directory", "TULMA.FON", true},
                            LinkCase{"symbolic link to the log", "tulma.log", false},
                            LinkCase{"hard link to the log", "tulma.log", true}}) {
    SCOPED_TRACE(c.what);
    put("TULMA.FON", kDirectory);
    put("tulma.log", kLog);
    fs::remove(dir_ / "tulma.his");
    if (c.hard) {
      fs::create_hard_link(dir_ / c.target, dir_ / "tulma.his");
    } else {
      fs::create_symlink(c.target, dir_ / "tulma.his");
    }
    const auto [status, output] = run();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report_of(output), "File already open");
    EXPECT_EQ(get("TULMA.FON"), kDirectory);
    EXPECT_EQ(get("tulma.log"), kLog);
  }
}

// A socket bound at `path`, held open by the caller.
int make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

enum class Special { fifo, socket, zero, null };

struct SpecialCase {
  const char* name;
  Special special;
  const char* report;  // "" for a normal end
};

TEST_F(HostileRunTest, SpecialFilesAreRefusedAtOnce) {
  for (const SpecialCase& c : {SpecialCase{"TULMA.FON", Special::fifo, "Path/File access error"},
                               SpecialCase{"tulma.log", Special::fifo, "Path/File access error"},
                               SpecialCase{"tulma.log", Special::zero, "Path/File access error"},
                               SpecialCase{"TULMA.FON", Special::zero, "Path/File access error"},
                               SpecialCase{"tulma.his", Special::fifo, "Path/File access error"},
                               SpecialCase{"tulma.his", Special::socket, "Path/File access error"},
                               SpecialCase{"tulma.log", Special::null, ""},
                               SpecialCase{"tulma.his", Special::null, ""}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.special)));
    for (const char* name : {"TULMA.FON", "tulma.log", "tulma.his"}) fs::remove(dir_ / name);
    put("TULMA.FON", kDirectory);
    put("tulma.log", kLog);
    const fs::path path = dir_ / c.name;
    fs::remove(path);
    int socket_fd = -1;
    switch (c.special) {
      case Special::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Special::socket:
        socket_fd = make_socket(path);
        ASSERT_GE(socket_fd, 0);
        break;
      case Special::zero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Special::null:
        fs::create_symlink("/dev/null", path);
        break;
    }
    const auto [status, output] = run();
    if (socket_fd >= 0) ::close(socket_fd);
    EXPECT_EQ(status, *c.report == '\0' ? 0 : 1);
    EXPECT_EQ(report_of(output), c.report);
  }
}

TEST_F(HostileRunTest, TheFileSizeLimitIsADiskFull) {
  // A block of about 1.5 KB against a limit of 1 KB: two transfers fit.
  Launch launch;
  launch.streams = Streams::output_to_pipe;  // a pipe is not held to the limit
  const std::string block = block_of_twenty_entries(launch);
  ASSERT_NE(block, "");
  launch.file_size_limit = 1024;
  const auto [status, output] = run(launch);
  EXPECT_EQ(status, 1) << "not ended by SIGXFSZ";
  EXPECT_EQ(report_of(output), "Disk full");
  // The 1024 bytes that fit, less the line they cut.
  EXPECT_EQ(get("tulma.his"), block.substr(0, block.rfind("\r\n", 1022) + 2));
}

struct LimitCase {
  const char* what;
  std::string history;     // before the run
  std::string_view fresh;  // the line end the block waits behind
};

TEST_F(HostileRunTest, AFileSizeLimitLeavesOnlyWholeLinesAfterTheOldHistory) {
  Launch launch;
  launch.streams = Streams::output_to_pipe;  // a pipe is not held to the limit
  const std::string block = block_of_twenty_entries(launch);
  ASSERT_NE(block, "");
  const std::string stale(30, 's');
  const LimitCase cases[] = {
      {"lines", "earlier\r\n", ""},
      {"a torn line", "earlier\r\nlat", "\r\n"},
      {"a line end torn after its CR", "earlier\r\nlater\r", "\n"},
      {"lines and an end mark", "earlier\r\n\x1A" + stale, ""},
      {"a torn line and an end mark", "earlier\r\nlat\x1A" + stale, "\r\n"},
  };
  for (const LimitCase& c : cases) {
    const std::string text = std::string(c.fresh) + block;
    // The block starts at the end mark, or at the end.
    const std::size_t kept = std::min(c.history.find('\x1A'), c.history.size());
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100},
                                   std::size_t{512}, std::size_t{700}, std::size_t{1300}, text.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", room for " + std::to_string(room) + " bytes");
      put("tulma.his", c.history);
      launch.file_size_limit = static_cast<rlim_t>(std::max(kept + room, c.history.size()));
      const auto [status, output] = run(launch);
      const std::size_t reached = std::min(std::max(kept + room, c.history.size()) - kept, text.size());
      if (reached == text.size()) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(get("tulma.his"), c.history.substr(0, kept) + text);
        continue;
      }
      EXPECT_EQ(status, 1);
      EXPECT_EQ(report_of(output), "Disk full");
      // What reached the file, back to its last line end but never into the
      // old history; the file as it was when nothing reached it.
      const std::string written = c.history.substr(0, kept) + text.substr(0, reached);
      const std::size_t line_end = written.rfind("\r\n");
      const std::size_t whole = line_end == std::string::npos ? 0 : line_end + 2;
      EXPECT_EQ(get("tulma.his"), reached == 0 ? c.history : written.substr(0, std::max(whole, kept)));
    }
  }
}

// Waits until the program's output pipe is full and stays so: the program is
// held in a write. False, and a failure of the test, when that does not
// come within the run's time limit.
bool wait_until_held(int output) {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int waiting = 0;
  int last = -1;
  while (waiting < 4096 || waiting != last) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program's output did not fill its pipe";
      return false;
    }
    last = waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ioctl(output, FIONREAD, &waiting);
  }
  return true;
}

// A run killed while it writes the history leaves whole transfers of the
// block, its last line torn; the next run's block starts on a line of its
// own after it.
TEST_F(HostileRunTest, TheRunAfterAKilledOneStartsOnALineOfItsOwn) {
  std::string directory;
  for (int entry = 0; entry < 4000; ++entry) directory += "Entry " + std::to_string(entry) + "\r\n";
  put("TULMA.FON", directory);
  put("tulma.log", kLog);
  Launch launch;
  launch.streams = Streams::output_to_pipe;
  ASSERT_EQ(run(launch).first, 0);
  const std::string block = get("tulma.his");
  // Every line end of the block after its first lines falls on an even
  // offset from its start: after these 9 bytes, no transfer ends a line.
  const std::string earlier = "earlier\r\n";
  put("tulma.his", earlier);

  const Started started = start(launch);
  ASSERT_GT(started.child, 0);
  const bool held = wait_until_held(started.output);
  kill(started.child, SIGKILL);
  const int status = wait_for_child(started.child, kRunLimit);
  ::close(started.output);
  ASSERT_TRUE(held);
  ASSERT_EQ(shell_status(status), 128 + SIGKILL);
  const std::string torn = get("tulma.his");
  ASSERT_GT(torn.size(), earlier.size() + 512) << "the run was not caught writing the history";
  ASSERT_LT(torn.size(), earlier.size() + block.size()) << "the run was not caught in the middle";
  EXPECT_EQ((torn.size() - earlier.size()) % 512, 0u) << "only whole transfers before the kill";
  EXPECT_EQ(torn, earlier + block.substr(0, torn.size() - earlier.size()));
  ASSERT_FALSE(ends_with(torn, "\r\n"));

  ASSERT_EQ(run(launch).first, 0);
  EXPECT_EQ(get("tulma.his"), torn + (ends_with(torn, "\r") ? "\n" : "\r\n") + block);
}

// A run long enough to be caught in the middle: the screen report is far
// more than a pipe holds, so with its output not read the program waits in
// a write with part of the history still in its buffer.
class SignalledRunTest : public HostileRunTest {
 protected:
  void SetUp() override {
    HostileRunTest::SetUp();
    std::string directory;
    for (int entry = 0; entry < 4000; ++entry) directory += "Entry " + std::to_string(entry) + "\r\n";
    put("TULMA.FON", directory);
    put("tulma.log", kLog);
    put("tulma.his", "earlier\r\n");
    Launch reference;
    reference.streams = Streams::output_to_pipe;
    const auto [status, output] = run(reference);
    ASSERT_EQ(status, 0);
    whole_ = get("tulma.his");
    whole_output_ = output;
    put("tulma.his", "earlier\r\n");
  }

  // Starts the run and waits until it waits in a write: the pipe is full
  // and stays so.
  Started start_caught(const Launch& launch) {
    const Started started = start(launch);
    int waiting = 0;
    int last = -1;
    for (int look = 0; look < 1000 && (waiting < 4096 || waiting != last); ++look) {
      last = waiting;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ioctl(started.output, FIONREAD, &waiting);
    }
    return started;
  }

  std::string whole_;         // the history after a run left alone
  std::string whole_output_;  // and what it wrote
};

enum class Sender { kill, sigqueue };

struct SentSignal {
  int number;
  Sender sender = Sender::kill;
};

class SentSignalTest : public SignalledRunTest, public ::testing::WithParamInterface<SentSignal> {};

INSTANTIATE_TEST_SUITE_P(Signals, SentSignalTest,
                         ::testing::Values(SentSignal{SIGTERM}, SentSignal{SIGHUP}, SentSignal{SIGUSR1},
                                           SentSignal{SIGALRM}),
                         [](const auto& signal) { return std::to_string(signal.param.number); });

// A fault signal that another process sends is not the program's fault.
INSTANTIATE_TEST_SUITE_P(FaultSignals, SentSignalTest,
                         ::testing::Values(SentSignal{SIGSEGV}, SentSignal{SIGBUS}, SentSignal{SIGFPE},
                                           SentSignal{SIGILL}, SentSignal{SIGTRAP}, SentSignal{SIGSYS},
                                           SentSignal{SIGSEGV, Sender::sigqueue},
                                           SentSignal{SIGBUS, Sender::sigqueue}),
                         [](const auto& signal) {
                           return std::to_string(signal.param.number) +
                                  (signal.param.sender == Sender::sigqueue ? "Queued" : "");
                         });

TEST_P(SentSignalTest, WritesTheWaitingHistoryAndEndsByTheSignal) {
  Launch launch;
  launch.streams = Streams::output_to_pipe;
  const Started started = start_caught(launch);
  ASSERT_GT(started.child, 0);
  const std::string before = get("tulma.his");
  if (GetParam().sender == Sender::sigqueue) {
    sigqueue(started.child, GetParam().number, sigval{1});
  } else {
    kill(started.child, GetParam().number);
  }
  std::string output;
  const int status = wait_for_child(started.child, kRunLimit, [&] { drain(started.output, output); });
  ::close(started.output);

  EXPECT_EQ(shell_status(status), 128 + GetParam().number);
  EXPECT_FALSE(status != kTimedOut && WCOREDUMP(status)) << "a stop in order leaves no core image";
  const std::string after = get("tulma.his");
  EXPECT_EQ((before.size() - 9) % 512, 0u) << "only whole transfers before the signal";
  EXPECT_GT(after.size(), before.size()) << "the waiting lines were not written";
  EXPECT_LT(after.size(), whole_.size()) << "the run was not caught in the middle";
  EXPECT_EQ(whole_.substr(0, after.size()), after);
  EXPECT_TRUE(ends_with(after, "\r\n"));
  EXPECT_EQ(output.find(" in module "), std::string::npos) << "a stop is no failure";
}

// Ignored by whoever started the program, a signal stays ignored: the run
// it reaches in the middle goes on to its end.
TEST_F(SignalledRunTest, ASignalIgnoredAtStartLeavesTheRunToItsEnd) {
  // Not a fault signal here: a sanitizer's runtime takes those over itself
  // before the program starts (the unit tests keep them ignored).
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    put("tulma.his", "earlier\r\n");
    Launch launch;
    launch.streams = Streams::output_to_pipe;
    launch.ignored_signal = signal_number;
    const Started started = start_caught(launch);
    ASSERT_GT(started.child, 0);
    kill(started.child, signal_number);
    std::string output;
    const int status = wait_for_child(started.child, kRunLimit, [&] { drain(started.output, output); });
    drain(started.output, output);
    ::close(started.output);
    EXPECT_EQ(shell_status(status), 0);
    EXPECT_TRUE(get("tulma.his") == whole_) << "the history differs";
    EXPECT_TRUE(output == whole_output_) << "the report differs";
  }
}

// Standard output a pipe that does not block, read slowly: every byte of the
// report arrives, and so does the whole history.
TEST_F(SignalledRunTest, ANonBlockingOutputReadSlowlyGetsTheWholeReport) {
  ASSERT_GT(whole_output_.size(), 65536u) << "the report is to be more than the pipe holds";
  Launch launch;
  launch.streams = Streams::output_to_pipe;
  launch.non_blocking_output = true;
  const Started started = start(launch);
  ASSERT_GT(started.child, 0);
  // The test's own end never blocks it: the time limit holds.
  ASSERT_EQ(fcntl(started.output, F_SETFL, fcntl(started.output, F_GETFL) | O_NONBLOCK), 0);
  std::string output;
  const int status = wait_for_child(started.child, kRunLimit, [&] {
    char piece[4096];
    const ssize_t got = ::read(started.output, piece, sizeof piece);
    if (got > 0) output.append(piece, static_cast<std::size_t>(got));
  });
  drain(started.output, output);
  ::close(started.output);
  EXPECT_EQ(shell_status(status), 0);
  EXPECT_EQ(output.size(), whole_output_.size());
  EXPECT_TRUE(output == whole_output_) << "the report differs";
  EXPECT_TRUE(get("tulma.his") == whole_) << "the history differs";
}

}  // namespace

}  // namespace tullog
