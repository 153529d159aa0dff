// The room of numbers as text: singles written (this header) and text read
// as a number by the program's rules (text_value.h).
//
// Conversions of single-precision numbers to text.
#pragma once

#include <cstddef>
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

// The most characters printed_number_text gives: " 1.234568E+07".
inline constexpr std::size_t kPrintedTextLimit = 13;

// printed_number_text's characters written at `out`, which has room for
// kPrintedTextLimit; gives how many. A whole number of up to seven digits
// is written in place, with no text made for it.
std::size_t put_printed_number(float value, char* out);

// A right-aligned field for a picture of 2 to 24 "#": "    7", "%100000".
std::string picture_number_text(float value, std::string_view picture);

// The most characters picture_number_text gives: the widest picture's
// field, or a number wider than it shown whole ("%", a sign and up to four
// digits more than the picture has places), or in its exponent form ("%",
// a sign, the picture's places less one, "E+" and two digits).
inline constexpr std::size_t kPictureTextLimit = 29;

// picture_number_text's characters written at `out`, which has room for
// kPictureTextLimit; gives how many (the bytes after them within that room
// may have been written too). A whole number that fits the field is
// written in place, with no text made for it.
std::size_t put_picture_number(float value, std::string_view picture, char* out);

}  // namespace tullog
