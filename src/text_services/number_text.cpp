/*
 * Turns single-precision numbers into decimal text without rounding in binary. decimal_form
 * expands a value into all its exact digits, multiplying its odd significand into a power of two
 * or five from tables built at compile time. round_to_digits then rounds those digits in decimal,
 * so no earlier rounding can tip a half the wrong way. The two text functions choose a layout from
 * the digit count and the power of ten of the last digit: one writes free-form numbers, the other
 * fills a field of a given width.
 */
#include "text_services/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// A nonnegative whole number in base 10^9, least significant limb first.
// The longest one needed, a 24-bit significand times 5^149, has 112 digits.
struct DecimalLimbs {
  static constexpr std::uint64_t kBase = 1'000'000'000;
  std::array<std::uint32_t, 13> limbs{};
  int used = 1;

  // factor * kBase must fit in 64 bits.
  constexpr void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const std::uint64_t product = limbs[i] * factor + carry;
      limbs[i] = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    // The carry left over opens new limbs; 13 limbs hold 117 digits, enough for the longest
    // number.
    while (carry != 0) {
      limbs[used++] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }

  // The decimal digits, without leading zeros.
  std::string digits() const {
    constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::string text(static_cast<std::size_t>(used) * 9, '0');
    char* out = text.data() + text.size();
    for (int i = 0; i < used; ++i) {
      std::uint32_t limb = limbs[i];
      // Four pairs give eight of a limb's nine digits, and what is left of the limb is the ninth.
      for (int pair = 0; pair < 4; ++pair) {
        out -= 2;
        std::memcpy(out, kPairs + 2 * (limb % 100), 2);
        limb /= 100;
      }
      *--out = static_cast<char>('0' + limb);
    }
    text.erase(0, text.find_first_not_of('0'));
    return text;
  }
};

template <int Count>
constexpr std::array<DecimalLimbs, Count> powers_of(std::uint64_t base) {
  // Each entry is the one before times the base, so the index is the power.
  std::array<DecimalLimbs, Count> powers{};
  powers[0].limbs[0] = 1;
  for (int i = 1; i < Count; ++i) {
    powers[i] = powers[i - 1];
    powers[i].multiply(base);
  }
  return powers;
}

// An odd significand times 2^k reaches k = 127 (2^127 itself); a fraction
// significand x 2^-k, written as significand x 5^k x 10^-k, reaches k = 149.
// Infinities and not-a-number never reach the conversions, but their bit
// patterns would ask for 2^128, so that entry exists too.
constexpr auto kPowersOfTwo = powers_of<129>(2);
constexpr auto kPowersOfFive = powers_of<150>(5);

constexpr int kPlainDigits = 7;
constexpr int kFixedLowestPlace = -7;  // no fixed form shows a digit past 10^-7
constexpr int kNarrowestPicture = 2;   // room for a sign and one digit
constexpr int kOverflowSlack = 4;      // needed - width up to this keeps all digits

// Writes |exponent| with at least two digits.
void append_exponent_digits(std::string& text, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
}

// The digits of the magnitude rounded to a whole number, halves away from
// zero; empty when that whole number is 0.
std::string whole_digits(const DecimalForm& form) {
  if (form.digits == "0") return {};
  if (form.exponent >= 0) return form.digits + std::string(form.exponent, '0');
  const int whole_places = static_cast<int>(form.digits.size()) + form.exponent;
  if (whole_places < 0) return {};
  // The first digit stands right after the point and decides alone: 0.5 gives "1", 0.49 nothing.
  // round_to_digits can't serve here, as it keeps at least one digit.
  if (whole_places == 0) return form.digits[0] >= '5' ? "1" : "";
  // For 99.5, "995" with exponent -1 has two whole places; rounding gives "1" with exponent 2,
  // written out as "100".
  const DecimalForm rounded = round_to_digits(form, whole_places);
  return rounded.digits + std::string(rounded.exponent, '0');
}

}  // namespace

DecimalForm decimal_form(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t significand = bits & 0x7F'FFFF;
  // Subnormals have no implicit leading bit and share the scale of biased exponent 1, which is 1 -
  // 150.
  int binary_exponent = -149;
  if (biased_exponent != 0) {
    significand |= 0x80'0000;
    binary_exponent = biased_exponent - 150;
  }

  DecimalForm form;
  // Returns before the sign is read, so negative zero is not marked negative.
  if (significand == 0) return form;
  form.negative = (bits >> 31) != 0;

  // An odd significand keeps the power within the tables: 0.5 is 2^23 x 2^-24 and becomes 1 x
  // 2^-1.
  const int trailing_zero_bits = std::countr_zero(significand);
  significand >>= trailing_zero_bits;
  binary_exponent += trailing_zero_bits;

  DecimalLimbs number;
  if (binary_exponent >= 0) {
    number = kPowersOfTwo[binary_exponent];
  } else {
    // 0.75 is 3 x 2^-2, so 3 x 5^2 gives "75" with exponent -2.
    number = kPowersOfFive[-binary_exponent];
    form.exponent = binary_exponent;
  }
  number.multiply(significand);

  form.digits = number.digits();
  const std::size_t last = form.digits.find_last_not_of('0');
  form.exponent += static_cast<int>(form.digits.size() - 1 - last);
  form.digits.resize(last + 1);
  return form;
}

DecimalForm round_to_digits(const DecimalForm& form, int count) {
  const auto kept = static_cast<std::size_t>(std::max(count, 1));
  if (form.digits.size() <= kept) return form;

  DecimalForm rounded{form.negative, form.digits.substr(0, kept),
                      form.exponent + static_cast<int>(form.digits.size() - kept)};
  // The first dropped digit settles the rounding, whatever follows it. Rounding 9996 to three
  // digits carries through "999" to "1000" with exponent 1, which the stripping below turns into
  // "1" with exponent 4.
  if (form.digits[kept] >= '5') {
    std::size_t place = kept;
    while (place > 0 && rounded.digits[place - 1] == '9') rounded.digits[--place] = '0';
    if (place == 0) {
      rounded.digits.insert(rounded.digits.begin(), '1');
    } else {
      ++rounded.digits[place - 1];
    }
  }
  const std::size_t last = rounded.digits.find_last_not_of('0');
  rounded.exponent += static_cast<int>(rounded.digits.size() - 1 - last);
  rounded.digits.resize(last + 1);
  return rounded;
}

std::string plain_number_text(float value) {
  const DecimalForm form = round_to_digits(decimal_form(value), kPlainDigits);
  const std::string& digits = form.digits;
  const int count = static_cast<int>(digits.size());
  const int place = form.exponent;

  std::string text(1, form.negative ? '-' : ' ');
  // place + count is the number of digits before the point. 1234567 still fits, while 10000000 is
  // "1" with place 7, makes 8 and goes to the exponent form.
  if (place >= kFixedLowestPlace && place + count <= kPlainDigits) {
    if (place >= 0) {
      text += digits;
      text.append(place, '0');
    } else if (place + count > 0) {
      text.append(digits, 0, place + count);
      text += '.';
      text.append(digits, place + count);
    } else {
      text += '.';
      // Zeros between the point and the first digit: "125" with place -4 gives ".0125".
      text.append(-(place + count), '0');
      text += digits;
    }
    return text;
  }

  text += digits[0];
  if (count > 1) {
    text += '.';
    text.append(digits, 1);
  }
  // The power of ten of the first digit, since the point follows it.
  const int exponent = place + count - 1;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  append_exponent_digits(text, exponent);
  return text;
}

std::string picture_number_text(float value, std::string_view picture) {
  // Only the picture's length counts, not its characters.
  const int width = std::max(static_cast<int>(picture.size()), kNarrowestPicture);
  const DecimalForm form = decimal_form(value);
  const std::string whole = whole_digits(form);
  const int needed = static_cast<int>(whole.size()) + (form.negative ? 1 : 0);

  if (needed <= width) {
    // A value that rounds to 0 still shows one digit, and -0.3 shows "-0"; the minimum width of 2
    // leaves room for both characters.
    const int shown = whole.empty() ? 1 : static_cast<int>(whole.size());
    std::string field(width - shown - (form.negative ? 1 : 0), ' ');
    if (form.negative) field += '-';
    field += whole.empty() ? "0" : whole;
    return field;
  }

  std::string text(1, '%');
  // In a width of 3, 1234567 needs 7 places, 4 too many, and is still shown whole as "%1234567".
  if (needed - width <= kOverflowSlack) {
    if (form.negative) text += '-';
    text += whole;
    return text;
  }

  // The mantissa is a whole number without a point: 12345678 in a width of 3 gives "% 12E+06".
  const int mantissa_digits = width - 1;
  const DecimalForm rounded = round_to_digits(form, mantissa_digits);
  text += form.negative ? '-' : ' ';
  text += rounded.digits;
  // Puts back the zeros that rounding stripped, so the mantissa keeps its length; the exponent
  // below drops by as many.
  text.append(mantissa_digits - static_cast<int>(rounded.digits.size()), '0');
  // The sign can be fixed: a number reaching this point has more whole digits than the mantissa,
  // so the exponent is positive.
  text += "E+";
  append_exponent_digits(text, rounded.exponent + static_cast<int>(rounded.digits.size()) - mantissa_digits);
  return text;
}
