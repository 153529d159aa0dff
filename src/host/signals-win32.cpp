#include "host/signals.h"

#include <cerrno>
#include <cstdlib>
#include <io.h>

#include <windows.h>

namespace tullog {

namespace {

// Ctrl-C and Ctrl-Break do nothing during the run, as the interrupt key does
// on POSIX; closing the console or logging off still ends the process.
BOOL WINAPI ignore_break(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

// Windows sends no terminating signal that a run could notice: closing the
// console ends the process from the control handler's thread.
void handle_signals() { SetConsoleCtrlHandler(ignore_break, TRUE); }

std::span<const int> terminating_signals() { return {}; }

// A console control event is handled on a thread the system starts for it.
void with_signals_held(const std::function<void()>& start) { start(); }

int recorded_signal() { return 0; }

HostResult<bool> wait_for_input(int fd, int milliseconds) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return {false, EBADF};
  return {WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds)) ==
          WAIT_OBJECT_0};
}

HostResult<> pause_unless_signalled(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
  return {};
}

// A write on Windows waits in WriteFile itself: nothing is left to wait for.
HostResult<> wait_for_output(int) { return {}; }

void end_by_signal(int signal_number) { std::_Exit(kSignalStatusBase + signal_number); }

}  // namespace tullog
