// A single-precision sum that takes its values one at a time as add_to_sum
// would, kept as a whole number for as long as every partial sum is one a
// single holds exactly: then each addition is an integer one, and the sum
// still has the bits of the additions made one by one.
#pragma once

#include <cstdint>

#include "analysis/log_tally.h"

// Every whole number of at most this magnitude is a single, and so is the
// sum of two of them that stays within it: both roundings leave it alone.
inline constexpr std::int32_t kExactWholeLimit = std::int32_t{1} << 24;

struct WholeSum {
  std::int32_t whole = 0;  // the sum while it is exact
  bool exact = true;
  float sum = 0;  // the sum once it is not
};

// Adds `value` to the sum as add_to_sum does.
inline void add_value(WholeSum& total, double value) {
  if (total.exact) {
    // A NaN fails the range test, a fraction the test of the conversion.
    if (value >= -kExactWholeLimit && value <= kExactWholeLimit) {
      const auto step = static_cast<std::int32_t>(value);
      const std::int32_t next = total.whole + step;
      if (static_cast<double>(step) == value && next >= -kExactWholeLimit && next <= kExactWholeLimit) {
        total.whole = next;
        return;
      }
    }
    // Every partial sum so far was exact: this is the single they left.
    total.sum = static_cast<float>(total.whole);
    total.exact = false;
  }
  total.sum = add_to_sum(total.sum, value);
}

// add_value of a whole number from 0 to 99, without the tests a double needs.
inline void add_small(WholeSum& total, int value) {
  if (total.exact && total.whole + value <= kExactWholeLimit) {
    total.whole += value;
    return;
  }
  add_value(total, value);
}

// The sum's single-precision value.
inline float value_of(const WholeSum& total) { return total.exact ? static_cast<float>(total.whole) : total.sum; }

// add_to_sum of `count` ones, one at a time, from 0: exact up to 2^24,
// where adding one gives a tie that rounds to the even 2^24, for ever.
inline float sum_of_ones(std::uint64_t count) {
  return static_cast<float>(count < std::uint64_t{kExactWholeLimit} ? count : std::uint64_t{kExactWholeLimit});
}
