#include "host/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/signals.h"

namespace {

constexpr int kStandardStreams = 3;

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool fill_standard_streams() {
  for (int fd = 0; fd < kStandardStreams; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open, so the new descriptor takes this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR && recorded_signal() == 0) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // Cut short by a terminating signal: the run is to end, and the terminal
    // may not take the rest (output stopped) for as long as it likes.
    if (!bytes.empty() && recorded_signal() != 0) return false;
  }
  return true;
}

void write_unreported(int fd, std::string_view bytes) { write_all(fd, bytes); }

std::string_view home_directory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

void end_process(int status) { ::_exit(status); }
