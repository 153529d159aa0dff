/*
 * Formats the local date with strftime, whose returned length sizes the string: 10 for a
 * four-digit year.
 */
#include "host/clock.h"

#include <ctime>

namespace tullog {

std::string system_date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  const std::size_t length = std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return std::string(text, length);
}

}  // namespace tullog
