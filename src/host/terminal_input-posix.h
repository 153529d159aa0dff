// Reading a terminal's bytes with a time limit, for the display's question
// to the terminal and for the keyboard. POSIX only.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <unistd.h>

#include "host/signals.h"

namespace tullog {

// Milliseconds from now until `deadline`; 0 once it has passed.
inline int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Reads one byte, waiting at most `milliseconds` (forever when negative);
// false on timeout, end of file, error or a terminating signal.
inline bool read_byte(int fd, unsigned char& byte, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const HostResult<bool> ready = wait_for_input(fd, milliseconds < 0 ? -1 : milliseconds_until(deadline));
    if (!ready.value && taken_up_again(ready.error)) continue;
    if (!ready.value) return false;
    const ssize_t count = ::read(fd, &byte, 1);
    if (count < 0 && taken_up_again(errno)) continue;
    if (count < 0 && errno == EAGAIN) continue;
    return count == 1;
  }
}

}  // namespace tullog
