// The key prompt's keyboard: standard input on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/keyboard.h"
#include "support/emulated_terminal.h"
#include "support/terminal_modes.h"

namespace tullog {

namespace {

// Standard input on another file for the life of the object; closed again
// afterwards when it was closed before.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(int fd) : saved_(fcntl(0, F_DUPFD, 3)) { dup2(fd, 0); }
  ~StandardInputFrom() {
    if (saved_ < 0) {
      ::close(0);
      return;
    }
    dup2(saved_, 0);
    ::close(saved_);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

bool line_reading(int fd) { return (modes_of(fd).c_lflag & ICANON) != 0; }

// Bytes the terminal's program side wrote (its echo), waiting briefly for them.
std::string echoed(int emulator_fd) {
  return bytes_arriving(emulator_fd, 100);
}

struct KeyCase {
  std::string name;
  std::string key;    // typed once the prompt reads raw
  std::string after;  // typed with it, or after a pause when `pause` is set
  bool pause;
};

// What came with the key is dropped unechoed; what came after a pause is
// left for the shell.
TEST(WaitForKey, TakesOneWholeKeyWithoutEchoAndDropsWhatCameWithIt) {
  for (const KeyCase& c : {
           KeyCase{"letter", "a", "z", false},
           KeyCase{"interrupt key", "\x03", "z", false},
           KeyCase{"quit key", "\x1c", "z", false},
           KeyCase{"stop key", "\x13", "z", false},
           KeyCase{"return", "\r", "z", false},
           KeyCase{"cursor up", "\x1b[A", "z", false},
           KeyCase{"F1", "\x1bOP", "z", false},
           KeyCase{"F5", "\x1b[15~", "z", false},
           KeyCase{"UTF-8 letter", "\xc3\xa9", "z", false},
           KeyCase{"pasted text", "a", "bc", false},
           KeyCase{"lone Escape", "\x1b", "z", true},
       }) {
    SCOPED_TRACE(c.name);
    EmulatedTerminal terminal(25, 80, true);
    const int fd = terminal.program_fd();
    const termios before = modes_of(fd);
    std::atomic<bool> returned{false};
    std::thread typist([&] {
      while (line_reading(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (c.pause) {
        terminal.type(c.key);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        terminal.type(c.after);
      } else {
        terminal.type(c.key + c.after);
      }
      // Should the key not end the wait, a rescue key keeps the test from hanging.
      for (int i = 0; i < 300 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!returned) terminal.type("!");
    });
    {
      StandardInputFrom keyboard(fd);
      wait_for_key();
    }
    returned = true;
    typist.join();
    EXPECT_TRUE(same_modes(modes_of(fd), before));
    EXPECT_EQ(waiting_input(fd), c.pause ? c.after : "");
    // What came after a pause met the modes given back, echo included.
    EXPECT_EQ(echoed(terminal.emulator_fd()), c.pause ? c.after : "");
  }
}

TEST(WaitForKey, DropsAPasteThatArrivesInPieces) {
  EmulatedTerminal terminal(25, 80, true);
  const int fd = terminal.program_fd();
  std::thread typist([&] {
    while (line_reading(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const char* piece : {"a", "bc", "de", "f\n"}) {
      terminal.type(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  {
    StandardInputFrom keyboard(fd);
    wait_for_key();
  }
  typist.join();
  EXPECT_EQ(waiting_input(fd), "");
  EXPECT_EQ(echoed(terminal.emulator_fd()), "");
}

TEST(DiscardWaitingKeys, DropsWhatWasTypedBefore) {
  EmulatedTerminal terminal(25, 80, true);
  const int fd = terminal.program_fd();
  terminal.type("typed ahead\n");
  pollfd wanted{fd, POLLIN, 0};
  ASSERT_EQ(poll(&wanted, 1, 2000), 1);
  {
    StandardInputFrom keyboard(fd);
    discard_waiting_keys();
  }
  EXPECT_EQ(waiting_input(fd), "");
}

}  // namespace

}  // namespace tullog
