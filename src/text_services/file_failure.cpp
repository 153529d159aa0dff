#include "text_services/file_failure.h"

#include <array>
#include <cerrno>

#include "host/file_system.h"
#include "host/signals.h"
#include "text_services/fatal_error.h"

namespace tullog {

namespace {

using StepSet = unsigned;

constexpr StepSet step_bit(FileStep step) { return 1u << static_cast<unsigned>(step); }

template <typename... Steps>
constexpr StepSet steps(Steps... each) {
  return (step_bit(each) | ...);
}

constexpr StepSet kEveryStep = ~0u;
constexpr StepSet kOpens = steps(FileStep::open_input, FileStep::open_append, FileStep::create);
// Every step that looks a name up.
constexpr StepSet kNamed = kOpens | steps(FileStep::list_directory);
constexpr StepSet kTransfers = steps(FileStep::describe, FileStep::lock, FileStep::read,
                                     FileStep::write, FileStep::truncate, FileStep::close);
constexpr StepSet kWrites = steps(FileStep::write, FileStep::truncate, FileStep::close);

struct FailureRow {
  int host_error;
  StepSet steps;
  std::optional<ErrorNumber> number;  // none: the failure does not stop the operation
};

// The first row that names the error for the step holds; a failure no row
// names falls to the step's own row below.
constexpr std::array kFailures = std::to_array<FailureRow>({
    // The file itself is missing: its directory was found first.
    {ENOENT, steps(FileStep::open_input), ErrorNumber::kFileNotFound},
    // A directory on the path is missing or is not a directory.
    {ENOENT, steps(FileStep::open_append, FileStep::create, FileStep::list_directory),
     ErrorNumber::kPathNotFound},
    {ENOTDIR, kNamed, ErrorNumber::kPathNotFound},
    // Links that lead nowhere, a component longer than the host allows.
    {ELOOP, kNamed, ErrorNumber::kBadFileName},
    {ENAMETOOLONG, kNamed, ErrorNumber::kBadFileName},
    // Another program holds the file (a program being run, for writing); the
    // medium is write-protected.
    {EWOULDBLOCK, kEveryStep, ErrorNumber::kPermissionDenied},
    {EAGAIN, kEveryStep, ErrorNumber::kPermissionDenied},
    {ETXTBSY, kOpens, ErrorNumber::kPermissionDenied},
    {EROFS, kEveryStep, ErrorNumber::kPermissionDenied},
    // File systems without advisory locks: appending goes on unlocked.
    {ENOLCK, steps(FileStep::lock), std::nullopt},
    {EOPNOTSUPP, steps(FileStep::lock), std::nullopt},
    {ENOTSUP, steps(FileStep::lock), std::nullopt},
    // Access refused for this file.
    {EACCES, kOpens | kTransfers, ErrorNumber::kPathFileAccessError},
    {EPERM, kOpens | kTransfers, ErrorNumber::kPathFileAccessError},
    {EISDIR, kOpens | kTransfers, ErrorNumber::kPathFileAccessError},
    // No file handle free, in the process or in the system.
    {EMFILE, kNamed, ErrorNumber::kTooManyFiles},
    {ENFILE, kNamed, ErrorNumber::kTooManyFiles},
    {ENOMEM, kEveryStep, ErrorNumber::kOutOfMemory},
    // No room: for a new directory entry, or for the data.
    {ENOSPC, steps(FileStep::create), ErrorNumber::kTooManyFiles},
    {kQuotaExceeded, steps(FileStep::create), ErrorNumber::kTooManyFiles},
    {ENOSPC, kWrites, ErrorNumber::kDiskFull},
    {kQuotaExceeded, kWrites, ErrorNumber::kDiskFull},
    // The file would pass the size limit the process runs under.
    {EFBIG, kWrites, ErrorNumber::kDiskFull},
    // Device-level failures.
    {EIO, kEveryStep, ErrorNumber::kDeviceIoError},
    {ENXIO, kEveryStep, ErrorNumber::kDeviceUnavailable},
    {ENODEV, kEveryStep, ErrorNumber::kDeviceUnavailable},
});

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

std::optional<ErrorNumber> file_error_number(FileStep step, int host_error) {
  for (const FailureRow& row : kFailures) {
    if (row.host_error == host_error && (row.steps & step_bit(step)) != 0) return row.number;
  }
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
