#include "text_services/file_failure.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "host/signals.h"
#include "text_services/error_table.h"
#include "text_services/fatal_error.h"

namespace tullog {

namespace {

// File systems without advisory locks: appending goes on unlocked. These
// failures stop nothing, and no number is raised for them.
constexpr std::array kLockNotKept = std::to_array<int>({ENOLCK, EOPNOTSUPP, ENOTSUP});

struct StepRow {
  FileStep step;
  std::optional<ErrorNumber> number;
};

constexpr std::array kOtherwise = std::to_array<StepRow>({
    {FileStep::open_input, ErrorNumber::kFileNotFound},
    {FileStep::open_append, ErrorNumber::kPathFileAccessError},
    {FileStep::create, ErrorNumber::kPathFileAccessError},
    // The file is looked for as though the directory held no such name.
    {FileStep::list_directory, std::nullopt},
    {FileStep::describe, ErrorNumber::kPathFileAccessError},
    {FileStep::lock, ErrorNumber::kPathFileAccessError},
    {FileStep::read, ErrorNumber::kPathFileAccessError},
    {FileStep::write, ErrorNumber::kPathFileAccessError},
    {FileStep::seek, ErrorNumber::kBadRecordNumber},
    {FileStep::truncate, ErrorNumber::kPathFileAccessError},
    {FileStep::close, ErrorNumber::kPathFileAccessError},
});

}  // namespace

// The error table's number for the host error in the step; a failure it
// does not name falls to the step's own row.
std::optional<ErrorNumber> file_error_number(FileStep step, int host_error) {
  if (step == FileStep::lock &&
      std::find(kLockNotKept.begin(), kLockNotKept.end(), host_error) != kLockNotKept.end()) {
    return std::nullopt;
  }
  if (const std::optional<ErrorNumber> number = host_error_number(step, host_error)) return number;
  for (const StepRow& row : kOtherwise) {
    if (row.step == step) return row.number;
  }
  return ErrorNumber::kPathFileAccessError;
}

ErrorContext name_context(std::string_view name, int host_error) {
  ErrorContext context;
  context.file = name;
  context.host_error = host_error;
  return context;
}

std::optional<Failure> failure_of(FileStep step, int host_error) {
  if (host_error == 0) return std::nullopt;
  if (host_error == EINTR && recorded_signal() != 0) return Failure{.stopped = true};
  if (const std::optional<ErrorNumber> number = file_error_number(step, host_error)) return Failure{*number};
  return std::nullopt;
}

void raise_file_failure(Failure failure, std::string_view name, int host_error, CallSite site) {
  if (failure.stopped) stop_if_signalled();
  raise_error(failure.number, name_context(name, host_error), site);
}

void raise_host_failure(std::string_view name, FileStep step, int host_error, CallSite site) {
  raise_file_failure(failure_of(step, host_error).value_or(Failure{}), name, host_error, site);
}

}  // namespace tullog
