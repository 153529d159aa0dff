#include "text_services/numbers/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tullog {

using detail::DecimalForm;
using detail::decimal_form;
using detail::round_to_digits;

namespace {

// Every finite single is an odd integer times a power of two, so its decimal
// expansion ends; the longest has 112 significant digits (a 24-bit
// significand times 5^149).
constexpr int kExactDigits = 112;

// At least the number of significant digits of a finite nonzero single's
// expansion, and at most kExactDigits: to_chars gives that many exactly, and
// asking for far more than there are costs time for every number shown.
int significant_digits_bound(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t significand = bits & 0x7F'FFFF;
  int binary_exponent = -149;
  if (biased_exponent != 0) {
    significand |= 0x80'0000;
    binary_exponent = biased_exponent - 150;
  }
  const int trailing_zero_bits = std::countr_zero(significand);
  significand >>= trailing_zero_bits;
  binary_exponent += trailing_zero_bits;
  // An odd m x 2^e has the digits of m x 2^e for e >= 0 and of m x 5^-e for
  // e < 0: below 10^(bits x log10 2 + fives x log10 5), rounded up.
  const int bits_of_value = std::bit_width(significand) + std::max(binary_exponent, 0);
  const int fives = std::max(-binary_exponent, 0);
  return std::min(kExactDigits, (bits_of_value * 30'103 + fives * 69'898) / 100'000 + 1);
}

constexpr int kPrintedDigits = 7;
constexpr int kFixedLowestPlace = -7;  // no fixed form shows a digit past 10^-7
constexpr int kNarrowestPicture = 2;   // room for a sign and one digit
constexpr int kWidestPicture = 24;
constexpr int kOverflowSlack = 4;      // needed - width up to this keeps all digits
// The widest field's number shown whole: '%' and up to kOverflowSlack
// characters more than the field; its exponent form is as long ('%', a
// sign, one digit less than the field, "E+" and two digits).
static_assert(kPictureTextLimit == std::size_t{kWidestPicture} + 1 + kOverflowSlack);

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
  if (whole_places == 0) return form.digits[0] >= '5' ? "1" : "";
  const DecimalForm rounded = round_to_digits(form, whole_places);
  return rounded.digits + std::string(rounded.exponent, '0');
}

// Whole numbers of at most kPrintedDigits digits (below 10^kPrintedDigits) are
// nearly every number a report shows; their digits need no exact expansion
// to be found.
constexpr float kSmallWholeLimit = 1e7f;
static_assert(kPrintedDigits == 7);

// Whether `value` is such a number (negative zero among them, as 0), and which.
bool is_small_whole(float value, std::int32_t& whole) {
  // A NaN fails the range test.
  if (!(value > -kSmallWholeLimit && value < kSmallWholeLimit)) return false;
  whole = static_cast<std::int32_t>(value);
  return static_cast<float>(whole) == value;
}

// The digits of a whole number's magnitude; empty for 0, as whole_digits gives.
std::string magnitude_digits(std::int32_t whole) {
  if (whole == 0) return {};
  std::array<char, kPrintedDigits> digits{};
  char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), whole < 0 ? -whole : whole).ptr;
  return std::string(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// 10^k for the k digits a small whole number may have.
constexpr std::array<std::uint32_t, kPrintedDigits + 1> kTens = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000,
                                                                 10'000'000};

// How many digits `magnitude`, below 10^kPrintedDigits, has; 1 for 0.
int digit_count(std::uint32_t magnitude) {
  int count = 1;
  while (count < kPrintedDigits && magnitude >= kTens[static_cast<std::size_t>(count)]) ++count;
  return count;
}

// The digits of `magnitude` written so that they end just before `end`.
void put_digits_before(char* end, std::uint32_t magnitude) {
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
}

// A small whole number in the fixed form, the sign position and the digits
// (" 0" for 0), written at `out`; gives how many characters.
std::size_t put_small_printed(std::int32_t small, char* out) {
  const auto magnitude = static_cast<std::uint32_t>(small < 0 ? -small : small);
  const int digits = digit_count(magnitude);
  out[0] = small < 0 ? '-' : ' ';
  put_digits_before(out + 1 + digits, magnitude);
  return static_cast<std::size_t>(1 + digits);
}

// The sign of a number as its decimal form has it (negative zero is not
// negative) and the digits of its magnitude rounded to a whole number.
struct WholePart {
  bool negative = false;
  std::string digits;
};

WholePart whole_part(float value) {
  std::int32_t small = 0;
  if (is_small_whole(value, small)) return {small < 0, magnitude_digits(small)};
  const DecimalForm form = decimal_form(value);
  return {form.negative, whole_digits(form)};
}

}  // namespace

DecimalForm detail::decimal_form(float value) {
  DecimalForm form;
  // Sums never become infinite or not-a-number; should one, it reads as 0
  // rather than as text that is no number.
  if (value == 0 || !std::isfinite(value)) return form;
  // d.ddd...e±x, or de±x for one digit; the sign is kept apart.
  std::array<char, kExactDigits + 16> text{};
  const char* end = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                                  std::chars_format::scientific, significant_digits_bound(value) - 1)
                        .ptr;
  const std::string_view written(text.data(), static_cast<std::size_t>(end - text.data()));
  const std::size_t mark = written.find('e');
  int power = 0;
  std::from_chars(written.data() + mark + (written[mark + 1] == '+' ? 2 : 1), end, power);

  form.negative = std::signbit(value);
  form.digits.assign(1, written[0]);
  if (mark > 1) form.digits.append(written.substr(2, mark - 2));  // no point after a lone digit
  const std::size_t last = form.digits.find_last_not_of('0');
  form.exponent = power - static_cast<int>(last);
  form.digits.resize(last + 1);
  return form;
}

DecimalForm detail::round_to_digits(const DecimalForm& form, int count) {
  const auto kept = static_cast<std::size_t>(std::max(count, 1));
  if (form.digits.size() <= kept) return form;

  DecimalForm rounded{form.negative, form.digits.substr(0, kept),
                      form.exponent + static_cast<int>(form.digits.size() - kept)};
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

std::string printed_number_text(float value) {
  std::int32_t small = 0;
  if (is_small_whole(value, small)) {
    std::array<char, 1 + kPrintedDigits> text{};
    return std::string(text.data(), put_small_printed(small, text.data()));
  }
  const DecimalForm form = round_to_digits(decimal_form(value), kPrintedDigits);
  const std::string& digits = form.digits;
  const int count = static_cast<int>(digits.size());
  const int place = form.exponent;

  std::string text(1, form.negative ? '-' : ' ');
  if (place >= kFixedLowestPlace && place + count <= kPrintedDigits) {
    if (place >= 0) {
      text += digits;
      text.append(place, '0');
    } else if (place + count > 0) {
      text.append(digits, 0, place + count);
      text += '.';
      text.append(digits, place + count);
    } else {
      text += '.';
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
  const int exponent = place + count - 1;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  append_exponent_digits(text, exponent);
  return text;
}

std::string picture_number_text(float value, std::string_view picture) {
  assert(picture.size() >= std::size_t{kNarrowestPicture} && picture.size() <= std::size_t{kWidestPicture});
  assert(picture.find_first_not_of('#') == std::string_view::npos);
  const int width = std::max(static_cast<int>(picture.size()), kNarrowestPicture);
  const auto [negative, whole] = whole_part(value);
  const int needed = static_cast<int>(whole.size()) + (negative ? 1 : 0);

  if (needed <= width) {
    // Blanks, then the sign and the digits at the right end.
    const std::string_view shown = whole.empty() ? std::string_view("0") : std::string_view(whole);
    std::string field(static_cast<std::size_t>(width), ' ');
    std::copy(shown.begin(), shown.end(), field.end() - static_cast<std::ptrdiff_t>(shown.size()));
    if (negative) field[field.size() - shown.size() - 1] = '-';
    return field;
  }

  std::string text(1, '%');
  if (needed - width <= kOverflowSlack) {
    if (negative) text += '-';
    text += whole;
    return text;
  }

  const DecimalForm form = decimal_form(value);
  const int mantissa_digits = width - 1;
  const DecimalForm rounded = round_to_digits(form, mantissa_digits);
  text += form.negative ? '-' : ' ';
  text += rounded.digits;
  text.append(mantissa_digits - static_cast<int>(rounded.digits.size()), '0');
  text += "E+";
  append_exponent_digits(text, rounded.exponent + static_cast<int>(rounded.digits.size()) - mantissa_digits);
  return text;
}

std::size_t put_printed_number(float value, char* out) {
  std::int32_t small = 0;
  if (is_small_whole(value, small)) return put_small_printed(small, out);
  const std::string text = printed_number_text(value);
  assert(text.size() <= kPrintedTextLimit);
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

std::size_t put_picture_number(float value, std::string_view picture, char* out) {
  const auto width = static_cast<int>(picture.size());
  std::int32_t small = 0;
  if (width >= kNarrowestPicture && width <= kWidestPicture && is_small_whole(value, small)) {
    const bool negative = small < 0;
    const auto magnitude = static_cast<std::uint32_t>(negative ? -small : small);
    const int places = width - (negative ? 1 : 0);
    if (places > kPrintedDigits || magnitude < kTens[static_cast<std::size_t>(places)]) {
      // Blanks over the widest field, which `out` has room for, in words;
      // then the digits from the field's right end and the sign before
      // them: "0" for zero, and negative zero is 0, as whole_part gives.
      constexpr std::uint64_t kBlanks = 0x2020202020202020u;
      static_assert(kWidestPicture % sizeof kBlanks == 0);
      for (std::size_t at = 0; at < std::size_t{kWidestPicture}; at += sizeof kBlanks) {
        std::memcpy(out + at, &kBlanks, sizeof kBlanks);
      }
      put_digits_before(out + width, magnitude);
      if (negative) out[width - digit_count(magnitude) - 1] = '-';
      return static_cast<std::size_t>(width);
    }
  }
  const std::string text = picture_number_text(value, picture);
  assert(text.size() <= kPictureTextLimit);
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

}  // namespace tullog
