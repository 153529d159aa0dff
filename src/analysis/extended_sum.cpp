#include "analysis/extended_sum.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace tullog::detail {

namespace {

// A 128-bit unsigned working register; wide enough to hold both operands,
// aligned, with room for the carry of their sum.
struct Wide {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

bool is_zero(Wide w) { return w.hi == 0 && w.lo == 0; }

bool less(Wide a, Wide b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

Wide add(Wide a, Wide b) {
  Wide sum{a.hi + b.hi, a.lo + b.lo};
  if (sum.lo < a.lo) ++sum.hi;
  return sum;
}

// a - b for a >= b.
Wide subtract(Wide a, Wide b) {
  Wide difference{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --difference.hi;
  return difference;
}

// 0 <= n < 128.
Wide shift_left(Wide w, int n) {
  if (n == 0) return w;
  if (n >= 64) return {w.lo << (n - 64), 0};
  return {(w.hi << n) | (w.lo >> (64 - n)), w.lo << n};
}

// 0 <= n < 128; the bits shifted out are lost.
Wide shift_right(Wide w, int n) {
  if (n == 0) return w;
  if (n >= 64) return {0, w.hi >> (n - 64)};
  return {w.hi >> n, (w.lo >> n) | (w.hi << (64 - n))};
}

// Any n >= 0; when bits are shifted out, bit 0 of the result is set so that
// the value still tells "a little more than this" apart from "exactly this".
Wide shift_right_sticky(Wide w, int n) {
  if (n == 0) return w;
  if (n >= 128) return {0, is_zero(w) ? 0u : 1u};
  const Wide kept = shift_right(w, n);
  const bool lost = !is_zero(subtract(w, shift_left(kept, n)));
  return {kept.hi, kept.lo | (lost ? 1u : 0u)};
}

// Index of the highest set bit; w is not zero.
int top_bit(Wide w) {
  if (w.hi != 0) return 127 - std::countl_zero(w.hi);
  return 63 - std::countl_zero(w.lo);
}

// A finite number as sign, integer significand and power of two:
// (-1)^negative * significand * 2^exponent.
struct Unpacked {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
};

// Whether a number is infinite or not a number rather than finite.
enum class Kind { kFinite, kInfinite, kNotANumber };

struct Decoded {
  Kind kind = Kind::kFinite;
  Unpacked number;
};

// Splits an IEEE binary number of `fraction_bits` stored fraction bits and
// `exponent_bits` exponent bits.
Decoded decode(std::uint64_t bits, int fraction_bits, int exponent_bits) {
  const int bias = (1 << (exponent_bits - 1)) - 1;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
  const int biased = static_cast<int>((bits >> fraction_bits) & ((1u << exponent_bits) - 1));
  Decoded decoded;
  decoded.number.negative = ((bits >> (fraction_bits + exponent_bits)) & 1u) != 0;
  if (biased == (1 << exponent_bits) - 1) {
    decoded.kind = fraction == 0 ? Kind::kInfinite : Kind::kNotANumber;
    return decoded;
  }
  if (biased == 0) {
    decoded.number.significand = fraction;
    decoded.number.exponent = 1 - bias - fraction_bits;
  } else {
    decoded.number.significand = fraction | (std::uint64_t{1} << fraction_bits);
    decoded.number.exponent = biased - bias - fraction_bits;
  }
  return decoded;
}

float make_float(bool negative, std::uint32_t magnitude_bits) {
  return std::bit_cast<float>(magnitude_bits | (negative ? 0x80000000u : 0u));
}

constexpr std::uint32_t kFloatInfinityBits = 0x7F800000u;
constexpr std::uint32_t kFloatQuietNaNBits = 0x7FC00000u;
constexpr int kFloatFractionBits = 23;
constexpr int kFloatExponentBits = 8;
constexpr int kFloatBias = 127;
constexpr int kFloatLowestExponent = -149;  // of the last bit of the smallest subnormal
constexpr int kDoubleFractionBits = 52;
constexpr int kDoubleExponentBits = 11;
constexpr int kExtendedDigits = 64;

// Where the operands' leading bits are put in the working register: two bits
// below its top, so that the sum's carry still fits.
constexpr int kAlignedTop = 125;

// Rounds magnitude * 2^exponent to single precision, to nearest with ties to
// even, with single's subnormals and overflow to infinity.
float round_to_single(bool negative, std::uint64_t magnitude, int exponent) {
  if (magnitude == 0) return make_float(negative, 0);
  const int leading = exponent + 63 - std::countl_zero(magnitude);
  int last = leading - kFloatFractionBits;  // exponent of the last kept bit
  if (last < kFloatLowestExponent) last = kFloatLowestExponent;
  const int dropped = last - exponent;
  std::uint64_t kept = 0;
  if (dropped <= 0) {
    kept = magnitude << -dropped;  // fits: at most 24 bits are kept
  } else if (dropped < 64) {
    kept = magnitude >> dropped;
    const std::uint64_t rest = magnitude & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1u) != 0)) ++kept;
  } else if (dropped == 64) {
    // Everything lies below the last kept bit; at least half of it rounds up.
    const std::uint64_t half = std::uint64_t{1} << 63;
    kept = magnitude > half ? 1 : 0;
  }
  if (kept == 0) return make_float(negative, 0);
  if (kept >> (kFloatFractionBits + 1) != 0) {  // rounding carried into a new bit
    kept >>= 1;
    ++last;
  }
  if (kept >> kFloatFractionBits == 0) {  // subnormal: last is the lowest exponent
    return make_float(negative, static_cast<std::uint32_t>(kept));
  }
  const int biased = last + kFloatFractionBits + kFloatBias;
  if (biased >= (1 << kFloatExponentBits) - 1) return make_float(negative, kFloatInfinityBits);
  const auto fraction = static_cast<std::uint32_t>(kept) & ((1u << kFloatFractionBits) - 1);
  return make_float(negative, (static_cast<std::uint32_t>(biased) << kFloatFractionBits) | fraction);
}

// The exact sum of two nonzero finite numbers rounded to a 64-bit significand:
// gives sign, significand (below 2^64) and exponent.
Unpacked round_sum_to_extended(Unpacked a, Unpacked b) {
  const auto align = [](Unpacked u, Wide& register_value, int& exponent) {
    const int shift = kAlignedTop - (63 - std::countl_zero(u.significand));
    register_value = shift_left(Wide{0, u.significand}, shift);
    exponent = u.exponent - shift;
  };
  Wide big;
  Wide small;
  int big_exponent = 0;
  int small_exponent = 0;
  align(a, big, big_exponent);
  align(b, small, small_exponent);
  bool negative = a.negative;
  const bool subtracting = a.negative != b.negative;
  if (small_exponent > big_exponent || (small_exponent == big_exponent && less(big, small))) {
    std::swap(big, small);
    std::swap(big_exponent, small_exponent);
    negative = b.negative;
  }
  // Both significands have at most 53 bits, so the aligned big operand has
  // its low 70 bits clear; a sticky bit below them cannot change a rounding.
  small = shift_right_sticky(small, big_exponent - small_exponent);
  const Wide exact = subtracting ? subtract(big, small) : add(big, small);
  if (is_zero(exact)) return Unpacked{false, 0, 0};  // x + (-x) is +0

  const int top = top_bit(exact);
  const int dropped = top - (kExtendedDigits - 1);
  if (dropped <= 0) return Unpacked{negative, exact.lo, big_exponent};
  std::uint64_t kept = shift_right(exact, dropped).lo;
  const std::uint64_t rest = exact.lo & ((std::uint64_t{1} << dropped) - 1);  // dropped < 64
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  int exponent = big_exponent + dropped;
  if (rest > half || (rest == half && (kept & 1u) != 0)) {
    ++kept;
    if (kept == 0) {  // carried out of 64 bits
      kept = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return Unpacked{negative, kept, exponent};
}

}  // namespace

float extended_sum_portable(float sum, double value) {
  const Decoded a = decode(std::bit_cast<std::uint32_t>(sum), kFloatFractionBits, kFloatExponentBits);
  const Decoded b = decode(std::bit_cast<std::uint64_t>(value), kDoubleFractionBits, kDoubleExponentBits);

  if (a.kind == Kind::kNotANumber || b.kind == Kind::kNotANumber) {
    return make_float(false, kFloatQuietNaNBits);
  }
  if (a.kind == Kind::kInfinite || b.kind == Kind::kInfinite) {
    if (a.kind == b.kind && a.number.negative != b.number.negative) {
      return make_float(false, kFloatQuietNaNBits);  // infinity minus infinity
    }
    const bool negative = a.kind == Kind::kInfinite ? a.number.negative : b.number.negative;
    return make_float(negative, kFloatInfinityBits);
  }

  const Unpacked& x = a.number;
  const Unpacked& y = b.number;
  if (x.significand == 0 && y.significand == 0) {
    return make_float(x.negative && y.negative, 0);  // only -0 + -0 is -0
  }
  // One zero operand: the other is exact in 64 bits already.
  if (x.significand == 0) return round_to_single(y.negative, y.significand, y.exponent);
  if (y.significand == 0) return sum;
  const Unpacked rounded = round_sum_to_extended(x, y);
  return round_to_single(rounded.negative, rounded.significand, rounded.exponent);
}

}  // namespace tullog::detail
