// Error numbers in test tables: a case that raises nothing, and the number
// printed as the reports print it.
#pragma once

#include <ostream>

#include "text_services/failures/fatal_error.h"

namespace tullog {

// No error raised: the number no error has.
inline constexpr ErrorNumber kNoError{};

inline std::ostream& operator<<(std::ostream& out, ErrorNumber number) { return out << error_code(number); }

}  // namespace tullog
