#include "text_services/channels/file_failure.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "host/signals.h"
#include "text_services/failures/error_table.h"
#include "text_services/failures/fatal_error.h"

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
FileResult step_failure(FileStep step, int host_error) {
  if (host_error == 0) return std::nullopt;
  if (step == FileStep::lock &&
      std::find(kLockNotKept.begin(), kLockNotKept.end(), host_error) != kLockNotKept.end()) {
    return std::nullopt;
  }
  std::optional<ErrorNumber> number = host_error_number(step, host_error);
  if (!number) {
    const auto row = std::find_if(kOtherwise.begin(), kOtherwise.end(), [step](const StepRow& r) { return r.step == step; });
    number = row != kOtherwise.end() ? row->number : ErrorNumber::kPathFileAccessError;
  }
  if (!number) return std::nullopt;
  return FileFailure{.number = *number, .host_error = host_error};
}

ErrorContext name_context(std::string_view name, int host_error) {
  ErrorContext context;
  context.file = name;
  context.host_error = host_error;
  return context;
}

FileResult failure_of(FileStep step, int host_error) {
  if (host_error == EINTR && recorded_signal() != 0) return FileFailure{.host_error = host_error, .stopped = true};
  return step_failure(step, host_error);
}

FileFailure failed_call(FileStep step, int host_error) {
  return failure_of(step, host_error).value_or(FileFailure{.host_error = host_error});
}

FatalError file_failure_error(const FileFailure& failure, std::string_view name, CallSite site) {
  if (failure.stopped) stop_if_signalled();
  ErrorContext context = name_context(name, failure.host_error);
  context.line = failure.line;
  return failure_value(failure.number, std::move(context), site);
}

void raise_file_failure(const FileFailure& failure, std::string_view name, CallSite site) {
  raise_again(file_failure_error(failure, name, site));
}

void raise_host_failure(std::string_view name, FileStep step, int host_error, CallSite site) {
  raise_file_failure(failed_call(step, host_error), name, site);
}

}  // namespace tullog
