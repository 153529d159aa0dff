// Which error number a failed host file call raises, the one shape in which
// a channel step gives a failure back for the channels to raise, and the
// context that names the file for the line on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text_services/failures/error_table.h"
#include "text_services/failures/fatal_error.h"

namespace tullog {

// A failure a channel step met, given back for the channels to raise once
// they have done with the channel.
struct FileFailure {
  ErrorNumber number = ErrorNumber::kPathFileAccessError;
  int host_error = 0;       // the host's own error, 0 for none
  bool stopped = false;     // a terminating signal ended the call: the run stops instead
  bool gives_up = false;    // the file is given up: its channel is closed and freed first
  std::uint64_t line = 0;   // the line of the file it was met on, counted from 1; 0 for none
};

// What a channel step gives back: nothing when it did what was asked, or
// when its failure stops nothing; else the failure.
using FileResult = std::optional<FileFailure>;

// What host error `host_error` in `step` ends the operation with, by the
// error table, else the step's own number; nothing when it is 0 or stops
// nothing.
FileResult step_failure(FileStep step, int host_error);

// The same, or the stop for a terminating signal that ended the call.
FileResult failure_of(FileStep step, int host_error);

// What a call that failed in `step` with `host_error` (never 0) ends the
// operation with: failure_of's, else 75.
FileFailure failed_call(FileStep step, int host_error);

// A failure's context naming the file `name` and the host's error.
ErrorContext name_context(std::string_view name, int host_error = 0);

// The error a failure of the file `name` raises, as a value; a stop for a
// terminating signal is thrown, being no failure to hold.
FatalError file_failure_error(const FileFailure& failure, std::string_view name, CallSite site);

// Raises the failure's error, or stops for a terminating signal; the file,
// the host's error and the line are named for the line on standard error.
[[noreturn]] void raise_file_failure(const FileFailure& failure, std::string_view name, CallSite site);

// Raises what a host call that failed in `step` with `host_error` (never 0)
// ends with.
[[noreturn]] void raise_host_failure(std::string_view name, FileStep step, int host_error, CallSite site);

}  // namespace tullog
