#include "host/process.h"

#include <cerrno>
#include <unistd.h>

bool is_terminal(int fd) { return isatty(fd) == 1; }

void write_unreported(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void end_process(int status) { ::_exit(status); }
