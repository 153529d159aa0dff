#include "host/signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Signals whose default ends the process and that a user or the system
// sends. Not here: the interrupt, quit and suspend keys and SIGPIPE, which
// are ignored; SIGXFSZ, ignored so that a write past the size limit fails;
// the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), after which
// a handler that returns would meet the fault again; SIGKILL and SIGSTOP,
// which cannot be caught.
constexpr auto kNamedTerminatingSignals = std::to_array<int>({
    SIGTERM, SIGHUP, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
});

constexpr auto kIgnoredSignals = std::to_array<int>({SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ});

constexpr int kSignalStatusBase = 128;

// Written only by the handler, and only while it is 0.
volatile std::sig_atomic_t first_signal = 0;

extern "C" void record_signal(int signal_number) {
  if (first_signal == 0) first_signal = signal_number;
}

// The named signals and, where the host has them, the real-time ones, whose
// default also ends the process. Built once, before any handler is set.
const std::vector<int>& signal_set() {
  static const std::vector<int> all = [] {
    std::vector<int> signals(kNamedTerminatingSignals.begin(), kNamedTerminatingSignals.end());
#ifdef SIGRTMIN
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
#endif
    return signals;
  }();
  return all;
}

}  // namespace

void take_over_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : kIgnoredSignals) sigaction(signal_number, &ignore, nullptr);

  struct sigaction record {};
  record.sa_handler = record_signal;
  // One at a time: the first that arrives is the one the run ends by.
  sigfillset(&record.sa_mask);
  // No SA_RESTART: a read or wait that blocks returns, and the run notices.
  record.sa_flags = 0;
  for (const int signal_number : signal_set()) sigaction(signal_number, &record, nullptr);
}

std::span<const int> terminating_signals() { return signal_set(); }

int recorded_signal() { return first_signal; }

void with_signals_held(const std::function<void()>& start) {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signal_number : signal_set()) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  try {
    start();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool wait_for_input(int fd, int milliseconds) {
  // The signals are held off from the look at the record until the wait has
  // begun, so that one arriving in between still ends the wait.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signal_number : signal_set()) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before);
  errno = 0;
  int ready = -1;
  if (first_signal == 0) {
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(fd, &wanted);
    timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    ready = pselect(fd + 1, &wanted, nullptr, nullptr, milliseconds < 0 ? nullptr : &limit, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ready > 0;
}

void end_by_signal(int signal_number) {
  // The run has ended in order; a core image of that end would tell nothing.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal_number);
  _exit(kSignalStatusBase + signal_number);
}
