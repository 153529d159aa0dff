// Any text either has a value or is refused with 13 or 6.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text_services/numbers/text_value.h"
#include "text_services/numbers/text_value_detail.h"

using namespace tullog;
using tullog::detail::text_value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const double value = text_value(text);
    if (value != value) std::abort();  // never a NaN
  } catch (const FatalError& error) {
    if (error.number != ErrorNumber::kTypeMismatch && error.number != ErrorNumber::kOverflow) std::abort();
  }
  return 0;
}
