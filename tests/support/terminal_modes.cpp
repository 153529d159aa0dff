/*
 * Compares terminal modes and drains waiting input, for which line buffering is switched off and
 * the saved modes are then put back.
 */
#include "support/terminal_modes.h"

#include <poll.h>
#include <unistd.h>

namespace tullog {

termios modes_of(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::string bytes_arriving(int fd, int quiet_ms) {
  std::string bytes;
  pollfd wanted{fd, POLLIN, 0};
  // The wait starts anew after each piece; end of file or an error ends it too.
  while (poll(&wanted, 1, quiet_ms) > 0) {
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

std::string waiting_input(int fd) {
  const termios before = modes_of(fd);
  termios raw = before;
  // Without ICANON an unfinished line can be read as well; VMIN and VTIME of 0 let a read return
  // at once when nothing waits.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  const std::string waiting = bytes_arriving(fd, 50);
  tcsetattr(fd, TCSANOW, &before);
  return waiting;
}

}  // namespace tullog
