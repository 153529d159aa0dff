#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/error_numbers.h"
#include "text_services/numbers/text_value.h"
#include "text_services/numbers/text_value_detail.h"

namespace tullog {

namespace {

using detail::text_value;
using namespace std::string_literals;

// The value of a text, or the error number it raises.
struct Outcome {
  double value = 0;
  ErrorNumber error = kNoError;
};

Outcome outcome_of(const std::string& text) {
  try {
    return {text_value(text), kNoError};
  } catch (const FatalError& error) {
    return {0, error.number};
  }
}

std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code >= 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      out += escaped;
    } else {
      out += c;
    }
  }
  return "\"" + out + "\"";
}

// Values compare bit for bit, so a negative zero is not taken for zero.
void expect_outcome(const std::string& text, Outcome expected) {
  const Outcome got = outcome_of(text);
  EXPECT_EQ(got.error, expected.error) << "text " << shown(text);
  if (got.error != kNoError || expected.error != kNoError) return;
  EXPECT_EQ(got.value, expected.value) << "text " << shown(text);
  EXPECT_EQ(std::signbit(got.value), std::signbit(expected.value)) << "text " << shown(text);
}

constexpr ErrorNumber kTypeMismatchError{13};
constexpr ErrorNumber kOverflowError{6};

struct Case {
  std::string text;
  Outcome expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_outcome(c.text, c.expected);
}

Outcome value(double v) { return {v, kNoError}; }
Outcome error(ErrorNumber number) { return {0, number}; }

// What a minutes field of at most two characters gives, written from the rows
// of the table of short texts and nothing else.
Outcome short_text_outcome(const std::string& text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const auto percent_or_ampersand = [](char c) { return c == '%' || c == '&'; };
  std::string t = text.substr(0, text.find('\0'));
  if (t.empty()) return value(0);
  const char a = t[0];
  if (a == '%') return error(kTypeMismatchError);
  if (t.size() == 1) return digit(a) ? value(a - '0') : value(0);
  const char b = t[1];
  if (digit(a)) return digit(b) ? value((a - '0') * 10 + (b - '0')) : value(a - '0');
  if (space(a)) {
    if (digit(b)) return value(b - '0');
    return b == '%' ? error(kTypeMismatchError) : value(0);
  }
  if (a == '-' && digit(b)) return value(b == '0' ? 0.0 : -(b - '0'));
  if (a == '+' && digit(b)) return value(b - '0');
  if (a == '.' && digit(b)) return value((b - '0') / 10.0);
  if (a == '&' && b >= '0' && b <= '7') return value(b - '0');
  if ((a == '.' || a == '+' || a == '-' || a == 'E' || a == 'e' || a == 'D' || a == 'd' || a == '&') &&
      percent_or_ampersand(b)) {
    return error(kTypeMismatchError);
  }
  return value(0);
}

TEST(TextValue, EveryTextOfUpToTwoBytesFollowsTheShortTextTable) {
  expect_outcome("", short_text_outcome(""));
  for (int first = 0; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    expect_outcome(one, short_text_outcome(one));
    for (int second = 0; second < 256; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      expect_outcome(two, short_text_outcome(two));
    }
  }
}

TEST(TextValue, ShortTextTableRows) {
  expect_cases({
      {"", value(0)},
      {"7", value(7)},
      {"99", value(99)},
      {"07", value(7)},
      {"7x", value(7)},
      {" 7", value(7)},
      {"\t7", value(7)},
      {"\n7", value(7)},
      {"-3", value(-3)},
      {"+3", value(3)},
      {".5", value(0.5)},
      {".1", value(0.1)},
      {"1E", value(1)},
      {"1D", value(1)},
      {"1.", value(1)},
      {"1%", value(1)},
      {"1&", value(1)},
      {"1#", value(1)},
      {"1!", value(1)},
      {"-", value(0)},
      {"-0", value(0)},
      {".", value(0)},
      {"..", value(0)},
      {"-.", value(0)},
      {"E", value(0)},
      {"E5", value(0)},
      {"d5", value(0)},
      {"a5", value(0)},
      {"#5", value(0)},
      {"$5", value(0)},
      {" ", value(0)},
      {"&7", value(7)},
      {"&8", value(0)},
      {"&H", value(0)},
      {"&h", value(0)},
      {"&O", value(0)},
      {"&", value(0)},
      {"& ", value(0)},
      {" &", value(0)},
      {"\t&", value(0)},
      {"%", error(kTypeMismatchError)},
      {"%5", error(kTypeMismatchError)},
      {".%", error(kTypeMismatchError)},
      {"-&", error(kTypeMismatchError)},
      {"+%", error(kTypeMismatchError)},
      {"E%", error(kTypeMismatchError)},
      {"d&", error(kTypeMismatchError)},
      {" %", error(kTypeMismatchError)},
      {"\n%", error(kTypeMismatchError)},
      {"&%", error(kTypeMismatchError)},
      {"&&", error(kTypeMismatchError)},
  });
}

TEST(TextValue, CarriageReturns) {
  expect_cases({
      // Not skipped before the number: standing first, it ends it.
      {"\r5", value(0)},
      {"\r%", value(0)},
      {"\r&", value(0)},
      // Inside a decimal number it is ignored like a blank.
      {"-\r5", value(-5)},
      {"1\r2", value(12)},
      {" \r5", value(0)},
  });
}

TEST(TextValue, DecimalForm) {
  expect_cases({
      {"5 %", value(5)},
      {"1 2", value(12)},
      {"- 1 2 . 5", value(-12.5)},
      {"1.5E2", value(150)},
      {"1.5e+2", value(150)},
      {"15D-1", value(1.5)},
      {"2E 3", value(2000)},
      {"12.34.5", value(12.34)},   // the second point stops the number
      {"..5", value(0)},           // a second point with no digit before: the mantissa ends
      {"..E5", value(0)},
      {"+-5", value(0)},
      {"0.05", value(0.05)},
      {"000123", value(123)},
      {"-0E5", value(0)},
      {"0.0", value(0)},
      {"1E-400", value(0)},
      {"-1E-400", value(0)},
      {"4.9E-324", value(4.9E-324)},
      {"2.2250738585072014E-308", value(DBL_MIN)},
      {"1E99999", error(kOverflowError)},  // exponent held at 32767
      {"1E-99999", value(0)},
      {"1.7976931348623157E308", value(DBL_MAX)},
      {"1.79769313486231570E308", value(DBL_MAX)},
      {"1.79769313486231571E308", error(kOverflowError)},
      {"-1.79769313486231571E308", error(kOverflowError)},
      {"1E309", error(kOverflowError)},
      {"5\0" "7"s, value(5)},  // the text ends at a NUL
      {"\0" "%"s, value(0)},
  });
}

TEST(TextValue, OnlyEighteenSignificantDigitsCount) {
  // 2^53 + 1 lies halfway between two doubles; ties go to the even one.
  expect_cases({
      {"9007199254740993", value(9007199254740992.0)},
      {"9007199254740993.01", value(9007199254740994.0)},
      // The nineteenth digit would tip the tie but is not read.
      {"9007199254740993.001", value(9007199254740992.0)},
      // Dropped digits still move the point.
      {"1234567890123456789000", value(1.23456789012345678e21)},
      {"0.000000000000000000001234567890123456789", value(1.23456789012345678e-21)},
  });
}

// Decimal texts of up to 18 significant digits, a point anywhere and a power
// from far below the smallest double to just under the largest, against the
// C library's strtod: the nearest double, ties to even, and 0 (never a
// negative zero) for what is too small.
TEST(TextValue, DecimalFormMatchesStrtodOnRandomTexts) {
  std::mt19937_64 random(20261224);
  constexpr int kTexts = 1000000;
  for (int n = 0; n < kTexts; ++n) {
    const int digit_count = static_cast<int>(random() % 18) + 1;
    std::string digits(1, static_cast<char>('1' + random() % 9));
    for (int k = 1; k < digit_count; ++k) digits += static_cast<char>('0' + random() % 10);
    const int point = static_cast<int>(random() % static_cast<unsigned>(digit_count + 1));
    std::string text = random() % 2 == 0 ? "" : "-";
    text += digits.substr(0, static_cast<std::size_t>(point));
    if (point < digit_count) {
      text.push_back('.');
      text.append(digits, static_cast<std::size_t>(point));
    }
    // The largest value written stays below 1E308, where the program's own
    // overflow bound lies.
    const int power = static_cast<int>(random() % 650) - 345 - (point - 1);
    if (power + point > 308) continue;
    text.push_back('E');
    text.append(std::to_string(power));
    double expected = std::strtod(text.c_str(), nullptr);
    if (expected == 0) expected = 0;
    const Outcome got = outcome_of(text);
    ASSERT_EQ(got.error, kNoError) << text;
    ASSERT_EQ(got.value, expected) << text;
    ASSERT_EQ(std::signbit(got.value), std::signbit(expected)) << text;
  }
}

TEST(TextValue, StopCharacterRangesInDecimalForm) {
  expect_cases({
      {"32767%", value(32767)},
      {"-32768%", value(-32768)},
      {"32768%", error(kTypeMismatchError)},
      {"-32769%", error(kTypeMismatchError)},
      {"2147483647&", value(2147483647)},
      {"-2147483648&", value(-2147483648.0)},
      {"2147483648&", error(kTypeMismatchError)},
      {"1.%", error(kTypeMismatchError)},
      {"1E0&", error(kTypeMismatchError)},
      {"1.5%", error(kTypeMismatchError)},
      {"-0%", value(0)},
      {"5#", value(5)},
      {"5!", value(5)},
  });
}

TEST(TextValue, PrefixForm) {
  expect_cases({
      {"&17", value(15)},
      {"&O17", value(15)},
      {"&o17", value(15)},
      {"&HFF", value(255)},
      {"&hff", value(255)},
      {"&HFFFF", value(-1)},
      {"&H8000", value(-32768)},
      {"&H7FFF", value(32767)},
      {"&H10000", value(65536)},
      {"&HFFFFFFFF", value(-1)},
      {"&H80000000", value(-2147483648.0)},
      {"&-7", value(-7)},
      {"&H-1", value(-1)},
      {"&+7", value(7)},
      {"&H 1", value(0)},  // nothing is ignored in this form
      {"&18", value(1)},
      {"&HG", value(0)},
      {"&HFFFF%", value(-1)},
      {"&H7FFF%", value(32767)},
      {"&H10000%", error(kTypeMismatchError)},
      {"&H%", error(kTypeMismatchError)},
      {"&H-%", error(kTypeMismatchError)},
      {"&H7FFFFFFF&", value(2147483647)},
      {"&H80000000&", error(kTypeMismatchError)},
      {"&H-80000000&", value(-2147483648.0)},
      {"&H-80000001&", error(kTypeMismatchError)},
      {"&HFFFF&", value(-1)},  // as written it is 65535, in range
      {"&7#", value(7)},
  });
}

TEST(TextValue, OnlyTheFirst255CharactersBelongToTheNumber) {
  const std::string zeros254(254, '0');
  const std::string zeros255(255, '0');
  expect_cases({
      {zeros254 + "5", value(5)},
      {zeros255 + "5", value(0)},
      {"   " + zeros254 + "5", value(5)},  // skipped characters do not count
      {zeros254 + "5%", value(5)},         // the stop character comes after the window
      {"1" + zeros254 + "%", error(kTypeMismatchError)},
      {zeros255 + "%", value(0)},
      {zeros255 + "1%", value(0)},  // "1" stops the number; the "%" after it is never looked at
      {"&H" + zeros254 + "1", value(1)},
      {"&H" + zeros255 + "1", value(0)},
      {"&H" + zeros255 + "%", value(0)},
      {"&-" + std::string(253, '0') + "7", value(-7)},
      {"&-" + zeros254 + "7", value(0)},
  });
}

}  // namespace

}  // namespace tullog
