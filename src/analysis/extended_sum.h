// Adding into a single-precision sum with two roundings: the exact sum is
// rounded to a 64-bit significand, to nearest with ties to even, and that
// result again to single precision. Two ways to get the same bits: through the
// host's long double where it is the 80-bit extended type, and with integer
// arithmetic alone for every other host.
#pragma once

#include <limits>

namespace tullog::detail {

// Whether long double has the 64-bit significand of the extended type.
inline constexpr bool kLongDoubleIsExtended = std::numeric_limits<long double>::digits == 64;

// Whether add_to_sum uses the integer emulation: when the build asks for it
// (TULLOG_PORTABLE_SUM) or when long double cannot make the first rounding.
#if defined(TULLOG_PORTABLE_SUM) && TULLOG_PORTABLE_SUM
inline constexpr bool kPortableSum = true;
#else
inline constexpr bool kPortableSum = !kLongDoubleIsExtended;
#endif

// sum + value computed in long double; only valid where it is the extended type.
template <typename Extended = long double>
float extended_sum_native(float sum, double value) {
  static_assert(std::numeric_limits<Extended>::digits == 64,
                "the native sum needs a floating type with a 64-bit significand");
  Extended wide = sum;
  wide += value;
  return static_cast<float>(wide);
}

// sum + value with both roundings made in integer arithmetic; any host.
float extended_sum_portable(float sum, double value);

}  // namespace tullog::detail
