// The error numbers in one table: for each number its message, its cause in
// plain words, and the host errors that raise it with the file steps they
// raise it in. The report's message, the line on standard error and the
// number a failed host call raises all read it, so that a number and the
// words beside it never tell two stories.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "text_services/failures/fatal_error.h"

namespace tullog {

// The step of a sequential-file operation a host call serves: a host error
// may raise one number in one step and another in another.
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

// The file steps a host error raises a number in, one bit a step.
using FileSteps = unsigned;

constexpr FileSteps step_bit(FileStep step) { return 1u << static_cast<unsigned>(step); }

// A host error that raises a row's number: in which steps, and, where the
// host tells more than the number does, the cause in words of its own
// (empty: the number's own words).
struct HostCause {
  int host_error = 0;  // 0 ends a row's list
  FileSteps steps = 0;
  std::string_view words;
};

// The most host errors one number has.
inline constexpr std::size_t kMostHostCauses = 5;

// One error number: what the report prints, what the line in plain words
// says, and what the host gives for it.
struct ErrorRow {
  ErrorNumber number;
  std::string_view message;
  std::string_view words;
  std::array<HostCause, kMostHostCauses> host_causes = {};
};

// Every row, in the order of the numbers.
std::span<const ErrorRow> error_rows();

// The row of `number`; the row of 255, "Unprintable error", for a number
// without one.
const ErrorRow& error_row(ErrorNumber number);

// The number host error `host_error` raises in `step`, by the table; none
// when no row names it for that step.
std::optional<ErrorNumber> host_error_number(FileStep step, int host_error);

// Whether any row names `host_error`.
bool is_known_host_error(int host_error);

// The cause of `number` in plain words, told more closely by `host_error`
// where the number's row has words for it; the number's own words
// otherwise. Never the words of another number.
std::string_view error_words(ErrorNumber number, int host_error = 0);

}  // namespace tullog
