// The built program's standard streams however they are set up: standard
// output that loses what it is given, standard error on the same file, pipe
// or terminal as standard output or closed, and a history whose lock
// another run holds. Every run has a time limit; a run that hangs fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/call_log_text.h"
#include "support/child_wait.h"
#include "support/file_bytes.h"
#include "support/program_command.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(10);

// The host's words for an error number, lower-cased at their start, as the
// program's lines give them.
std::string host_words(int error) {
  std::string words = std::strerror(error);
  words.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(words.front())));
  return words;
}

// The other side of a pseudo-terminal the program writes to, in raw mode so
// that its bytes arrive as written.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (slave_ < 0 || tcgetattr(slave_, &modes) != 0) return;
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return slave_ >= 0; }
  int program_fd() const { return slave_; }
  // Everything the program has written so far.
  const std::string& received() {
    char piece[4096];
    for (ssize_t got; (got = ::read(master_, piece, sizeof piece)) > 0;) received_.append(piece, static_cast<std::size_t>(got));
    return received_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string received_;
};

// Reads what waits in a pipe that does not block.
void drain(int fd, std::string& into) {
  char piece[4096];
  for (ssize_t got; (got = ::read(fd, piece, sizeof piece)) > 0;) into.append(piece, static_cast<std::size_t>(got));
}

class StandardStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void put(std::string_view name, std::string_view bytes) const { write_file(dir_ / name, bytes); }
  std::string get(std::string_view name) const { return read_file(dir_ / name); }
  fs::path output_path() const { return scratch_.path().string() + ".out"; }
  fs::path error_path() const { return scratch_.path().string() + ".err"; }

  void TearDown() override {
    std::error_code ignored;
    fs::remove(output_path(), ignored);
    fs::remove(error_path(), ignored);
  }

  // Starts the program in the run's directory with `arguments`, standard
  // input from the null device and the other streams as `streams` sets
  // them in the child.
  pid_t start(const std::vector<std::string>& arguments, const std::function<void()>& streams) const {
    std::vector<std::string> argv{"tullog"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test_platform::ProgramCommand command(TULLOG_BINARY, argv);
    const pid_t child = fork();
    if (child == 0) {
      take_default_signal_actions();
      const int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) != 0 || chdir(dir_.c_str()) != 0) _exit(126);
      streams();
      command.exec();
      _exit(127);
    }
    return child;
  }

  // The same, to the end: the status as a shell shows it, `meanwhile` run
  // while it runs.
  int run(const std::vector<std::string>& arguments, const std::function<void()>& streams,
          const std::function<void()>& meanwhile = {}) const {
    return shell_status(wait_for_child(start(arguments, streams), kRunLimit, meanwhile));
  }

  // Standard output and standard error on files of their own.
  struct Apart {
    int status;
    std::string output;
    std::string error;
  };
  Apart run_apart(const std::vector<std::string>& arguments) const {
    const std::string output = output_path().string();
    const std::string error = error_path().string();
    const int status = run(arguments, [&] {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
    });
    return Apart{status, read_file(output_path()), read_file(error_path())};
  }

  ScratchDirectory scratch_{"tullog-streams"};
  fs::path dir_ = scratch_.path();
};

const std::string kDirectory = lines({"Alpha BBS", "Beta Line", "Gamma Exchange"});
const std::string kLog = lines({"Log of 03/04/26 at 10:00", connect_line("Alpha BBS"), minutes_line(" 7"),
                                connect_line("Gamma Exchange"), minutes_line("12")});

// ---- Standard output that loses what it is given ----

enum class Loss {
  full_device,    // every write: no room
  size_limit,     // the file size limit reached a few bytes in
  read_only,      // a descriptor open for reading only
  device_error,   // a terminal hung up
  reader_gone,    // a pipe whose reader has closed it
};

// A pseudo-terminal's program side whose other side is closed: the terminal
// has hung up, and every write fails as a device error.
int hung_up_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::close(master);
  return slave;
}

struct LossCase {
  const char* name;
  Loss loss;
  std::string error;  // standard error; empty: nothing
};

// Bytes standard output holds before the run, and the few more its limit lets in.
constexpr std::size_t kOutputBefore = 65536;
constexpr std::size_t kRoomLeft = 10;

TEST_F(StandardStreamsTest, AReportStandardOutputLosesFailsTheRunAfterTheHistoryIsWritten) {
  const bool have_full = fs::exists("/dev/full");
  const std::string cannot = "tullog: cannot write to standard output: ";
  const LossCase losses[] = {
      {"the full device", Loss::full_device, cannot + "disk full\n"},
      {"the file size limit", Loss::size_limit, cannot + "the file would grow past the size limit\n"},
      {"a descriptor for reading", Loss::read_only, cannot + host_words(EBADF) + "\n"},
      {"a terminal hung up", Loss::device_error, cannot + "input/output error\n"},
      {"a reader gone", Loss::reader_gone, ""},
  };
  put("TULMA.FON", kDirectory);
  put("tulma.log", kLog);
  const std::string output = output_path().string();
  for (const char* form : {"", "--format=csv", "--format=tsv", "--format=json"}) {
    for (const bool no_history : {false, true}) {
      std::vector<std::string> arguments;
      if (*form != '\0') arguments.emplace_back(form);
      if (no_history) arguments.emplace_back("-n");
      std::error_code ignored;
      fs::remove(dir_ / "tulma.his", ignored);
      const Apart whole = run_apart(arguments);
      ASSERT_EQ(whole.status, 0);
      ASSERT_GT(whole.output.size(), kRoomLeft);
      const std::string history = no_history ? "" : get("tulma.his");
      for (const LossCase& c : losses) {
        SCOPED_TRACE(std::string(c.name) + ", " + (*form != '\0' ? form : "the report") +
                     (no_history ? ", -n" : ""));
        if (c.loss == Loss::full_device && !have_full) continue;
        fs::remove(dir_ / "tulma.his", ignored);
        write_file(output_path(), c.loss == Loss::size_limit ? std::string(kOutputBefore, 'o') : "");
        int pipe_ends[2] = {-1, -1};
        if (c.loss == Loss::reader_gone) {
          ASSERT_EQ(pipe(pipe_ends), 0);
          ::close(pipe_ends[0]);
        }
        const int hung_up = c.loss == Loss::device_error ? hung_up_terminal() : -1;
        if (c.loss == Loss::device_error) {
          ASSERT_GE(hung_up, 0);
        }
        const std::string error = error_path().string();
        const int status = run(arguments, [&] {
          int out = -1;
          switch (c.loss) {
            case Loss::full_device:
              out = ::open("/dev/full", O_WRONLY);
              break;
            case Loss::size_limit: {
              std::signal(SIGXFSZ, SIG_IGN);
              const rlimit size{kOutputBefore + kRoomLeft, kOutputBefore + kRoomLeft};
              if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
              out = ::open(output.c_str(), O_WRONLY | O_APPEND);
              break;
            }
            case Loss::read_only:
              out = ::open(output.c_str(), O_RDONLY);
              break;
            case Loss::device_error:
              out = hung_up;
              break;
            case Loss::reader_gone:
              out = pipe_ends[1];
              break;
          }
          const int err = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (out < 0 || err < 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
        });
        if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
        if (hung_up >= 0) ::close(hung_up);
        EXPECT_EQ(status, c.error.empty() ? 0 : 1);
        EXPECT_EQ(read_file(error_path()), c.error);
        EXPECT_EQ(fs::exists(dir_ / "tulma.his"), !no_history);
        EXPECT_TRUE(get("tulma.his") == history) << "the history differs";
        // What standard output took is the report's start, with no gap.
        if (c.loss == Loss::size_limit) {
          EXPECT_EQ(read_file(output_path()), std::string(kOutputBefore, 'o') + whole.output.substr(0, kRoomLeft));
        }
      }
    }
  }
}

// ---- Standard error beside standard output ----

enum class Arrangement {
  one_file,         // both on one file, as "> log 2>&1" has them
  one_pipe,         // both on one pipe, as "2>&1 | tee log" has them
  error_closed,     // standard error closed
  shared_terminal,  // both on one terminal, which is given the plain bytes
};

struct ArrangementCase {
  const char* name;
  Arrangement arrangement;
};

struct WordsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool lf_only_log;      // else the history is a directory, and the run fails
  std::string words;     // what standard error gets
};

TEST_F(StandardStreamsTest, StandardErrorGetsItsLinesAfterEverythingOnStandardOutput) {
  std::string lf_log = kLog;
  std::erase(lf_log, '\r');
  const std::string warning =
      "tullog: tulma.log: its lines end with LF only, so no call was counted; the terminal program ends them with "
      "CR LF\n";
  const WordsCase whats[] = {
      {"a failure", {}, false, "tullog: tulma.his: it is a directory\n"},
      {"a log with LF only", {}, true, warning},
      {"a document, the log with LF only", {"-n", "--format=csv"}, true, warning},
  };
  const ArrangementCase arrangements[] = {
      {"one file", Arrangement::one_file},
      {"one pipe", Arrangement::one_pipe},
      {"standard error closed", Arrangement::error_closed},
      {"one terminal", Arrangement::shared_terminal},
  };
  put("TULMA.FON", kDirectory);
  const std::string output = output_path().string();
  for (const WordsCase& what : whats) {
    std::error_code ignored;
    fs::remove_all(dir_ / "tulma.his", ignored);
    if (!what.lf_only_log) fs::create_directory(dir_ / "tulma.his");
    put("tulma.log", what.lf_only_log ? lf_log : kLog);
    const Apart apart = run_apart(what.arguments);
    ASSERT_EQ(apart.status, what.lf_only_log ? 0 : 1) << what.name;
    ASSERT_EQ(apart.error, what.words) << what.name;
    for (const ArrangementCase& c : arrangements) {
      SCOPED_TRACE(std::string(what.name) + ", " + c.name);
      if (what.lf_only_log) fs::remove_all(dir_ / "tulma.his", ignored);
      int pipe_ends[2] = {-1, -1};
      if (c.arrangement == Arrangement::one_pipe) {
        ASSERT_EQ(pipe(pipe_ends), 0);
        fcntl(pipe_ends[0], F_SETFL, fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
      }
      Terminal terminal;
      if (c.arrangement == Arrangement::shared_terminal) {
        ASSERT_TRUE(terminal.ready());
      }
      std::string received;
      const int status = run(
          what.arguments,
          [&] {
            int out = -1;
            switch (c.arrangement) {
              case Arrangement::one_file:
              case Arrangement::error_closed:
                out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
              case Arrangement::one_pipe:
                out = pipe_ends[1];
                break;
              case Arrangement::shared_terminal:
                out = terminal.program_fd();
                setenv("TERM", "dumb", 1);
                break;
            }
            if (out < 0 || dup2(out, 1) != 1) _exit(126);
            if (c.arrangement == Arrangement::error_closed) {
              ::close(2);
            } else if (dup2(out, 2) != 2) {
              _exit(126);
            }
          },
          [&] {
            if (pipe_ends[0] >= 0) drain(pipe_ends[0], received);
          });
      switch (c.arrangement) {
        case Arrangement::one_file:
        case Arrangement::error_closed:
          received = read_file(output_path());
          break;
        case Arrangement::one_pipe:
          ::close(pipe_ends[1]);
          drain(pipe_ends[0], received);
          ::close(pipe_ends[0]);
          break;
        case Arrangement::shared_terminal:
          received = terminal.received();
          break;
      }
      EXPECT_EQ(status, apart.status);
      EXPECT_EQ(received, apart.output + (c.arrangement == Arrangement::error_closed ? "" : apart.error));
    }
  }
}

// ---- A history another run holds ----

struct LockCase {
  const char* name;
  bool error_on_terminal;  // else on a file
  int signal_number;       // sent while the run waits; 0: the lock is given up instead
};

TEST_F(StandardStreamsTest, AHistoryHeldByAnotherRunIsWaitedFor) {
  put("TULMA.FON", kDirectory);
  put("tulma.log", kLog);
  put("tulma.his", "earlier\r\n");
  ASSERT_EQ(run_apart({}).status, 0);
  const std::string whole = get("tulma.his");
  const std::string notice = "tullog: tulma.his: another run is writing it; waiting up to 10 seconds\n";
  const std::string output = output_path().string();
  const std::string error = error_path().string();
  for (const LockCase& c : {
           LockCase{"given up after a while", false, 0},
           LockCase{"given up after the notice on a terminal", true, 0},
           LockCase{"a terminating signal while the run waits", true, SIGTERM},
       }) {
    SCOPED_TRACE(c.name);
    put("tulma.his", "earlier\r\n");
    auto other = std::make_unique<test_platform::HeldLock>(dir_ / "tulma.his");
    ASSERT_TRUE(other->held());
    Terminal terminal;
    ASSERT_TRUE(terminal.ready());
    const pid_t child = start({}, [&] {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = c.error_on_terminal ? terminal.program_fd() : ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
    });
    ASSERT_GT(child, 0);
    // On a terminal the run says it waits, and is then known to; a file is
    // told nothing, and the run is given a while.
    if (c.error_on_terminal) {
      const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
      while (terminal.received().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(terminal.received(), notice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    if (c.signal_number != 0) {
      kill(child, c.signal_number);
    } else {
      other.reset();
    }
    const int status = shell_status(wait_for_child(child, kRunLimit));
    other.reset();
    if (c.signal_number != 0) {
      EXPECT_EQ(status, 128 + c.signal_number);
      EXPECT_EQ(get("tulma.his"), "earlier\r\n");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(get("tulma.his") == whole) << "the history differs";
    }
    EXPECT_EQ(c.error_on_terminal ? terminal.received() : read_file(error_path()), c.error_on_terminal ? notice : "");
  }
}

}  // namespace

}  // namespace tullog
