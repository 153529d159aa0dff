// The host's calendar.
#pragma once

#include <string>

namespace tullog {

// Today's local date as "mm-dd-yyyy".
std::string system_date_text();

}  // namespace tullog
