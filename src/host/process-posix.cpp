#include "host/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/signals.h"

namespace tullog {

namespace {

// The most an ending run writes at a time: a pipe with room takes this much
// without waiting.
constexpr std::size_t kEndingPiece = PIPE_BUF;

// Room for a terminal's file name.
constexpr std::size_t kTerminalNameRoom = 256;

// A description of the terminal on `fd` of the process's own that never
// blocks, or -1 when `fd` is no terminal, does not block already or the
// terminal cannot be opened again. The one found stays as it is: it may be
// the shell's too.
int open_nonblocking_terminal(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_NONBLOCK) != 0 || isatty(fd) != 1) return -1;
  char name[kTerminalNameRoom];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat found {};
  struct stat opened {};
  if (fstat(fd, &found) != 0 || fstat(own, &opened) != 0 || found.st_rdev != opened.st_rdev) {
    ::close(own);
    return -1;
  }
  return own;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

HostResult<> fill_standard_streams() {
  for (int fd = 0; fd < kStandardStreams; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open, so the new descriptor takes this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return {.error = errno};
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      const int error = errno;
      ::close(opened);
      if (!moved) return {.error = error};
    }
  }
  return {};
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

bool same_file(int fd, int other_fd) {
  struct stat one{};
  struct stat other{};
  if (fstat(fd, &one) != 0 || fstat(other_fd, &other) != 0) return false;
  if (one.st_dev == other.st_dev && one.st_ino == other.st_ino) return true;
  // The same terminal device, opened through another node of it.
  return is_terminal(fd) && is_terminal(other_fd) && one.st_rdev == other.st_rdev;
}

HostResult<> write_bytes(int fd, std::string_view bytes) {
  // Once a terminating signal has arrived, no write may wait in the system
  // beyond the time wait_for_output leaves: a stopped terminal is written
  // through a description that does not block, anything else a piece at a
  // time once it has room.
  int own = -1;
  bool opened = false;
  int error = 0;
  while (!bytes.empty()) {
    const bool ending = recorded_signal() != 0;
    if (ending && !opened) {
      own = open_nonblocking_terminal(fd);
      opened = true;
    }
    const int target = ending && own >= 0 ? own : fd;
    if (ending && wait_for_output(target).error != 0) {
      error = ETIMEDOUT;
      break;
    }
    const std::size_t piece = ending ? std::min(bytes.size(), kEndingPiece) : bytes.size();
    const ssize_t written = ::write(target, bytes.data(), piece);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // Standard output may come non-blocking from whoever started the program.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_output(target).error == 0) continue;
    error = written < 0 ? errno : EIO;
    break;
  }
  if (own >= 0) ::close(own);
  return {.error = error};
}

void write_unreported(int fd, std::string_view bytes) { write_bytes(fd, bytes); }

std::string_view home_directory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

void end_process(int status) { ::_exit(status); }

}  // namespace tullog
