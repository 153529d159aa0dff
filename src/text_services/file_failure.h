// Which error number a failed host file call raises, and the context that
// names the file for the line on standard error.
#pragma once

#include <optional>
#include <string_view>

#include "text_services/fatal_error.h"

namespace tullog {

// The step of a sequential-file operation a host call serves.
enum class FileStep {
  open_input,      // opening a file to read
  open_append,     // opening an existing file to append
  create,          // creating a missing file to append
  list_directory,  // looking for the file under another letter case
  describe,        // learning which file was opened, and its kind
  lock,            // locking a file opened to append
  read,
  write,
  seek,
  truncate,        // cutting off old bytes after appended text
  close,
};

// The error number for host error `host_error` in `step`; none when that
// failure does not stop the operation.
std::optional<ErrorNumber> file_error_number(FileStep step, int host_error);

// A failure's context naming the file `name` and the host's error.
ErrorContext name_context(std::string_view name, int host_error = 0);

// What a failed host call ends the operation with: an error number, or the
// stop for a terminating signal that ended the call.
struct Failure {
  ErrorNumber number = ErrorNumber::kPathFileAccessError;
  bool stopped = false;
};

// What the host's error in `step` ends the operation with; none when the
// call did what was asked, or its failure does not stop the operation.
std::optional<Failure> failure_of(FileStep step, int host_error);

// Raises the failure's error, or stops for a terminating signal; the file
// and the host's error are named for the line on standard error.
[[noreturn]] void raise_file_failure(Failure failure, std::string_view name, int host_error, CallSite site);

// Raises what a host call that failed in `step` with `host_error` (never 0)
// ends with.
[[noreturn]] void raise_host_failure(std::string_view name, FileStep step, int host_error, CallSite site);

}  // namespace tullog
