// The room of numbers as text: singles written (this header) and text read
// as a number by the program's rules (text_value.h).
//
// Conversions of single-precision numbers to text.
#pragma once

#include <string>
#include <string_view>

namespace tullog {

namespace detail {

// The exact decimal digits of a magnitude: magnitude = digits x 10^exponent.
struct DecimalForm {
  bool negative = false;
  std::string digits = "0";  // no trailing zero, nonzero first digit ("0" for zero)
  int exponent = 0;          // power of ten of the last digit
};

// The exact decimal form of a finite single.
DecimalForm decimal_form(float value);

// The form rounded to at most `count` significant digits, halves away from zero.
DecimalForm round_to_digits(const DecimalForm& form, int count);

}  // namespace detail

// Sign position and at most seven significant digits: " 7", "-.5", " 1E+07".
std::string printed_number_text(float value);

// A right-aligned field for a picture of 2 to 24 "#": "    7", "%100000".
std::string picture_number_text(float value, std::string_view picture);

}  // namespace tullog
