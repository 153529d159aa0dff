// Waiting for a child process with a time limit. A child that outlives the
// limit is a failure of the test, never an exit status: it is killed, the
// failure is recorded, and kTimedOut comes back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>

namespace tullog {

// Gives the calling (child) process the default action for every signal
// that has one to give, so that what the test's own starter ignored (under
// nohup, say) changes nothing in it.
inline void take_default_signal_actions() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) std::signal(signal_number, SIG_DFL);
  }
}

// How long a test lets a run of the built program take: well past the
// longest the program waits of its own accord (ten seconds for another
// run's lock on a file it appends to), so that only a run that hangs fails.
inline constexpr std::chrono::milliseconds kProgramRunLimit = std::chrono::seconds(30);

// What wait_for_child gives for a child that did not end in time; no wait
// status has this value.
inline constexpr int kTimedOut = -1;

// Waits until `child` ends, at most `limit`, running `meanwhile` between
// looks (to feed a terminal emulator, say); the wait status, or kTimedOut.
inline int wait_for_child(pid_t child, std::chrono::milliseconds limit,
                          const std::function<void()>& meanwhile = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended < 0) {
      ADD_FAILURE() << "no child " << child << " to wait for";
      return kTimedOut;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    if (meanwhile) meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "child " << child << " still running after " << limit.count() << " ms";
  return kTimedOut;
}

// The exit status of a child that exited, 128 + the signal of one that a
// signal ended (as a shell shows it), or kTimedOut.
inline int shell_status(int wait_status) {
  if (wait_status == kTimedOut) return kTimedOut;
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return kTimedOut;
}

}  // namespace tullog
