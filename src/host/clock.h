// The host's calendar.
#pragma once

#include <string>

// Today's local date as "mm-dd-yyyy".
std::string system_date_text();
