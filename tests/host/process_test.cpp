// Writing to standard streams that take their bytes slowly: a descriptor
// that does not block, a reader that lags, and an ending run whose output
// takes nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/process.h"
#include "host/signals.h"
#include "support/child_wait.h"

namespace tullog {

namespace {

// More than any pipe or socket here holds, so that writing waits for the reader.
constexpr std::size_t kPayloadSize = 1u << 20;

std::string payload() {
  std::string bytes(kPayloadSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

enum class Channel { pipe, socket };

struct Ends {
  int read = -1;
  int write = -1;
};

Ends make_ends(Channel channel, bool non_blocking) {
  int fds[2] = {-1, -1};
  const int made = channel == Channel::pipe ? ::pipe(fds) : socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  if (made != 0) return {};
  if (non_blocking) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return Ends{fds[0], fds[1]};
}

// Reads to the end of the data, in small pieces with a pause after each
// until `slow_for` has passed.
std::string read_all(int fd, std::chrono::milliseconds slow_for) {
  const auto slow_until = std::chrono::steady_clock::now() + slow_for;
  std::string got;
  char piece[512];
  for (;;) {
    const ssize_t count = ::read(fd, piece, sizeof piece);
    if (count <= 0) return got;
    got.append(piece, static_cast<std::size_t>(count));
    if (std::chrono::steady_clock::now() < slow_until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

struct LaggingCase {
  const char* name;
  Channel channel;
  bool non_blocking;
};

TEST(WriteAll, WaitsForAReaderThatLagsAndLosesNoByte) {
  const std::string bytes = payload();
  for (const LaggingCase& c : {LaggingCase{"pipe", Channel::pipe, false},
                               LaggingCase{"pipe that does not block", Channel::pipe, true},
                               LaggingCase{"socket that does not block", Channel::socket, true}}) {
    SCOPED_TRACE(c.name);
    const Ends ends = make_ends(c.channel, c.non_blocking);
    ASSERT_GE(ends.read, 0);
    std::string got;
    std::thread reader([&] { got = read_all(ends.read, std::chrono::milliseconds(300)); });
    const bool whole = write_bytes(ends.write, bytes).error == 0;
    ::close(ends.write);
    reader.join();
    ::close(ends.read);
    EXPECT_TRUE(whole);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "bytes lost or changed";
  }
}

struct EndingCase {
  const char* name;
  bool non_blocking;
  bool reader_comes;  // the reader starts a moment after the signal; else only once the writer has ended
};

// Forks a child that takes the signals over, gets SIGTERM, waits `after`
// and then writes `bytes` to the write end: its status is 0 when the write
// reported every byte taken, 1 when it gave up, 10 when no signal was
// recorded.
pid_t writer_after_a_signal(const Ends& ends, const std::string& bytes, std::chrono::milliseconds after) {
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    ::close(ends.read);
    handle_signals();
    raise(SIGTERM);
    if (recorded_signal() != SIGTERM) _exit(10);
    std::this_thread::sleep_for(after);
    _exit(write_bytes(ends.write, bytes).error == 0 ? 0 : 1);
  }
  return child;
}

// Once a terminating signal has arrived, an output without room holds the
// write for a while, not for good: a reader that comes soon gets every
// byte, and without one the write gives up and reports it.
TEST(WriteAll, OnceASignalHasArrivedAnOutputWithoutRoomHoldsTheWriteOnlyAWhile) {
  const std::string bytes = payload();
  for (const EndingCase& c : {EndingCase{"blocking, read soon", false, true},
                              EndingCase{"non-blocking, read soon", true, true},
                              EndingCase{"blocking, never read", false, false},
                              EndingCase{"non-blocking, never read", true, false}}) {
    SCOPED_TRACE(c.name);
    const Ends ends = make_ends(Channel::pipe, c.non_blocking);
    ASSERT_GE(ends.read, 0);
    const pid_t child = writer_after_a_signal(ends, bytes, std::chrono::milliseconds(0));
    ::close(ends.write);
    std::string got;
    int status = kTimedOut;
    if (c.reader_comes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      got = read_all(ends.read, std::chrono::milliseconds(0));
      status = wait_for_child(child, std::chrono::seconds(10));
    } else {
      status = wait_for_child(child, std::chrono::seconds(10));
      got = read_all(ends.read, std::chrono::milliseconds(0));
    }
    ::close(ends.read);
    EXPECT_EQ(shell_status(status), c.reader_comes ? 0 : 1);
    EXPECT_EQ(bytes.substr(0, got.size()), got);
    if (c.reader_comes) {
      EXPECT_EQ(got.size(), bytes.size());
    } else {
      EXPECT_GT(got.size(), 0u);
      EXPECT_LT(got.size(), bytes.size());
    }
  }
}

// The time an ending run leaves its outputs is spent by the time its last
// bytes go (the history took long, say): an output with room still takes them.
TEST(WriteAll, AnOutputWithRoomTakesItsBytesAlsoLongAfterTheSignal) {
  const std::string bytes = "\x1b[?25h given back";
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    const Ends ends = make_ends(Channel::pipe, non_blocking);
    ASSERT_GE(ends.read, 0);
    const pid_t child = writer_after_a_signal(ends, bytes, std::chrono::milliseconds(1500));
    ::close(ends.write);
    const int status = wait_for_child(child, std::chrono::seconds(10));
    EXPECT_EQ(read_all(ends.read, std::chrono::milliseconds(0)), bytes);
    ::close(ends.read);
    EXPECT_EQ(shell_status(status), 0);
  }
}

}  // namespace

}  // namespace tullog
