#include "text_services/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

// A nonnegative whole number in base 10^9, least significant limb first.
// The largest one needed is a 24-bit significand times 5^149, 112 digits.
class DecimalLimbs {
 public:
  static constexpr std::uint32_t kBase = 1'000'000'000;

  explicit DecimalLimbs(std::uint32_t value) {
    limbs_[0] = value % kBase;
    limbs_[1] = value / kBase;
    used_ = limbs_[1] != 0 ? 2 : 1;
  }

  // factor must stay below 2^32 so that a limb product fits in 64 bits.
  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t product = limbs_[i] * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_[used_++] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_[used_ - 1]);
    for (int i = used_ - 2; i >= 0; --i) {
      std::array<char, 9> block;
      std::uint32_t limb = limbs_[i];
      for (int j = 8; j >= 0; --j) {
        block[j] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      text.append(block.data(), block.size());
    }
    return text;
  }

 private:
  std::array<std::uint32_t, 14> limbs_{};
  int used_ = 1;
};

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
  if (whole_places == 0) return form.digits[0] >= '5' ? "1" : "";
  const DecimalForm rounded = round_to_digits(form, whole_places);
  return rounded.digits + std::string(rounded.exponent, '0');
}

}  // namespace

DecimalForm decimal_form(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t significand = bits & 0x7F'FFFF;
  int binary_exponent = -149;
  if (biased_exponent != 0) {
    significand |= 0x80'0000;
    binary_exponent = biased_exponent - 150;
  }

  DecimalForm form;
  if (significand == 0) return form;
  form.negative = (bits >> 31) != 0;

  const int trailing_zero_bits = std::countr_zero(significand);
  significand >>= trailing_zero_bits;
  binary_exponent += trailing_zero_bits;

  // significand x 2^-k equals significand x 5^k x 10^-k, which keeps every
  // step a whole number.
  DecimalLimbs number(significand);
  if (binary_exponent >= 0) {
    for (int left = binary_exponent; left > 0; left -= 31) {
      number.multiply(std::uint64_t{1} << std::min(left, 31));
    }
  } else {
    constexpr std::uint64_t kFivePowers[] = {1,       5,        25,        125,        625,
                                             3125,    15625,    78125,     390625,     1953125,
                                             9765625, 48828125, 244140625, 1220703125};
    for (int left = -binary_exponent; left > 0; left -= 13) {
      number.multiply(kFivePowers[std::min(left, 13)]);
    }
    form.exponent = binary_exponent;
  }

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
  const int width = std::max(static_cast<int>(picture.size()), kNarrowestPicture);
  const DecimalForm form = decimal_form(value);
  const std::string whole = whole_digits(form);
  const int needed = static_cast<int>(whole.size()) + (form.negative ? 1 : 0);

  if (needed <= width) {
    const int shown = whole.empty() ? 1 : static_cast<int>(whole.size());
    std::string field(width - shown - (form.negative ? 1 : 0), ' ');
    if (form.negative) field += '-';
    field += whole.empty() ? "0" : whole;
    return field;
  }

  std::string text(1, '%');
  if (needed - width <= kOverflowSlack) {
    if (form.negative) text += '-';
    text += whole;
    return text;
  }

  const int mantissa_digits = width - 1;
  const DecimalForm rounded = round_to_digits(form, mantissa_digits);
  text += form.negative ? '-' : ' ';
  text += rounded.digits;
  text.append(mantissa_digits - static_cast<int>(rounded.digits.size()), '0');
  text += "E+";
  append_exponent_digits(text, rounded.exponent + static_cast<int>(rounded.digits.size()) - mantissa_digits);
  return text;
}
