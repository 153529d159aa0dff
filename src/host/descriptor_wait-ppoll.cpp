#include "host/descriptor_wait-posix.h"

#include <cerrno>

#include <poll.h>

namespace tullog {

int wait_on_descriptor(int fd, WaitFor what, const timespec* limit, const sigset_t& mask) {
  pollfd wanted{fd, static_cast<short>(what == WaitFor::input ? POLLIN : POLLOUT), 0};
  const int ready = ppoll(&wanted, 1, limit, &mask);
  if (ready > 0 && (wanted.revents & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  // A hang-up or an error is ready too: the read or write that follows tells.
  return ready > 0 ? 1 : ready;
}

}  // namespace tullog
