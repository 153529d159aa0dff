#include "host/win32_error.h"

#include <array>
#include <cerrno>

#include <windows.h>

#include "host/file_system.h"

namespace tullog {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr unsigned long kDiskQuotaExceeded = 1295;

struct ErrorRow {
  unsigned long win32_error;
  int posix_error;
};

// Where POSIX tells apart what Windows does not (or the other way round),
// the row takes the number whose report a user of either host would expect.
constexpr std::array kErrors = std::to_array<ErrorRow>({
    {ERROR_FILE_NOT_FOUND, ENOENT},
    // A missing directory on the path is ENOENT on POSIX too.
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_INVALID_DRIVE, ENODEV},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM},
    // Another program holds the file open or locked.
    {ERROR_SHARING_VIOLATION, EWOULDBLOCK},
    {ERROR_LOCK_VIOLATION, EWOULDBLOCK},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {kDiskQuotaExceeded, kQuotaExceeded},
    // Devices: not ready or gone, and failed transfers.
    {ERROR_NOT_READY, ENXIO},
    {ERROR_DEV_NOT_EXIST, ENXIO},
    {ERROR_BAD_UNIT, ENODEV},
    {ERROR_CRC, EIO},
    {ERROR_SEEK, EIO},
    {ERROR_SECTOR_NOT_FOUND, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_IO_DEVICE, EIO},
    // A device or file system without byte-range locks.
    {ERROR_INVALID_FUNCTION, ENOTSUP},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
});

}  // namespace

int posix_error_of(unsigned long win32_error) {
  for (const ErrorRow& row : kErrors) {
    if (row.win32_error == win32_error) return row.posix_error;
  }
  return EINVAL;
}

}  // namespace tullog
