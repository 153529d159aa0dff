// Numbers read from text by the program's number rules, as a field's text
// becomes a value; number_text.h writes them the other way.
#pragma once

#include <optional>
#include <string_view>

#include "text_services/failures/fatal_error.h"

namespace tullog {

// A text's numeric value, or the failure that refuses it.
struct NumberReading {
  double value = 0;
  std::optional<FatalError> refusal;
};

// The numeric value of a text, or its failure 13 or 6 (reported at
// `site`) held as a value.
NumberReading read_number(std::string_view text, CallSite site = {});

}  // namespace tullog
