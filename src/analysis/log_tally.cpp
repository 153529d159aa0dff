#include "analysis/log_tally.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "analysis/extended_sum.h"
#include "text_services/fatal_error.h"

namespace {

// Dialing directory: the entry's name stands in columns 1-24.
constexpr std::size_t kEntryNameWidth = 24;

// Call log columns.
constexpr std::size_t kDateColumn = 8;
constexpr std::size_t kDateWidth = 8;
constexpr std::size_t kNameColumn = 40;
constexpr std::size_t kNameWidth = 24;
constexpr std::size_t kMinutesColumn = 28;
constexpr std::size_t kMinutesSecondColumn = 29;

// The start date until a date line says otherwise.
constexpr std::string_view kNoStartDate = "00/00/00";

// Numbers in text.
constexpr std::size_t kNumberWindow = 255;  // characters that can belong to one number
constexpr int kExponentLimit = 32767;
constexpr int kSignificantDigits = 18;
constexpr int kNoCharacter = -1;

// Text slicing, columns counted from 1; a slice past the end of the text is
// shorter or empty, never an error.
std::string_view left_part(std::string_view text, std::size_t n) { return text.substr(0, n); }

std::string_view right_part(std::string_view text, std::size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string_view middle_part(std::string_view text, std::size_t start, std::size_t n) {
  return start > text.size() ? std::string_view{} : text.substr(start - 1, n);
}

// Only the blank is trimmed; tabs and every other character stay.
std::string_view trim_trailing(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
}  // namespace
std::string_view match_name(std::string_view entry_name) {
  const std::size_t first = entry_name.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : entry_name.substr(first);
}

// The fields of a log line keep their blanks but the trailing ones of the name.
std::string_view name_field(std::string_view line) {
  return trim_trailing(middle_part(line, kNameColumn, kNameWidth));
}

// The minutes field is columns 28-29, or column 28 alone when column 29
// is a blank.
std::string_view minutes_field(std::string_view minutes_line) {
  if (minutes_line.size() >= kMinutesSecondColumn && minutes_line[kMinutesSecondColumn - 1] == ' ') {
    return middle_part(minutes_line, kMinutesColumn, 1);
  }
  return middle_part(minutes_line, kMinutesColumn, 2);
}
namespace {
int code_of(char c) { return static_cast<unsigned char>(c); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skipped before a number, whichever its form.
bool is_leading_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Ignored anywhere inside a decimal number.
bool is_ignored_in_decimal(char c) { return is_leading_space(c) || c == '\r'; }

// The characters that can belong to a number, and the one after them that
// then stops it (kNoCharacter when the text ends within the window).
struct NumberWindow {
  std::string_view chars;
  int after = kNoCharacter;
};

NumberWindow window_of(std::string_view text) {
  if (text.size() <= kNumberWindow) return {text, kNoCharacter};
  return {text.substr(0, kNumberWindow), code_of(text[kNumberWindow])};
}

// digits * 10^power as the nearest double, sign applied; digits is not zero
// and has at most kSignificantDigits digits.
NumberReading scaled_decimal(std::uint64_t digits, int digit_count, int power, bool negative) {
  // Written as an 18-digit integer D times 10^E, the value reaches the
  // largest finite double, 1.797693134862315708...e308, exactly when E is
  // above 291, or E is 291 and D is at least 179769313486231571.
  constexpr int kLargestPower = 291;
  constexpr std::uint64_t kLargestDigits = 179769313486231571u;
  std::uint64_t digits18 = digits;
  for (int count = digit_count; count < kSignificantDigits; ++count) digits18 *= 10;
  const int power18 = power - (kSignificantDigits - digit_count);
  if (power18 > kLargestPower || (power18 == kLargestPower && digits18 >= kLargestDigits)) {
    return {0, FatalError{kOverflow, {}}};
  }
  // No decimal point in it, so the conversion does not depend on the locale.
  char written[48];
  std::snprintf(written, sizeof written, "%llue%d", static_cast<unsigned long long>(digits), power);
  const double magnitude = std::strtod(written, nullptr);
  if (magnitude == 0) return {0.0, {}};  // too small for a double: never a negative zero
  return {negative ? -magnitude : magnitude, {}};
}

// A decimal number; `text` starts after the skipped leading characters and
// is not empty.
NumberReading decimal_value(std::string_view text) {
  // Ignoring carriage returns begins after the first character: one that
  // stands first ends the number at once, and it is 0.
  if (text.front() == '\r') return {0.0, {}};

  const NumberWindow window = window_of(text);
  const std::string_view chars = window.chars;
  std::size_t at = 0;
  const auto next = [&]() {
    while (at < chars.size() && is_ignored_in_decimal(chars[at])) ++at;
    return at < chars.size() ? code_of(chars[at]) : kNoCharacter;
  };

  int c = next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++at;
    c = next();
  }

  // Mantissa: the first kSignificantDigits significant digits in `digits`,
  // with the power of ten that places them.
  std::uint64_t digits = 0;
  int digit_count = 0;
  int power = 0;
  bool any_digit = false;
  bool nonzero = false;
  bool point = false;
  bool stopped_at_point = false;
  for (;; c = next()) {
    if (is_digit(c)) {
      any_digit = true;
      if (c != '0' || nonzero) {
        nonzero = true;
        if (digit_count < kSignificantDigits) {
          digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
          ++digit_count;
          if (point) --power;
        } else if (!point) {
          ++power;
        }
      } else if (point) {
        --power;
      }
      ++at;
    } else if (c == '.' && !point) {
      point = true;
      ++at;
    } else if (c == '.') {
      // A second point after a digit ends the number; after none, it is taken
      // and only the mantissa ends.
      if (any_digit) {
        stopped_at_point = true;
      } else {
        ++at;
      }
      break;
    } else {
      break;
    }
  }

  int exponent = 0;
  bool exponent_letter = false;
  if (!stopped_at_point) {
    c = next();
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      exponent_letter = true;
      ++at;
      c = next();
      bool exponent_negative = false;
      if (c == '+' || c == '-') {
        exponent_negative = c == '-';
        ++at;
        c = next();
      }
      while (is_digit(c)) {
        exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
        ++at;
        c = next();
      }
      if (exponent_negative) exponent = -exponent;
    }
  }
  const int stop = at < chars.size() ? code_of(chars[at]) : window.after;
  const NumberReading scaled = nonzero ? scaled_decimal(digits, digit_count, power + exponent, negative) : NumberReading{};
  if (scaled.refusal) return scaled;
  const bool integer_form = any_digit && !point && !exponent_letter;
  if (stop == '%' && !(integer_form && scaled.value >= -32768.0 && scaled.value <= 32767.0)) {
    return {0, FatalError{kTypeMismatch, {}}};
  }
  if (stop == '&' && !(integer_form && scaled.value >= -2147483648.0 && scaled.value <= 2147483647.0)) {
    return {0, FatalError{kTypeMismatch, {}}};
  }
  return scaled;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return kNoCharacter;
}

// A number in the "&" form; `text` starts after the "&".
NumberReading prefix_value(std::string_view text) {
  int base = 8;
  if (!text.empty() && (text.front() == 'H' || text.front() == 'h')) {
    base = 16;
    text.remove_prefix(1);
  } else if (!text.empty() && (text.front() == 'O' || text.front() == 'o')) {
    text.remove_prefix(1);
  }

  const NumberWindow window = window_of(text);
  const std::string_view chars = window.chars;
  std::size_t at = 0;
  bool negative = false;
  if (at < chars.size() && (chars[at] == '+' || chars[at] == '-')) {
    negative = chars[at] == '-';
    ++at;
  }
  // `word` keeps the low 32 bits; `written` the number as written, held
  // back once it is far beyond any 32-bit range.
  constexpr std::uint64_t kWrittenCeiling = std::uint64_t{1} << 36;
  std::uint32_t word = 0;
  std::uint64_t written = 0;
  bool any_digit = false;
  for (; at < chars.size(); ++at) {
    const int digit = digit_value(chars[at]);
    if (digit < 0 || digit >= base) break;
    any_digit = true;
    word = word * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (written < kWrittenCeiling) {
      written = written * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
  }
  const int stop = at < chars.size() ? code_of(chars[at]) : window.after;

  std::int32_t value = 0;
  if (any_digit) {
    const std::uint32_t result = negative ? 0u - word : word;
    value = result < 0x10000u ? static_cast<std::int16_t>(static_cast<std::uint16_t>(result))
                              : static_cast<std::int32_t>(result);
  }
  if (stop == '%' && !(any_digit && value >= -32768 && value <= 32767)) {
    return {0, FatalError{kTypeMismatch, {}}};
  }
  const std::uint64_t written_limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (stop == '&' && !(any_digit && written <= written_limit)) {
    return {0, FatalError{kTypeMismatch, {}}};
  }
  return {static_cast<double>(value), {}};
}

}  // namespace

std::string entry_name(std::string_view directory_line) {
  return std::string(trim_trailing(left_part(directory_line, kEntryNameWidth)));
}

std::string scan_start_date(Channel log) {
  std::string start_date(kNoStartDate);
  while (start_date == kNoStartDate && !at_end(log)) {
    const std::string_view date_field = middle_part(read_line(log), kDateColumn, kDateWidth);
    // Where the second "/" of mm/dd/yy stands; a shorter line is tested at the
    // same place counted from its end.
    if (left_part(right_part(date_field, 3), 1) == "/") start_date = date_field;
  }
  return start_date;
}

NumberReading read_number(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t first = 0;
  while (first < text.size() && is_leading_space(text[first])) ++first;
  if (first == text.size()) return {0.0, {}};
  text.remove_prefix(first);
  // Nearly every minutes field is one or two digits after the blanks.
  if (text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); })) {
    const int number = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    return {static_cast<double>(number), {}};
  }
  if (text.front() == '&') return prefix_value(text.substr(1));
  return decimal_value(text);
}

NumberReading read_minutes(std::string_view minutes_line) {
  // Nearly every minutes field is a digit and a blank, two digits, or a
  // blank and a digit: what read_number gives for them, without cutting the
  // field out first.
  if (minutes_line.size() >= kMinutesSecondColumn) {
    const char first = minutes_line[kMinutesColumn - 1];
    const char second = minutes_line[kMinutesSecondColumn - 1];
    if (is_digit(first) && second == ' ') return {static_cast<double>(first - '0'), {}};
    if (is_digit(first) && is_digit(second)) return {static_cast<double>((first - '0') * 10 + (second - '0')), {}};
    if (first == ' ' && is_digit(second)) return {static_cast<double>(second - '0'), {}};
  }
  return read_number(minutes_field(minutes_line));
}

double text_value(std::string_view text) {
  const NumberReading reading = read_number(text);
  if (reading.refusal) raise_error(reading.refusal->number, reading.refusal->site);
  return reading.value;
}

float rounded_sum(float sum, double value) {
  if constexpr (kPortableSum) {
    return extended_sum_portable(sum, value);
  } else {
    return extended_sum_native(sum, value);
  }
}
