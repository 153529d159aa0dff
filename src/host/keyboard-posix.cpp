#include "host/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <termios.h>

#include "host/key_sequence.h"
#include "host/signals.h"
#include "host/terminal_input-posix.h"

namespace tullog {

namespace {

// The bytes of one key arrive together; a lone Escape waits this long.
constexpr int kKeyByteMilliseconds = 100;
constexpr int kKeyboardFd = 0;

// What arrives without a pause after a key, dropped.
void discard_keys_arriving() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestDiscardMilliseconds);
  for (;;) {
    tcflush(kKeyboardFd, TCIFLUSH);
    const HostResult<bool> more =
        wait_for_input(kKeyboardFd, std::min(kQuietKeyboardMilliseconds, milliseconds_until(deadline)));
    if (!more.value && taken_up_again(more.error)) continue;
    if (!more.value || milliseconds_until(deadline) == 0) break;
  }
  tcflush(kKeyboardFd, TCIFLUSH);
}

}  // namespace

void discard_waiting_keys() { tcflush(kKeyboardFd, TCIFLUSH); }

void wait_for_key() {
  termios before{};
  const bool have_modes = tcgetattr(kKeyboardFd, &before) == 0;
  if (have_modes) {
    termios raw = before;
    // Every key, the interrupt and quit keys and Ctrl-S included, is a byte to read.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | IXON | ISTRIP | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(kKeyboardFd, TCSANOW, &raw);
  }
  unsigned char byte = 0;
  if (read_byte(kKeyboardFd, byte, -1)) {
    KeySequence key;
    bool more = key.feed(byte);
    while (more && read_byte(kKeyboardFd, byte, kKeyByteMilliseconds)) more = key.feed(byte);
  }
  // Still raw and silent, so that nothing dropped is echoed.
  if (recorded_signal() == 0) discard_keys_arriving();
  if (have_modes) tcsetattr(kKeyboardFd, TCSANOW, &before);
}

}  // namespace tullog
