#include "host/clock.h"

#include <cstdio>

#include <windows.h>

namespace tullog {

// GetLocalTime follows the system's time zone; the C library's localtime
// would read TZ in a form of its own.
std::string system_date_text() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%02u-%02u-%04u", unsigned{now.wMonth},
                                   unsigned{now.wDay}, unsigned{now.wYear});
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace tullog
