/*
 * Chooses at compile time which extended_sum.h routine does the two roundings that add_to_sum
 * falls back on.
 */
#include "analysis/single_sum.h"

#include "analysis/extended_sum.h"

namespace tullog {

float rounded_sum(float sum, double value) {
  if constexpr (detail::kPortableSum) {
    return detail::extended_sum_portable(sum, value);
  } else {
    return detail::extended_sum_native(sum, value);
  }
}

}  // namespace tullog
