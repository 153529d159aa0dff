// The Win32 error codes as the POSIX error numbers (errno) the layers above
// the host map, so that one failure gives one error number on every host.
#pragma once

namespace tullog {

// The POSIX number for a Win32 error code; EINVAL for a code with no
// counterpart, which the layers above treat as a failure of its own kind.
int posix_error_of(unsigned long win32_error);

}  // namespace tullog
