// Host error numbers as the program's error numbers, step by step.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/file_system.h"
#include "text_services/fatal_error.h"
#include "text_services/file_failure.h"

namespace tullog {

namespace {

struct FailureCase {
  FileStep step;
  int host_error;
  int number;
};

constexpr FailureCase kCases[] = {
    // A missing file, or a missing directory on the way to it.
    {FileStep::open_input, ENOENT, kFileNotFound},
    {FileStep::list_directory, ENOENT, kPathNotFound},
    {FileStep::list_directory, ENOTDIR, kPathNotFound},
    {FileStep::open_input, ENOTDIR, kPathNotFound},
    {FileStep::open_append, ENOTDIR, kPathNotFound},
    {FileStep::create, ENOENT, kPathNotFound},
    {FileStep::create, ENOTDIR, kPathNotFound},
    // Access refused.
    {FileStep::open_input, EACCES, kPathFileAccessError},
    {FileStep::open_append, EACCES, kPathFileAccessError},
    {FileStep::open_append, EPERM, kPathFileAccessError},
    {FileStep::open_input, EISDIR, kPathFileAccessError},
    {FileStep::open_append, EISDIR, kPathFileAccessError},
    {FileStep::create, EACCES, kPathFileAccessError},
    {FileStep::read, EISDIR, kPathFileAccessError},
    {FileStep::write, EPERM, kPathFileAccessError},
    {FileStep::close, EACCES, kPathFileAccessError},
    // Sharing conflicts and write protection.
    {FileStep::lock, EWOULDBLOCK, kPermissionDenied},
    {FileStep::read, EWOULDBLOCK, kPermissionDenied},
    {FileStep::open_append, EROFS, kPermissionDenied},
    {FileStep::create, EROFS, kPermissionDenied},
    {FileStep::write, EROFS, kPermissionDenied},
    {FileStep::open_append, ETXTBSY, kPermissionDenied},
    // No file handle free, whichever step meets it.
    {FileStep::open_input, EMFILE, kTooManyFiles},
    {FileStep::open_input, ENFILE, kTooManyFiles},
    {FileStep::open_append, EMFILE, kTooManyFiles},
    {FileStep::open_append, ENFILE, kTooManyFiles},
    {FileStep::create, EMFILE, kTooManyFiles},
    {FileStep::list_directory, EMFILE, kTooManyFiles},
    // A name the host cannot follow: a loop of links, a component too long.
    {FileStep::open_input, ELOOP, kBadFileName},
    {FileStep::open_append, ELOOP, kBadFileName},
    {FileStep::create, ELOOP, kBadFileName},
    {FileStep::list_directory, ELOOP, kBadFileName},
    {FileStep::open_input, ENAMETOOLONG, kBadFileName},
    // Memory.
    {FileStep::open_input, ENOMEM, kOutOfMemory},
    {FileStep::open_append, ENOMEM, kOutOfMemory},
    {FileStep::read, ENOMEM, kOutOfMemory},
    // No room.
    {FileStep::create, ENOSPC, kTooManyFiles},
    {FileStep::create, kQuotaExceeded, kTooManyFiles},
    {FileStep::write, ENOSPC, kDiskFull},
    {FileStep::write, kQuotaExceeded, kDiskFull},
    {FileStep::write, EFBIG, kDiskFull},
    {FileStep::close, ENOSPC, kDiskFull},
    {FileStep::truncate, ENOSPC, kDiskFull},
    {FileStep::open_append, ENOSPC, kPathFileAccessError},
    // Device level, in every step.
    {FileStep::open_input, EIO, kDeviceIoError},
    {FileStep::create, EIO, kDeviceIoError},
    {FileStep::list_directory, EIO, kDeviceIoError},
    {FileStep::read, EIO, kDeviceIoError},
    {FileStep::write, EIO, kDeviceIoError},
    {FileStep::seek, EIO, kDeviceIoError},
    {FileStep::close, EIO, kDeviceIoError},
    {FileStep::open_input, ENXIO, kDeviceUnavailable},
    {FileStep::open_append, ENODEV, kDeviceUnavailable},
    {FileStep::write, ENXIO, kDeviceUnavailable},
    // Positioning.
    {FileStep::seek, EINVAL, kBadRecordNumber},
    {FileStep::seek, ESPIPE, kBadRecordNumber},
    {FileStep::seek, EACCES, kBadRecordNumber},
    // A file system without advisory locks does not stop appending.
    {FileStep::lock, ENOLCK, 0},
    {FileStep::lock, EOPNOTSUPP, 0},
    // A directory that cannot be listed hides only other letter cases.
    {FileStep::list_directory, EACCES, 0},
    // Learning what was opened.
    {FileStep::describe, EIO, kDeviceIoError},
    {FileStep::describe, EOVERFLOW, kPathFileAccessError},
    // Everything else.
    {FileStep::open_input, EINVAL, kFileNotFound},
    {FileStep::create, EEXIST, kPathFileAccessError},
    {FileStep::lock, EBADF, kPathFileAccessError},
    {FileStep::read, EBADF, kPathFileAccessError},
    {FileStep::truncate, EINVAL, kPathFileAccessError},
    {FileStep::close, EBADF, kPathFileAccessError},
};

TEST(FileFailureTest, HostErrorsBecomeErrorNumbers) {
  for (const FailureCase& failure : kCases) {
    SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(failure.step) << ", errno "
                                    << failure.host_error);
    EXPECT_EQ(file_error_number(failure.step, failure.host_error), failure.number);
  }
}

}  // namespace

}  // namespace tullog
