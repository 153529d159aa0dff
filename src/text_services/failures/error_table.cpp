#include "text_services/failures/error_table.h"

#include <algorithm>
#include <cerrno>

#include "host/file_system.h"

namespace tullog {

namespace {

template <typename... Steps>
constexpr FileSteps steps(Steps... each) {
  return (step_bit(each) | ...);
}

constexpr FileSteps kEveryStep = ~0u;
constexpr FileSteps kOpens = steps(FileStep::open_input, FileStep::open_append, FileStep::create);
// Every step that looks a name up.
constexpr FileSteps kNamed = kOpens | steps(FileStep::list_directory);
constexpr FileSteps kTransfers = steps(FileStep::describe, FileStep::lock, FileStep::read, FileStep::write,
                                       FileStep::truncate, FileStep::close);
constexpr FileSteps kWrites = steps(FileStep::write, FileStep::truncate, FileStep::close);

// A host error names one number in a step: no two rows share a host error
// in the same step.
constexpr std::array kRows = std::to_array<ErrorRow>({
    {ErrorNumber::kIllegalFunctionCall, "Illegal function call", "illegal function call"},
    {ErrorNumber::kOverflow, "Overflow", "a number too large to hold"},
    {ErrorNumber::kOutOfMemory, "Out of memory", "out of memory", {{{ENOMEM, kEveryStep, {}}}}},
    {ErrorNumber::kTypeMismatch, "Type mismatch", "a text that is not a number"},
    // The storage texts are held in, which a line read or a name made may exhaust.
    {ErrorNumber::kOutOfStringSpace, "Out of string space", "not enough memory to hold the text"},
    {ErrorNumber::kDeviceFault, "Device fault", "device fault"},
    {ErrorNumber::kBadFileNameOrNumber, "Bad file name or number", "a channel or file name it cannot take"},
    // The file itself is missing: its directory was found first.
    {ErrorNumber::kFileNotFound, "File not found", "file not found", {{{ENOENT, steps(FileStep::open_input), {}}}}},
    {ErrorNumber::kBadFileMode, "Bad file mode", "the channel is not open for that use"},
    {ErrorNumber::kFileAlreadyOpen, "File already open", "file already open"},
    {ErrorNumber::kDeviceIoError, "Device I/O error", "input/output error", {{{EIO, kEveryStep, {}}}}},
    {ErrorNumber::kDiskFull,
     "Disk full",
     "disk full",
     {{
         {ENOSPC, kWrites, {}},
         {kQuotaExceeded, kWrites, "disk quota exceeded"},
         // The file would pass the size limit the process runs under.
         {EFBIG, kWrites, "the file would grow past the size limit"},
     }}},
    {ErrorNumber::kInputPastEndOfFile, "Input past end of file", "read past its end"},
    {ErrorNumber::kBadRecordNumber, "Bad record number", "cannot be positioned"},
    {ErrorNumber::kBadFileName,
     "Bad file name",
     "not a usable file name",
     {{
         // Links that lead nowhere, a component longer than the host allows.
         {ELOOP, kNamed, "too many symbolic links on its path"},
         {ENAMETOOLONG, kNamed, "its name is longer than the system allows"},
     }}},
    {ErrorNumber::kTooManyFiles,
     "Too many files",
     "too many files open",
     {{
         // No file handle free, in the process or in the system.
         {EMFILE, kNamed, {}},
         {ENFILE, kNamed, {}},
         // No room for a new directory entry.
         {ENOSPC, steps(FileStep::create), "no room for a new file"},
         {kQuotaExceeded, steps(FileStep::create), "no room for a new file within the disk quota"},
     }}},
    // Device names, and the host's devices that are not there.
    {ErrorNumber::kDeviceUnavailable,
     "Device unavailable",
     "device unavailable",
     {{{ENXIO, kEveryStep, {}}, {ENODEV, kEveryStep, {}}}}},
    {ErrorNumber::kPermissionDenied,
     "Permission denied",
     "permission denied",
     {{
         // Another program holds the file (a program being run, for
         // writing); the medium is write-protected. Only the lock on the
         // history file waits for no one.
         {EWOULDBLOCK, kEveryStep, "another run is writing it"},
         {EAGAIN, kEveryStep, "another run is writing it"},
         {ETXTBSY, kOpens, "a program being run holds it"},
         {EROFS, kEveryStep, "the file system is read-only"},
     }}},
    {ErrorNumber::kDiskNotReady, "Disk not ready", "disk not ready"},
    {ErrorNumber::kDiskMediaError, "Disk-media error", "disk-media error"},
    // Access refused for this file, or a file of a kind the channel does not take.
    {ErrorNumber::kPathFileAccessError,
     "Path/File access error",
     "access refused",
     {{
         {EACCES, kOpens | kTransfers, {}},
         {EPERM, kOpens | kTransfers, {}},
         {EISDIR, kOpens | kTransfers, "it is a directory"},
     }}},
    // A directory on the path is missing or is not a directory.
    {ErrorNumber::kPathNotFound,
     "Path not found",
     "a directory on its path does not exist",
     {{
         {ENOENT, steps(FileStep::open_append, FileStep::create, FileStep::list_directory), {}},
         {ENOTDIR, kNamed, {}},
     }}},
    {ErrorNumber::kUnprintableError, "Unprintable error", "unprintable error"},
});

static_assert(std::is_sorted(kRows.begin(), kRows.end(),
                             [](const ErrorRow& a, const ErrorRow& b) { return a.number < b.number; }));

// The causes a row lists, up to the first empty place.
std::span<const HostCause> causes_of(const ErrorRow& row) {
  const auto end = std::find_if(row.host_causes.begin(), row.host_causes.end(),
                                [](const HostCause& cause) { return cause.host_error == 0; });
  return {row.host_causes.begin(), end};
}

}  // namespace

std::span<const ErrorRow> error_rows() { return kRows; }

const ErrorRow& error_row(ErrorNumber number) {
  const auto found = std::find_if(kRows.begin(), kRows.end(), [number](const ErrorRow& row) { return row.number == number; });
  return found != kRows.end() ? *found : kRows.back();
}

std::optional<ErrorNumber> host_error_number(FileStep step, int host_error) {
  for (const ErrorRow& row : kRows) {
    for (const HostCause& cause : causes_of(row)) {
      if (cause.host_error == host_error && (cause.steps & step_bit(step)) != 0) return row.number;
    }
  }
  return std::nullopt;
}

bool is_known_host_error(int host_error) {
  return std::any_of(kRows.begin(), kRows.end(), [host_error](const ErrorRow& row) {
    const std::span<const HostCause> causes = causes_of(row);
    return std::any_of(causes.begin(), causes.end(),
                       [host_error](const HostCause& cause) { return cause.host_error == host_error; });
  });
}

// Where two names of the host are one error (a quota the host does not tell
// from a full disk), the first cause listed speaks for it.
std::string_view error_words(ErrorNumber number, int host_error) {
  const ErrorRow& row = error_row(number);
  for (const HostCause& cause : causes_of(row)) {
    if (cause.host_error == host_error) return cause.words.empty() ? row.words : cause.words;
  }
  return row.words;
}

}  // namespace tullog
