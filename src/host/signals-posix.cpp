#include "host/signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "host/descriptor_wait-posix.h"

namespace tullog {

namespace {

// Signals whose default ends the process and that a user or the system
// sends. Not here: the interrupt, quit and suspend keys and SIGPIPE, which
// are ignored; SIGXFSZ, ignored so that a write past the size limit fails;
// the faults, recorded only when a process sends them; SIGKILL and SIGSTOP,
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

// Signals the system raises for a fault of the program's own, which a
// process may also send as it sends any other.
constexpr auto kFaultSignals = std::to_array<int>({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS});

constexpr auto kIgnoredSignals = std::to_array<int>({SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ});

// How long after a terminating signal an output may keep the run waiting.
constexpr long kEndingWaitNanoseconds = 1'000'000'000L;
constexpr long kNanosecondsPerSecond = 1'000'000'000L;
constexpr int kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1'000'000L;

// Written only by the handler, and only while first_signal is 0: when the
// signal came (monotonic clock), then the signal, so that whoever finds the
// signal finds its time too.
volatile std::sig_atomic_t first_signal = 0;
volatile time_t first_signal_seconds = 0;
volatile long first_signal_nanoseconds = 0;

extern "C" void record_signal(int signal_number) {
  if (first_signal != 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  first_signal_seconds = now.tv_sec;
  first_signal_nanoseconds = now.tv_nsec;
  first_signal = signal_number;
}

// The default action back for `signal_number`; a handler may call it.
void take_default_action(int signal_number) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
}

// Whether another process (or this one, by kill, sigqueue, a timer or the
// like) sent the signal, rather than the system raising it for a fault.
bool sent_by_a_process(const siginfo_t* info) {
  switch (info->si_code) {
    case SI_USER:
    case SI_QUEUE:
    case SI_TIMER:
    case SI_MESGQ:
    case SI_ASYNCIO:
#ifdef SI_TKILL
    case SI_TKILL:
#endif
#ifdef SI_LWP
    case SI_LWP:
#endif
      return true;
    default:
      return false;
  }
}

// Whether a fault comes again once its handler returns: the instruction that
// made it runs again. A trap, a refused system call and a fault reported
// after the event do not.
bool fault_recurs(int signal_number, int code) {
#ifdef BUS_MCEERR_AO
  if (signal_number == SIGBUS && code == BUS_MCEERR_AO) return false;
#endif
#ifdef SEGV_MTEAERR
  if (signal_number == SIGSEGV && code == SEGV_MTEAERR) return false;
#endif
  static_cast<void>(code);
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL;
}

// A fault signal that a process sends ends the run as SIGTERM does. A fault
// of the program's own is left to the default action, core image and all:
// the handler steps aside and the fault meets no handler the next time.
extern "C" void on_fault_signal(int signal_number, siginfo_t* info, void*) {
  if (info != nullptr && sent_by_a_process(info)) {
    record_signal(signal_number);
    return;
  }
  take_default_action(signal_number);
  // Held until the handler returns, then taken by the default action.
  if (info == nullptr || !fault_recurs(signal_number, info->si_code)) raise(signal_number);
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

// The signals the handlers record: the terminating ones and the faults.
sigset_t recorded_set() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : signal_set()) sigaddset(&held, signal_number);
  for (const int signal_number : kFaultSignals) sigaddset(&held, signal_number);
  return held;
}

// A signal ignored by whoever started the program is meant to stay so, as
// under nohup or for a background job of a shell without job control. The
// handler is set and the action it replaces learnt in one call, and an
// ignored signal's action put back: the signal is held meanwhile (see
// handle_signals), and one that came while held is dropped as the action
// is set back to ignoring it.
void handle_unless_ignored(int signal_number, const struct sigaction& action) {
  struct sigaction found {};
  if (sigaction(signal_number, &action, &found) == 0 && (found.sa_flags & SA_SIGINFO) == 0 &&
      found.sa_handler == SIG_IGN) {
    sigaction(signal_number, &found, nullptr);
  }
}

long long nanoseconds_of(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

timespec timespec_of_nanoseconds(long long nanoseconds) {
  return timespec{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                  static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
}

timespec timespec_of_milliseconds(int milliseconds) {
  return timespec{milliseconds / kMillisecondsPerSecond,
                  (milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond};
}

// What is left of the time an ending run's output may take; zero once spent.
timespec ending_time_left() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long end =
      nanoseconds_of(timespec{first_signal_seconds, first_signal_nanoseconds}) + kEndingWaitNanoseconds;
  return timespec_of_nanoseconds(std::max(0LL, end - nanoseconds_of(now)));
}

// Calls `wait` with the recorded signals held back, giving it the mask they
// were held from, which it waits with; the mask comes back before what
// `wait` gives is given.
template <typename Wait>
auto with_recorded_held(Wait wait) {
  const sigset_t held = recorded_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  const auto result = wait(before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

void handle_signals() {
  // Held while their actions change, so that none that was ignored is
  // recorded in between; the mask the program started with comes back.
  const sigset_t held = recorded_set();
  sigset_t started_with;
  const bool holding = pthread_sigmask(SIG_BLOCK, &held, &started_with) == 0;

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
  for (const int signal_number : signal_set()) handle_unless_ignored(signal_number, record);

  struct sigaction fault {};
  fault.sa_sigaction = on_fault_signal;
  sigfillset(&fault.sa_mask);
  fault.sa_flags = SA_SIGINFO;
  for (const int signal_number : kFaultSignals) handle_unless_ignored(signal_number, fault);
  if (holding) pthread_sigmask(SIG_SETMASK, &started_with, nullptr);
}

std::span<const int> terminating_signals() { return signal_set(); }

int recorded_signal() { return first_signal; }

// A fault of the thread's own still meets the default action: the system
// does not hold back a signal it raises for a fault.
void with_signals_held(const std::function<void()>& start) {
  const sigset_t held = recorded_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  try {
    start();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

HostResult<bool> wait_for_input(int fd, int milliseconds) {
  // The signals are held off from the look at the record until the wait has
  // begun, so that one arriving in between still ends the wait.
  return with_recorded_held([&](const sigset_t& before) {
    errno = 0;
    int ready = -1;
    if (first_signal == 0) {
      const timespec limit = timespec_of_milliseconds(milliseconds);
      ready = wait_on_descriptor(fd, WaitFor::input, milliseconds < 0 ? nullptr : &limit, before);
    }
    const int error = errno;
    return HostResult<bool>{ready > 0, ready > 0 ? 0 : error};
  });
}

HostResult<> pause_unless_signalled(int milliseconds) {
  const bool whole = with_recorded_held([&](const sigset_t& before) {
    timespec left = timespec_of_milliseconds(milliseconds);
    // Another signal that ends the wait early does not end the pause.
    while (first_signal == 0) {
      timespec start{};
      clock_gettime(CLOCK_MONOTONIC, &start);
      if (pselect(0, nullptr, nullptr, nullptr, &left, &before) == 0 || errno != EINTR) break;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long rest = nanoseconds_of(left) - (nanoseconds_of(now) - nanoseconds_of(start));
      if (rest <= 0) break;
      left = timespec_of_nanoseconds(rest);
    }
    return first_signal == 0;
  });
  return {.error = whole ? 0 : EINTR};
}

HostResult<> wait_for_output(int fd) {
  for (;;) {
    // Held as in wait_for_input: a signal arriving after the look at the
    // record still ends an unlimited wait.
    struct Waited {
      int ready;
      int error;
    };
    const auto [ready, error] = with_recorded_held([&](const sigset_t& before) {
      int waited = -1;
      if (first_signal == 0) {
        waited = wait_on_descriptor(fd, WaitFor::output, nullptr, before);
      } else {
        // Once the time is spent, still a look: an output with room takes its bytes.
        const timespec left = ending_time_left();
        waited = wait_on_descriptor(fd, WaitFor::output, &left, before);
      }
      return Waited{waited, errno};
    });
    // Ready also when the descriptor has failed: the write that follows tells.
    if (ready > 0) return {};
    // Only a wait with a limit times out.
    if (ready == 0) return {.error = ETIMEDOUT};
    if (error != EINTR) return {.error = error};
  }
}

void end_by_signal(int signal_number) {
  // The run has ended in order; a core image of that end would tell nothing.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  take_default_action(signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal_number);
  _exit(kSignalStatusBase + signal_number);
}

}  // namespace tullog
