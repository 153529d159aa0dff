#include "text_services/file_failure.h"

#include <array>
#include <cerrno>

#include "host/file_system.h"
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
  int number;
};

// The first row that names the error for the step holds; a failure no row
// names falls to the step's own row below.
constexpr std::array kFailures = std::to_array<FailureRow>({
    // The file itself is missing: its directory was found first.
    {ENOENT, steps(FileStep::open_input), kFileNotFound},
    // A directory on the path is missing or is not a directory.
    {ENOENT, steps(FileStep::open_append, FileStep::create, FileStep::list_directory),
     kPathNotFound},
    {ENOTDIR, kNamed, kPathNotFound},
    // Links that lead nowhere, a component longer than the host allows.
    {ELOOP, kNamed, kBadFileName},
    {ENAMETOOLONG, kNamed, kBadFileName},
    // Another program holds the file (a program being run, for writing); the
    // medium is write-protected.
    {EWOULDBLOCK, kEveryStep, kPermissionDenied},
    {EAGAIN, kEveryStep, kPermissionDenied},
    {ETXTBSY, kOpens, kPermissionDenied},
    {EROFS, kEveryStep, kPermissionDenied},
    // File systems without advisory locks: appending goes on unlocked.
    {ENOLCK, steps(FileStep::lock), 0},
    {EOPNOTSUPP, steps(FileStep::lock), 0},
    {ENOTSUP, steps(FileStep::lock), 0},
    // Access refused for this file.
    {EACCES, kOpens | kTransfers, kPathFileAccessError},
    {EPERM, kOpens | kTransfers, kPathFileAccessError},
    {EISDIR, kOpens | kTransfers, kPathFileAccessError},
    // No file handle free, in the process or in the system.
    {EMFILE, kNamed, kTooManyFiles},
    {ENFILE, kNamed, kTooManyFiles},
    {ENOMEM, kEveryStep, kOutOfMemory},
    // No room: for a new directory entry, or for the data.
    {ENOSPC, steps(FileStep::create), kTooManyFiles},
    {kQuotaExceeded, steps(FileStep::create), kTooManyFiles},
    {ENOSPC, kWrites, kDiskFull},
    {kQuotaExceeded, kWrites, kDiskFull},
    // The file would pass the size limit the process runs under.
    {EFBIG, kWrites, kDiskFull},
    // Device-level failures.
    {EIO, kEveryStep, kDeviceIoError},
    {ENXIO, kEveryStep, kDeviceUnavailable},
    {ENODEV, kEveryStep, kDeviceUnavailable},
});

struct StepRow {
  FileStep step;
  int number;
};

constexpr std::array kOtherwise = std::to_array<StepRow>({
    {FileStep::open_input, kFileNotFound},
    {FileStep::open_append, kPathFileAccessError},
    {FileStep::create, kPathFileAccessError},
    // The file is looked for as though the directory held no such name.
    {FileStep::list_directory, 0},
    {FileStep::describe, kPathFileAccessError},
    {FileStep::lock, kPathFileAccessError},
    {FileStep::read, kPathFileAccessError},
    {FileStep::write, kPathFileAccessError},
    {FileStep::seek, kBadRecordNumber},
    {FileStep::truncate, kPathFileAccessError},
    {FileStep::close, kPathFileAccessError},
});

}  // namespace

int file_error_number(FileStep step, int host_error) {
  for (const FailureRow& row : kFailures) {
    if (row.host_error == host_error && (row.steps & step_bit(step)) != 0) return row.number;
  }
  for (const StepRow& row : kOtherwise) {
    if (row.step == step) return row.number;
  }
  return kPathFileAccessError;
}

ErrorContext name_context(std::string_view name, int host_error) {
  ErrorContext context;
  context.file = name;
  context.host_error = host_error;
  return context;
}

}  // namespace tullog
