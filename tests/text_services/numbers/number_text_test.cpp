#include "text_services/numbers/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tullog {

namespace {

using detail::DecimalForm;
using detail::decimal_form;
using detail::round_to_digits;

constexpr float kSmallestSubnormal = std::numeric_limits<float>::denorm_min();
constexpr float kLargest = std::numeric_limits<float>::max();

struct ExactCase {
  float value;
  bool negative;
  const char* digits;
  int exponent;
};

TEST(DecimalForm, IsTheExactExpansion) {
  const std::vector<ExactCase> cases = {
      {0.0f, false, "0", 0},
      {-0.0f, false, "0", 0},
      {7.0f, false, "7", 0},
      {-3.0f, true, "3", 0},
      {1200.0f, false, "12", 2},
      {0.5f, false, "5", -1},
      {2.5f, false, "25", -1},
      {16777216.0f, false, "16777216", 0},
      {0.1f, false, "100000001490116119384765625", -27},
      {65.7f, false, "656999969482421875", -16},
      {1.0000001f, false, "100000011920928955078125", -23},
      {kLargest, false, "34028234663852885981170418348451692544", 1},
      {std::numeric_limits<float>::min(), false,
       "11754943508222875079687365372222456778186655567720875215087517062784172594547271728515625", -126},
      {kSmallestSubnormal, false,
       "140129846432481707092372958328991613128026194187651577175706828388979108268586060148663818836212158"
       "203125",
       -149},
  };
  for (const ExactCase& c : cases) {
    const DecimalForm form = decimal_form(c.value);
    EXPECT_EQ(form.negative, c.negative) << c.value;
    EXPECT_EQ(form.digits, c.digits) << c.value;
    EXPECT_EQ(form.exponent, c.exponent) << c.value;
  }
}

TEST(DecimalForm, LargestSignificandTimesSmallestPowerFitsEveryDigit) {
  // The longest expansion of all: (2^24 - 1) x 2^-149 has 112 digits.
  const float value = std::bit_cast<float>(std::uint32_t{0x00FF'FFFF});
  const DecimalForm form = decimal_form(value);
  EXPECT_EQ(form.digits.size(), 112u);
  EXPECT_EQ(form.digits.substr(0, 12), "235098856151");
  EXPECT_EQ(form.exponent, -149);
}

struct RoundCase {
  const char* digits;
  int exponent;
  int count;
  const char* rounded_digits;
  int rounded_exponent;
};

TEST(RoundToDigits, DropsDigitsAndRoundsHalvesAwayFromZero) {
  const std::vector<RoundCase> cases = {
      {"12345", 0, 5, "12345", 0},        // short enough: unchanged
      {"12345", -3, 9, "12345", -3},      // far short enough: unchanged
      {"1299", 0, 2, "13", 2},            // 1299 -> 1300, trailing zeros leave the digits
      {"9995", -4, 3, "1", 0},            // 999 -> 1000 carries into a new digit
      {"12345675", -1, 7, "1234568", 0},  // 1234567.5 rounds up
      {"12345665", -1, 7, "1234567", 0},  // 1234566.5 rounds up too: no ties to even
      {"12344999", 0, 4, "1234", 4},      // only the first dropped digit decides
      {"100000011920928955078125", -23, 7, "1", 0},
      {"5", -1, 1, "5", -1},
      {"45", 0, 1, "5", 1},
      {"95", 0, 1, "1", 2},
  };
  for (const RoundCase& c : cases) {
    const DecimalForm rounded = round_to_digits(DecimalForm{true, c.digits, c.exponent}, c.count);
    EXPECT_TRUE(rounded.negative) << c.digits;
    EXPECT_EQ(rounded.digits, c.rounded_digits) << c.digits << " to " << c.count;
    EXPECT_EQ(rounded.exponent, c.rounded_exponent) << c.digits << " to " << c.count;
  }
}

struct PrintedCase {
  float value;
  const char* text;
};

TEST(PrintedNumberText, Table) {
  const std::vector<PrintedCase> cases = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {7.0f, " 7"},
      {1234.0f, " 1234"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {1234567.5f, " 1234568"},
      {1234566.5f, " 1234567"},
      {2.5f, " 2.5"},
      {0.5f, " .5"},
      {0.1f, " .1"},
      {65.7f, " 65.7"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.012345678f, " 1.234568E-02"},
      {-3.0f, "-3"},
      {-0.5f, "-.5"},
  };
  for (const PrintedCase& c : cases) EXPECT_EQ(printed_number_text(c.value), c.text) << c.value;
}

TEST(PrintedNumberText, FixedAndExponentForms) {
  const std::vector<PrintedCase> cases = {
      {1.0000001f, " 1"},                // the rounding leaves only zeros after the point
      {9999999.5f, " 1E+07"},            // rounds up past seven digits
      {-9999999.0f, "-9999999"},
      {-10000000.0f, "-1E+07"},
      {1200000.0f, " 1200000"},
      {123.25f, " 123.25"},
      {0.0123456f, " .0123456"},         // last digit on the seventh place
      {0.01234567f, " 1.234567E-02"},    // one place further
      {0.00001f, " .00001"},
      {0.000012f, " .000012"},
      {-0.00000015f, "-1.5E-07"},
      {0.00000001f, " 1E-08"},
      {123456789.0f, " 1.234568E+08"},
      {1e20f, " 1E+20"},
      {kLargest, " 3.402823E+38"},
      {-kLargest, "-3.402823E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {kSmallestSubnormal, " 1.401298E-45"},
  };
  for (const PrintedCase& c : cases) EXPECT_EQ(printed_number_text(c.value), c.text) << c.value;
}

// A whole number of at most seven digits shows as its digits: in the printed
// form after the sign position, under a picture right-aligned, or after "%"
// when it needs up to four places more than the picture has.
TEST(NumberText, WholeNumbersShowTheirDigits) {
  std::vector<std::int32_t> values;
  for (std::int32_t n = -120'000; n <= 120'000; ++n) values.push_back(n);
  for (std::int32_t n = 9'999'000; n <= 9'999'999; ++n) {
    values.push_back(n);
    values.push_back(-n);
  }
  for (std::int32_t n = 1; n < 10'000'000; n = n * 3 + 1) values.push_back(n);
  for (const std::int32_t n : values) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    const std::string sign = n < 0 ? "-" : "";
    const auto value = static_cast<float>(n);
    ASSERT_EQ(printed_number_text(value), (n < 0 ? "-" : " ") + digits) << n;
    for (const std::size_t width : {std::size_t{2}, std::size_t{5}, std::size_t{9}}) {
      const std::string signed_digits = sign + digits;
      const std::string expected = signed_digits.size() <= width
                                       ? std::string(width - signed_digits.size(), ' ') + signed_digits
                                       : "%" + signed_digits;
      if (signed_digits.size() > width + 4) continue;  // the exponent form, in the tables
      ASSERT_EQ(picture_number_text(value, std::string(width, '#')), expected) << n << " in " << width;
    }
  }
}

struct PictureCase {
  float value;
  const char* five;  // under "#####"
  const char* four;  // under "####"
};

TEST(PictureNumberText, Table) {
  const std::vector<PictureCase> cases = {
      {0.0f, "    0", "   0"},
      {7.0f, "    7", "   7"},
      {1234.0f, " 1234", "1234"},
      {12345.0f, "12345", "%12345"},
      {99999.5f, "%100000", "%100000"},
      {16777216.0f, "%16777216", "%16777216"},
      {123456792.0f, "%123456792", "% 123E+06"},
      {1234567936.0f, "% 1235E+06", "% 123E+07"},
      {0.4f, "    0", "   0"},
      {0.5f, "    1", "   1"},
      {2.5f, "    3", "   3"},
      {-3.0f, "   -3", "  -3"},
      {-0.4f, "   -0", "  -0"},
      {-0.5f, "   -1", "  -1"},
      {-1234.0f, "-1234", "%-1234"},
      {-12345.0f, "%-12345", "%-12345"},
      {-12345678.0f, "%-12345678", "%-123E+05"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(picture_number_text(c.value, "#####"), c.five) << c.value;
    EXPECT_EQ(picture_number_text(c.value, "####"), c.four) << c.value;
  }
}

TEST(PictureNumberText, FieldEdges) {
  const std::vector<PictureCase> cases = {
      {-0.0f, "    0", "   0"},          // negative zero is not negative
      {99999.0f, "99999", "%99999"},
      {9999.0f, " 9999", "9999"},
      {9999.5f, "10000", "%10000"},
      {-9999.0f, "-9999", "%-9999"},
      {0.49999997f, "    0", "   0"},    // just below one half
      {1.5f, "    2", "   2"},
      {9.5f, "   10", "  10"},            // the half carries into a new digit
      {-2.5f, "   -3", "  -3"},
      {999999936.0f, "%999999936", "% 100E+07"},   // last value before the exponent form under "#####"
      {1e9f, "% 1000E+06", "% 100E+07"},
      {-99999992.0f, "%-99999992", "%-100E+06"},
      {-1e8f, "%-1000E+05", "%-100E+06"},
      {9999999.0f, "%9999999", "%9999999"},
      {-9999999.0f, "%-9999999", "%-9999999"},
      {-10000000.0f, "%-10000000", "%-100E+05"},
      {kLargest, "% 3403E+35", "% 340E+36"},
      {-kLargest, "%-3403E+35", "%-340E+36"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(picture_number_text(c.value, "#####"), c.five) << c.value;
    EXPECT_EQ(picture_number_text(c.value, "####"), c.four) << c.value;
  }
}

struct WidthCase {
  float value;
  int width;
  const char* text;
};

TEST(PictureNumberText, NarrowestAndWidestPictures) {
  const std::vector<WidthCase> cases = {
      {7.0f, 2, " 7"},
      {12.0f, 2, "12"},
      {-5.0f, 2, "-5"},
      {-0.25f, 2, "-0"},
      {123.0f, 2, "%123"},
      {-12.0f, 2, "%-12"},
      {123456.0f, 2, "%123456"},
      {1234567.0f, 2, "% 1E+06"},
      {-123456.0f, 2, "%-1E+05"},
      {9500000.0f, 2, "% 1E+07"},
      {kLargest, 2, "% 3E+38"},
      {0.0f, 24, "                       0"},
      {-16777216.0f, 24, "               -16777216"},
      {kLargest, 24, "% 34028234663852885981170E+16"},
      {-kLargest, 24, "%-34028234663852885981170E+16"},
      {1e28f, 24, "%9999999442119689768320106496"},   // 28 digits: four over the field
      {1e29f, 24, "% 10000000150474662198767E+07"},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(picture_number_text(c.value, std::string(c.width, '#')), c.text) << c.value << " in " << c.width;
  }
}

// The values where a written number's digits, field and forms change: the
// powers of ten a single holds as whole numbers and their neighbours, of
// either sign, beside halves, fractions and the values that are no sums.
std::vector<float> form_edges() {
  std::vector<float> values = {0.0f, -0.0f, 0.4f, 0.5f, -0.5f, 2.5f, 9.5f, 99999.5f, 65.7f, -0.25f, 1e-7f, 1.5e-7f,
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), kSmallestSubnormal, kLargest, -kLargest,
                               9999999.0f, -9999999.0f, 10000000.0f, -10000000.0f, 16777216.0f, 1e28f, 1e29f};
  for (float power = 1.0f; power < 1e12f; power *= 10.0f) {
    for (const float near : {power - 1.0f, power, power + 1.0f, std::nextafter(power, 0.0f),
                             std::nextafter(power, kLargest)}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  return values;
}

constexpr char kGuard = '\x7f';

TEST(PutPrintedNumber, WritesThePrintedTextOfEveryForm) {
  for (const float value : form_edges()) {
    SCOPED_TRACE(value);
    std::string out(kPrintedTextLimit + 1, kGuard);
    const std::size_t size = put_printed_number(value, out.data());
    EXPECT_EQ(out.substr(0, size), printed_number_text(value));
    EXPECT_EQ(out.find_first_not_of(kGuard, size), std::string::npos);  // nothing past what it gave
  }
}

// The characters written in place are the picture text's own, for every
// picture width and every form: the field, a number wider than it shown
// whole and its exponent form, halves, negatives and the values that are
// no sums at all.
TEST(PutPictureNumber, WritesThePictureTextForEveryWidthAndForm) {
  const std::vector<float> values = form_edges();
  for (int width = 2; width <= 24; ++width) {
    const std::string picture(static_cast<std::size_t>(width), '#');
    for (const float value : values) {
      SCOPED_TRACE(::testing::Message() << value << " in " << width);
      std::string out(kPictureTextLimit + 1, kGuard);
      const std::size_t size = put_picture_number(value, picture, out.data());
      EXPECT_EQ(out.substr(0, size), picture_number_text(value, picture));
      EXPECT_LE(size, kPictureTextLimit);
      EXPECT_EQ(out.back(), kGuard);  // nothing past its room
    }
  }
}

}  // namespace

}  // namespace tullog
