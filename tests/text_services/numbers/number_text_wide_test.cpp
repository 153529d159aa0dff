// A wide check of the number texts: some 22 million singles spread over every
// binary exponent, both signs and the subnormals, each compared against a
// slow reference built here on arithmetic of its own. The reference expands a
// value by long division in binary (it never multiplies by powers of five, as
// the conversion under test does), keeps the result as whole and fraction
// digit strings, and rounds and lays out the texts by digit position.
//
// NUMBER_TEXT_WIDE_STRIDE in the environment overrides the sweep's stride;
// 1 checks every finite single (hours of processor time).
#include "text_services/numbers/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace tullog {

namespace {

using detail::DecimalForm;
using detail::decimal_form;
using detail::round_to_digits;

// The sanitizer build checks about a tenth as many values.
#ifdef NUMBER_TEXT_WIDE_SPARSE
constexpr std::uint32_t kDefaultStride = 2411;
constexpr std::uint32_t kWindowHalfWidth = 128;
constexpr std::uint32_t kDenseStep = 53;
#else
constexpr std::uint32_t kDefaultStride = 241;
constexpr std::uint32_t kWindowHalfWidth = 1024;
constexpr std::uint32_t kDenseStep = 5;
#endif

constexpr int kShards = 16;
constexpr std::uint64_t kShardSize = (std::uint64_t{1} << 32) / kShards;
constexpr int kWidestPicture = 24;
constexpr int kFailuresShown = 10;

// ---- The reference --------------------------------------------------------

// An exact nonnegative magnitude: whole digits without leading zeros, then
// fraction digits without trailing zeros; both empty for zero.
struct Exact {
  bool negative = false;
  std::string whole;
  std::string fraction;
};

bool is_zero(const Exact& x) { return x.whole.empty() && x.fraction.empty(); }

// Splits digits with `point` of them before the decimal point into an Exact.
Exact split(bool negative, const std::string& digits, std::size_t point) {
  Exact x{negative, digits.substr(0, point), digits.substr(point)};
  x.whole.erase(0, x.whole.find_first_not_of('0'));  // npos clears an all-zero whole part
  while (!x.fraction.empty() && x.fraction.back() == '0') x.fraction.pop_back();
  return x;
}

// A binary number of up to 256 bits, least significant word first.
using Bits = std::array<std::uint32_t, 8>;

bool bits_zero(const Bits& bits) {
  for (const std::uint32_t word : bits) {
    if (word != 0) return false;
  }
  return true;
}

constexpr std::uint32_t kChunk = 1'000'000'000;  // nine digits per step of the long division
constexpr int kChunkBits = 30;                     // kChunk < 2^30

// Divides by `divisor` in place and gives the remainder.
std::uint32_t divide_words(Bits& bits, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = static_cast<int>(bits.size()) - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | bits[i];
    bits[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  return static_cast<std::uint32_t>(remainder);
}

std::string nine_digits(std::uint32_t chunk) {
  std::string digits(9, '0');
  for (int i = 8; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + chunk % 10);
    chunk /= 10;
  }
  return digits;
}

// Multiplies by `factor` a number that stays within the low `words` words.
void multiply_words(Bits& bits, int words, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < words; ++i) {
    const std::uint64_t current = std::uint64_t{bits[i]} * factor + carry;
    bits[i] = static_cast<std::uint32_t>(current);
    carry = current >> 32;
  }
}

// Sets bits[position] onwards to zero and gives the 30 bits found there.
std::uint32_t take_bits_from(Bits& bits, int position) {
  const int word = position / 32;
  const int shift = position % 32;
  std::uint64_t high = bits[word];
  if (word + 1 < static_cast<int>(bits.size())) high |= std::uint64_t{bits[word + 1]} << 32;
  const auto taken = static_cast<std::uint32_t>((high >> shift) & ((std::uint64_t{1} << kChunkBits) - 1));
  bits[word] &= shift == 0 ? 0u : (std::uint32_t{1} << shift) - 1;
  for (int i = word + 1; i < static_cast<int>(bits.size()); ++i) bits[i] = 0;
  return taken;
}

void set_shifted(Bits& bits, std::uint64_t value, int shift) {
  bits.fill(0);
  const int word = shift / 32;
  const int offset = shift % 32;
  const std::uint64_t low = value << offset;
  const std::uint64_t high = offset == 0 ? 0 : value >> (64 - offset);
  const std::uint32_t parts[] = {static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32),
                                 static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(high >> 32)};
  for (int i = 0; i < 4 && word + i < static_cast<int>(bits.size()); ++i) bits[word + i] = parts[i];
}

Exact reference_exact(float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  Exact x;
  x.negative = value < 0;
  if (magnitude == 0) return x;

  int binary_exponent = 0;
  const double fraction_part = std::frexp(magnitude, &binary_exponent);
  auto whole_bits = static_cast<std::uint64_t>(std::ldexp(fraction_part, 53));
  binary_exponent -= 53;  // magnitude = whole_bits x 2^binary_exponent
  while ((whole_bits & 1) == 0) {
    whole_bits >>= 1;
    ++binary_exponent;
  }

  Bits bits;
  if (binary_exponent >= 0) {
    set_shifted(bits, whole_bits, binary_exponent);
    while (!bits_zero(bits)) x.whole.insert(0, nine_digits(divide_words(bits, kChunk)));
    x.whole.erase(0, x.whole.find_first_not_of('0'));
    return x;
  }

  const int places = -binary_exponent;
  if (places < 64 && (whole_bits >> places) != 0) x.whole = std::to_string(whole_bits >> places);
  set_shifted(bits, whole_bits, 0);
  take_bits_from(bits, places);  // keep only the binary fraction
  const int words = (places + kChunkBits) / 32 + 1;
  while (!bits_zero(bits)) {
    multiply_words(bits, words, kChunk);
    x.fraction += nine_digits(take_bits_from(bits, places));
  }
  x.fraction.erase(x.fraction.find_last_not_of('0') + 1);
  return x;
}

// Power of ten of the first significant digit of a nonzero magnitude.
int leading_power(const Exact& x) {
  if (!x.whole.empty()) return static_cast<int>(x.whole.size()) - 1;
  return -static_cast<int>(x.fraction.find_first_not_of('0')) - 1;
}

// Rounds to `kept` fraction places (negative: to tens, hundreds, ...), taking
// the next digit's 5 or more upward.
Exact round_at(const Exact& x, int kept) {
  std::string digits = x.whole + x.fraction;
  std::size_t point = x.whole.size();
  const long cut = static_cast<long>(point) + kept;
  if (cut >= static_cast<long>(digits.size())) return x;
  const bool up = cut >= 0 && digits[static_cast<std::size_t>(cut)] >= '5';
  digits.resize(cut > 0 ? static_cast<std::size_t>(cut) : 0);
  if (up) {
    long i = cut - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++point;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  if (digits.size() < point) digits.append(point - digits.size(), '0');
  return split(x.negative, digits, point);
}

Exact round_significant(const Exact& x, int count) {
  if (is_zero(x)) return x;
  return round_at(x, count - 1 - leading_power(x));
}

// The significant digits and the power of ten of the last one.
std::pair<std::string, int> digits_and_power(const Exact& x) {
  if (is_zero(x)) return {"0", 0};
  const std::string all = x.whole + x.fraction;
  const std::size_t first = all.find_first_not_of('0');
  const std::size_t last = all.find_last_not_of('0');
  return {all.substr(first, last - first + 1), static_cast<int>(x.whole.size()) - 1 - static_cast<int>(last)};
}

// "E", the sign and at least two digits of the power.
std::string exponent_text(int power) {
  std::string text(1, 'E');
  text += power < 0 ? '-' : '+';
  if (std::abs(power) < 10) text += '0';
  text += std::to_string(std::abs(power));
  return text;
}

std::string reference_printed(const Exact& x) {
  std::string text(1, x.negative ? '-' : ' ');
  const Exact r = round_significant(x, 7);
  if (is_zero(r)) return text += '0';
  if (r.whole.size() <= 7 && r.fraction.size() <= 7) {
    text += r.whole;
    if (!r.fraction.empty()) text.append(1, '.').append(r.fraction);
    return text;
  }
  const std::string significant = digits_and_power(r).first;
  text += significant[0];
  if (significant.size() > 1) text.append(1, '.').append(significant, 1);
  return text += exponent_text(leading_power(r));
}

// `whole` is the magnitude rounded to a whole number, as round_at(x, 0) gives it.
std::string reference_picture(const Exact& x, const std::string& whole, int width) {
  const auto size = static_cast<std::size_t>(width);
  const std::size_t needed = whole.size() + (x.negative ? 1 : 0);
  std::string text;
  if (needed <= size) {
    const std::size_t body = std::max<std::size_t>(needed, x.negative ? 2 : 1);
    text.append(size - body, ' ');
    if (x.negative) text += '-';
    return text += whole.empty() ? std::string(1, '0') : whole;
  }
  text += '%';
  if (needed - size <= 4) {
    if (x.negative) text += '-';
    return text += whole;
  }
  const Exact r = round_significant(x, width - 1);
  text += x.negative ? '-' : ' ';
  text.append(r.whole, 0, size - 1);
  return text += exponent_text(static_cast<int>(r.whole.size() - (size - 1)));
}

// ---- The comparison -------------------------------------------------------

class WideCheck {
 public:
  ~WideCheck() {
    if (failures_ > kFailuresShown) ADD_FAILURE() << failures_ << " values differ in all";
  }

  // `turn` picks the extra picture width and rounding count for this value.
  void check(float value, std::uint32_t turn) {
    ++checked_;
    const Exact exact = reference_exact(value);

    const DecimalForm form = decimal_form(value);
    const auto [digits, power] = digits_and_power(exact);
    if (form.digits != digits || form.exponent != power || form.negative != exact.negative) {
      differ(value, "decimal_form", digits + "e" + std::to_string(power),
             (form.negative ? "-" : "") + form.digits + "e" + std::to_string(form.exponent));
    }

    const int count = 1 + static_cast<int>(turn % 12);
    const DecimalForm rounded = round_to_digits(form, count);
    const auto [rounded_digits, rounded_power] = digits_and_power(round_significant(exact, count));
    if (rounded.digits != rounded_digits || rounded.exponent != rounded_power || rounded.negative != form.negative) {
      differ(value, "round_to_digits " + std::to_string(count), rounded_digits + "e" + std::to_string(rounded_power),
             rounded.digits + "e" + std::to_string(rounded.exponent));
    }

    const std::string printed = printed_number_text(value);
    const std::string expected_printed = reference_printed(exact);
    if (printed != expected_printed || printed.size() < 2 || printed.size() > 13) {
      differ(value, "printed", expected_printed, printed);
    }

    const std::string whole = round_at(exact, 0).whole;
    const int widths[] = {5, 4, 2 + static_cast<int>(turn % (kWidestPicture - 1))};
    for (const int width : widths) {
      const std::string picture = picture_number_text(value, std::string(static_cast<std::size_t>(width), '#'));
      const std::string expected = reference_picture(exact, whole, width);
      if (picture != expected || picture.size() < static_cast<std::size_t>(width) ||
          picture.size() > static_cast<std::size_t>(width) + 5) {
        differ(value, "picture of width " + std::to_string(width), expected, picture);
      }
    }
  }

  void check_bits(std::uint32_t bits) {
    const auto value = std::bit_cast<float>(bits);
    if (std::isfinite(value)) check(value, bits);
  }

  std::uint64_t checked() const { return checked_; }

 private:
  void differ(float value, const std::string& what, const std::string& expected, const std::string& actual) {
    if (++failures_ > kFailuresShown) return;
    std::ostringstream shown;
    shown.precision(9);
    shown << value;
    ADD_FAILURE() << what << " of " << shown.str() << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value)
                  << ")\n  expected \"" << expected << "\"\n  actual   \"" << actual << "\"";
  }

  std::uint64_t checked_ = 0;
  std::uint64_t failures_ = 0;
};

std::uint32_t sweep_stride() {
  if (const char* text = std::getenv("NUMBER_TEXT_WIDE_STRIDE")) {
    const long stride = std::strtol(text, nullptr, 10);
    if (stride >= 1) return static_cast<std::uint32_t>(stride);
  }
  return kDefaultStride;
}

// ---- The value sets -------------------------------------------------------

class Sweep : public testing::TestWithParam<int> {};

// Every stride-th bit pattern of one sixteenth of the whole range, from zero
// and negative zero on; shards 0-7 are the positive values, 8-15 the negative
// ones. An odd stride reaches every residue of the low significand bits.
TEST_P(Sweep, MatchesReference) {
  const std::uint64_t begin = static_cast<std::uint64_t>(GetParam()) * kShardSize;
  const std::uint64_t stride = sweep_stride();
  WideCheck wide;
  for (std::uint64_t bits = begin; bits < begin + kShardSize; bits += stride) {
    wide.check_bits(static_cast<std::uint32_t>(bits));
  }
  EXPECT_GT(wide.checked(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, Sweep, testing::Range(0, kShards));

// The first and last 256 significands of every binade, where carries cross a
// power of two.
TEST(WideEdges, EveryExponentsEnds) {
  WideCheck wide;
  for (std::uint32_t sign = 0; sign < 2; ++sign) {
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
      const std::uint32_t base = (sign << 31) | (exponent << 23);
      for (std::uint32_t low = 0; low < 256; ++low) {
        wide.check_bits(base | low);
        wide.check_bits(base | (0x7F'FFFF - low));
      }
    }
  }
}

// Every single near each power of ten, where the digit count, the printed
// text's fixed form and the picture's overflow forms change.
TEST(WideEdges, AroundEveryPowerOfTen) {
  WideCheck wide;
  for (int power = -45; power <= 38; ++power) {
    const float near = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
    const auto centre = std::bit_cast<std::uint32_t>(near);
    for (std::uint32_t offset = 0; offset <= 2 * kWindowHalfWidth; ++offset) {
      const std::uint32_t bits = centre - kWindowHalfWidth + offset;
      if ((bits >> 31) != 0) continue;  // below the smallest subnormal
      wide.check_bits(bits);
      wide.check_bits(bits | 0x8000'0000);
    }
  }
}

// Every fifth single from 2^20 to 2^21 and from 2^23 to 2^24, in eight parts.
// Many of them have exactly eight significant digits, so the seven-digit
// rounding of the plain text meets true halves; the first binade goes in
// eighths, so the pictures' whole-number rounding meets them too.
class EightDigitBinades : public testing::TestWithParam<int> {};

TEST_P(EightDigitBinades, MatchesReference) {
  constexpr std::uint32_t kPartSize = 0x80'0000 / 4;
  const float low = GetParam() < 4 ? 1048576.0f : 8388608.0f;
  const std::uint32_t first = std::bit_cast<std::uint32_t>(low) + static_cast<std::uint32_t>(GetParam() % 4) * kPartSize;
  WideCheck wide;
  for (std::uint32_t step = 0; step < kPartSize; step += kDenseStep) {
    wide.check_bits(first + step);
    if (step % 7 == 0) wide.check_bits((first + step) | 0x8000'0000);
  }
  EXPECT_GT(wide.checked(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, EightDigitBinades, testing::Range(0, 8));

}  // namespace

}  // namespace tullog
