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

}  // namespace tullog
