// The single-precision running sum of the tally: each value is added to it
// in two roundings, the exact sum first to a 64-bit significand and that to
// single precision (extended_sum.h makes them), and the sum has to keep the
// bits those give when the values are added one by one, in order.
//
// Most additions need neither rounding, and three ways of adding leave them
// out; each gives the bits of the two roundings, for these reasons:
//
// - An exact sum that a single holds is left alone by both roundings. The
//   double sum of a single and a double is exact when its rounding error is
//   0 (Knuth's two-sum, which needs doubles evaluated as doubles: an
//   infinite operand or sum, or a NaN, makes the error a NaN, never 0); a
//   double that converts to a single and back unchanged is one a single
//   holds. That is add_to_sum's inline case.
// - Every whole number of magnitude at most 2^24 (kExactWholeLimit) is a
//   single, so a sum of two of them that stays within 2^24 is an exact sum
//   that a single holds, and the sum after it is that whole number again. A
//   SingleSum therefore keeps whole numbers in an integer for as long as
//   every value and every partial sum is one within the limit, and makes
//   the single only when a value or a sum is not: the single of the integer
//   is then the sum that adding one by one has made. The sum starts at +0,
//   and an exact sum is -0 only when both operands are -0, so whole numbers
//   never stand for a -0: a value of -0 leaves the integer as it is, as it
//   leaves +0 unchanged.
// - Ones added one by one from 0 are exact up to 2^24. There 2^24 + 1 is
//   exact in 64 bits and halfway between the singles 2^24 and 2^24 + 2, and
//   ties go to the even significand, 2^24: every further one leaves the
//   sum at 2^24. A count of ones capped at 2^24 has the sum's bits.
#pragma once

#include <cassert>
#include <cfloat>
#include <cstdint>

namespace tullog {

// sum + value, rounded once to a 64-bit significand and then to single.
float rounded_sum(float sum, double value);

// rounded_sum, with the exact sums that a single holds added inline.
inline float add_to_sum(float sum, double value) {
  if constexpr (FLT_EVAL_METHOD == 0) {
    const double widened = sum;
    const double exact = widened + value;
    const double part = exact - widened;
    const double error = (widened - (exact - part)) + (value - part);
    const auto narrow = static_cast<float>(exact);
    if (error == 0 && static_cast<double>(narrow) == exact) return narrow;
  }
  return rounded_sum(sum, value);
}

// The largest magnitude up to which every whole number is a single.
inline constexpr std::int32_t kExactWholeLimit = std::int32_t{1} << 24;

// A running sum from 0 that adds as add_to_sum does, kept in whole numbers
// while they are exact.
struct SingleSum {
  std::int32_t whole = 0;  // the sum while it is exact
  bool exact = true;
  float sum = 0;  // the sum once it is not
};

// Adds `value` to the sum as add_to_sum does.
inline void add_value(SingleSum& total, double value) {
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
    total.sum = static_cast<float>(total.whole);
    total.exact = false;
  }
  total.sum = add_to_sum(total.sum, value);
}

// add_value of a whole number from 0 to 99, without the tests a double needs.
inline void add_small(SingleSum& total, int value) {
  assert(value >= 0 && value <= 99);
  if (total.exact && total.whole + value <= kExactWholeLimit) {
    total.whole += value;
    return;
  }
  add_value(total, value);
}

// The sum's single-precision value.
inline float value_of(const SingleSum& total) { return total.exact ? static_cast<float>(total.whole) : total.sum; }

// add_to_sum of `count` ones, one at a time, from 0.
inline float sum_of_ones(std::uint64_t count) {
  return static_cast<float>(count < std::uint64_t{kExactWholeLimit} ? count : std::uint64_t{kExactWholeLimit});
}

// A running sum of ones from 0, as a count in 32 bits: a batch holds one
// for each of thousands of names.
struct SingleCount {
  std::uint32_t ones = 0;  // up to 2^24, where the sum stops growing
};

// Adds one to the count as add_to_sum does.
inline void add_one(SingleCount& count) { count.ones += count.ones < kExactWholeLimit ? 1 : 0; }

// The count's single-precision value.
inline float value_of(SingleCount count) { return sum_of_ones(count.ones); }

}  // namespace tullog
