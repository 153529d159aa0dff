// The Win32 errors become the POSIX numbers whose reports a user expects.
#include <gtest/gtest.h>

#include <cerrno>

#include <windows.h>

#include "host/file_system.h"
#include "host/win32_error.h"

namespace tullog {

namespace {

struct Mapping {
  unsigned long win32_error;
  int posix_error;
};

// Several Win32 errors may share one number: a missing file and a missing path both give ENOENT,
// and both sharing and lock violations give EWOULDBLOCK.
TEST(Win32Error, MapsToThePosixNumber) {
  constexpr Mapping kCases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},       {ERROR_SHARING_VIOLATION, EWOULDBLOCK},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK}, {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_DISK_FULL, ENOSPC},           {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {1295, kQuotaExceeded},              {ERROR_NOT_READY, ENXIO},
      {ERROR_CRC, EIO},                    {ERROR_INVALID_FUNCTION, ENOTSUP},
      {ERROR_INVALID_HANDLE, EBADF},       {ERROR_DIRECTORY, ENOTDIR},
  };
  // The Win32 code is added to the message because the two POSIX numbers alone would not tell
  // which row failed.
  for (const Mapping& c : kCases) EXPECT_EQ(posix_error_of(c.win32_error), c.posix_error) << c.win32_error;
}

// Even ERROR_SUCCESS, which is 0, gives EINVAL, so the result can't be read as success.
TEST(Win32Error, AnUnknownCodeIsNoKnownFailure) {
  EXPECT_EQ(posix_error_of(ERROR_SUCCESS), EINVAL);
  EXPECT_EQ(posix_error_of(0xFFFF), EINVAL);
}

}  // namespace

}  // namespace tullog
