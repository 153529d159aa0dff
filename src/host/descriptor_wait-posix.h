// One wait on one descriptor with a signal mask in place for the wait alone,
// for descriptors of any number. POSIX only; the form is chosen in CMake:
// ppoll where the host has it, else pselect with a set as large as the
// descriptor needs.
#pragma once

#include <signal.h>
#include <time.h>

namespace tullog {

enum class WaitFor { input, output };

// Waits until `fd` is ready for `what`, or has failed, at most `limit`
// (forever when null), with `mask` as the signal mask while it waits. The
// mask is put in place and the wait begins in one step, so that a signal
// that `mask` lets through ends the wait even when it came just before.
// Gives 1 when ready, 0 when the time is spent, -1 with errno otherwise
// (EINTR when a signal ended it).
int wait_on_descriptor(int fd, WaitFor what, const timespec* limit, const sigset_t& mask);

}  // namespace tullog
