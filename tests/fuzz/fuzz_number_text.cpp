// Every finite single has a printed text and picture texts of the documented
// sizes and characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <string>

#include "text_services/numbers/number_text.h"

using namespace tullog;

namespace {

// Aborts instead of using assert, so a failed check still stops the fuzzer when NDEBUG is defined.
void require(bool condition) {
  if (!condition) std::abort();
}

// Also true for an empty text, so callers check the size separately.
bool only_of(const std::string& text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) return 0;
  // The fifth byte picks a width from 2 to 24: 22 gives 24, and 23 wraps to 2.
  const std::size_t width = 2 + data[4] % 23;

  const std::string printed = printed_number_text(value);
  require(printed.size() >= 2 && printed.size() <= 13);
  require(only_of(printed, "0123456789 .-+E"));

  const std::string picture = picture_number_text(value, std::string(width, '#'));
  require(picture.size() >= width && picture.size() <= width + 5);
  // No point is allowed, unlike in the printed text, as the picture is all "#".
  require(only_of(picture, "0123456789 -+E%"));
  return 0;
}
