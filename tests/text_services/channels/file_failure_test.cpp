// Host error numbers as the program's error numbers, step by step.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/file_system.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/file_failure.h"
#include "support/error_numbers.h"

namespace tullog {

namespace {

// One row of the table: a step and the host error met in it are the input, and the number is what
// must come out. The step belongs to the input because the same host error can mean different
// things. ENOSPC gives kTooManyFiles from create, kDiskFull from write and kPathFileAccessError
// from open_append.
struct FailureCase {
  FileStep step;
  int host_error;
  // kNoError here stands for a step that must not fail at all, as with ENOLCK from lock: the row
  // then expects an empty result.
  ErrorNumber number;
};

// Each row is checked by a call of its own, so the order only groups rows by meaning. A host error
// whose number depends on the step needs a row for each step that differs: EACCES is
// kPathFileAccessError when opening, kBadRecordNumber when seeking and no failure when listing a
// directory. A row for one step therefore proves nothing about another.
constexpr FailureCase kCases[] = {
    // A missing file, or a missing directory on the way to it.
    {FileStep::open_input, ENOENT, ErrorNumber::kFileNotFound},
    {FileStep::list_directory, ENOENT, ErrorNumber::kPathNotFound},
    {FileStep::list_directory, ENOTDIR, ErrorNumber::kPathNotFound},
    {FileStep::open_input, ENOTDIR, ErrorNumber::kPathNotFound},
    {FileStep::open_append, ENOTDIR, ErrorNumber::kPathNotFound},
    {FileStep::create, ENOENT, ErrorNumber::kPathNotFound},
    {FileStep::create, ENOTDIR, ErrorNumber::kPathNotFound},
    // Access refused.
    {FileStep::open_input, EACCES, ErrorNumber::kPathFileAccessError},
    {FileStep::open_append, EACCES, ErrorNumber::kPathFileAccessError},
    {FileStep::open_append, EPERM, ErrorNumber::kPathFileAccessError},
    {FileStep::open_input, EISDIR, ErrorNumber::kPathFileAccessError},
    {FileStep::open_append, EISDIR, ErrorNumber::kPathFileAccessError},
    {FileStep::create, EACCES, ErrorNumber::kPathFileAccessError},
    {FileStep::read, EISDIR, ErrorNumber::kPathFileAccessError},
    {FileStep::write, EPERM, ErrorNumber::kPathFileAccessError},
    {FileStep::close, EACCES, ErrorNumber::kPathFileAccessError},
    // Sharing conflicts and write protection.
    {FileStep::lock, EWOULDBLOCK, ErrorNumber::kPermissionDenied},
    {FileStep::read, EWOULDBLOCK, ErrorNumber::kPermissionDenied},
    {FileStep::open_append, EROFS, ErrorNumber::kPermissionDenied},
    {FileStep::create, EROFS, ErrorNumber::kPermissionDenied},
    {FileStep::write, EROFS, ErrorNumber::kPermissionDenied},
    {FileStep::open_append, ETXTBSY, ErrorNumber::kPermissionDenied},
    // No file handle free, whichever step meets it.
    {FileStep::open_input, EMFILE, ErrorNumber::kTooManyFiles},
    {FileStep::open_input, ENFILE, ErrorNumber::kTooManyFiles},
    {FileStep::open_append, EMFILE, ErrorNumber::kTooManyFiles},
    {FileStep::open_append, ENFILE, ErrorNumber::kTooManyFiles},
    {FileStep::create, EMFILE, ErrorNumber::kTooManyFiles},
    {FileStep::list_directory, EMFILE, ErrorNumber::kTooManyFiles},
    // A name the host cannot follow: a loop of links, a component too long.
    {FileStep::open_input, ELOOP, ErrorNumber::kBadFileName},
    {FileStep::open_append, ELOOP, ErrorNumber::kBadFileName},
    {FileStep::create, ELOOP, ErrorNumber::kBadFileName},
    {FileStep::list_directory, ELOOP, ErrorNumber::kBadFileName},
    {FileStep::open_input, ENAMETOOLONG, ErrorNumber::kBadFileName},
    // Memory.
    {FileStep::open_input, ENOMEM, ErrorNumber::kOutOfMemory},
    {FileStep::open_append, ENOMEM, ErrorNumber::kOutOfMemory},
    {FileStep::read, ENOMEM, ErrorNumber::kOutOfMemory},
    // No room.
    {FileStep::create, ENOSPC, ErrorNumber::kTooManyFiles},
    {FileStep::create, kQuotaExceeded, ErrorNumber::kTooManyFiles},
    {FileStep::write, ENOSPC, ErrorNumber::kDiskFull},
    {FileStep::write, kQuotaExceeded, ErrorNumber::kDiskFull},
    {FileStep::write, EFBIG, ErrorNumber::kDiskFull},
    {FileStep::close, ENOSPC, ErrorNumber::kDiskFull},
    {FileStep::truncate, ENOSPC, ErrorNumber::kDiskFull},
    {FileStep::open_append, ENOSPC, ErrorNumber::kPathFileAccessError},
    // Device level, in every step.
    {FileStep::open_input, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::create, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::list_directory, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::read, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::write, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::seek, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::close, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::open_input, ENXIO, ErrorNumber::kDeviceUnavailable},
    {FileStep::open_append, ENODEV, ErrorNumber::kDeviceUnavailable},
    {FileStep::write, ENXIO, ErrorNumber::kDeviceUnavailable},
    // Positioning.
    {FileStep::seek, EINVAL, ErrorNumber::kBadRecordNumber},
    {FileStep::seek, ESPIPE, ErrorNumber::kBadRecordNumber},
    {FileStep::seek, EACCES, ErrorNumber::kBadRecordNumber},
    // A file system without advisory locks does not stop appending.
    {FileStep::lock, ENOLCK, kNoError},
    {FileStep::lock, EOPNOTSUPP, kNoError},
    // A directory that cannot be listed hides only other letter cases.
    {FileStep::list_directory, EACCES, kNoError},
    // Learning what was opened.
    {FileStep::describe, EIO, ErrorNumber::kDeviceIoError},
    {FileStep::describe, EOVERFLOW, ErrorNumber::kPathFileAccessError},
    // Everything else.
    {FileStep::open_input, EINVAL, ErrorNumber::kFileNotFound},
    {FileStep::create, EEXIST, ErrorNumber::kPathFileAccessError},
    {FileStep::lock, EBADF, ErrorNumber::kPathFileAccessError},
    {FileStep::read, EBADF, ErrorNumber::kPathFileAccessError},
    {FileStep::truncate, EINVAL, ErrorNumber::kPathFileAccessError},
    {FileStep::close, EBADF, ErrorNumber::kPathFileAccessError},
};

// One loop runs the whole table. The checks are EXPECT, not ASSERT, so a wrong row is reported and
// the rows after it are still tried.
TEST(FileFailureTest, HostErrorsBecomeErrorNumbers) {
  for (const FailureCase& failure : kCases) {
    // The checks below print only error numbers, and many rows share one, so the trace tells which
    // row failed. The step shows as its enumerator's integer value, to be looked up in FileStep.
    SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(failure.step) << ", errno "
                                    << failure.host_error);
    const FileResult found = step_failure(failure.step, failure.host_error);
    // An empty result is read as kNoError, which lets one comparison cover both kinds of row: for
    // lock with ENOLCK nothing is found and kNoError equals kNoError, while for write with EFBIG
    // the number found must be kDiskFull.
    EXPECT_EQ(found ? found->number : kNoError, failure.number);
    // An empty result holds no host error to compare. Where a row expected a failure, the check
    // above has already reported the empty result.
    if (found) {
      // The host error must come through unchanged, since the number alone loses it: EMFILE and
      // ENFILE both become kTooManyFiles, and only this field still tells them apart.
      EXPECT_EQ(found->host_error, failure.host_error);
    }
  }
}

}  // namespace

}  // namespace tullog
