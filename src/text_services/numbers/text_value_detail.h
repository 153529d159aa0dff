// A number read from text with its failure raised at once, for the tests
// and fuzz targets of the number rules; the program holds a failure as a
// value (read_number, text_value.h) until its turn.
#pragma once

#include <string_view>

#include "text_services/failures/fatal_error.h"

namespace tullog::detail {

// The numeric value of a text; raises 13 or 6 at `site` for what cannot be a
// number.
double text_value(std::string_view text, CallSite site = {});

}  // namespace tullog::detail
