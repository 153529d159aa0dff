// The signals of a run. A terminating signal is only recorded where it
// arrives; the run notices it at its next file or console operation, ends
// as after a failure (waiting history lines written, terminal given back)
// and then ends by that signal.
#pragma once

#include <cerrno>
#include <functional>
#include <span>

#include "host/host_result.h"

namespace tullog {

// Ignores the terminal's interrupt, quit and suspend keys, broken pipes and
// the file size limit (a write past it fails instead); records every
// terminating signal, which interrupts a blocking call rather than
// restarting it, and every fault signal that another process sends (a fault
// of the program's own keeps its default action). A signal the program was
// started with ignored stays ignored.
void handle_signals();

// The signals handle_signals records whoever sends them.
std::span<const int> terminating_signals();

// The recorded signal that arrived first since handle_signals, or 0.
int recorded_signal();

// Whether a call that failed with `error` is made again: an interrupted
// call is, unless a terminating signal interrupted it.
inline bool taken_up_again(int error) { return error == EINTR && recorded_signal() == 0; }

// Calls `start` with the signals that are recorded held back from the
// calling thread, so that a thread it starts holds them back for good and
// they keep arriving where the run notices them and where they interrupt a
// call.
void with_signals_held(const std::function<void()>& start);

// Waits until `fd` has input to read, at most `milliseconds` (forever when
// negative): whether it has. Not on timeout, on error, nor once a
// terminating signal has arrived, also one that came just before the wait
// began; the error is EINTR when a signal ended the wait, else 0 or the
// wait's error.
HostResult<bool> wait_for_input(int fd, int milliseconds);

// Waits `milliseconds`; EINTR, and at once, when a terminating signal has
// arrived, also one that came just before the wait began.
HostResult<> pause_unless_signalled(int milliseconds);

// Waits until `fd` takes more bytes: without a limit while no terminating
// signal has arrived, and only until about a second after it once one has,
// so that a stopped terminal cannot hold an ending run. ETIMEDOUT when that
// time is spent, or the error of the wait that failed.
HostResult<> wait_for_output(int fd);

// Ends the process by `signal_number` with its default action, so that its
// parent sees it end by that signal; kSignalStatusBase + the number should
// it survive.
inline constexpr int kSignalStatusBase = 128;
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace tullog
