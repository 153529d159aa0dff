// What every host call gives: `value`, what the call gives (a handle, a
// byte count, an offset, facts, names; a call that only acts gives Done),
// and `error`, the host's error number (errno, or a Win32 error as the
// POSIX number), 0 when the call did what was asked. A value is meant only
// where `error` is 0, unless the call says otherwise. The host layer decides
// nothing: what a failure means is for the layers above.
#pragma once

namespace tullog {

// The value of a call that only acts.
struct Done {};

// What a host call gives.
template <typename T = Done>
struct HostResult {
  T value{};
  int error = 0;
};

}  // namespace tullog
