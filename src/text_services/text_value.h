// Numbers read from text by the program's number rules, as a field's text
// becomes a value; number_text.h writes them the other way.
#pragma once

#include <optional>
#include <string_view>

#include "text_services/fatal_error.h"

namespace tullog {

// A text's numeric value, or the failure text_value raises for it.
struct NumberReading {
  double value = 0;
  std::optional<FatalError> refusal;
};

// What text_value gives for a text, its failure included (reported at
// `site`), without raising it.
NumberReading read_number(std::string_view text, CallSite site = {});

// The numeric value of a text; raises 13 or 6 at `site` for what cannot be a
// number.
double text_value(std::string_view text, CallSite site = {});

}  // namespace tullog
