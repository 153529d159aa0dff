#include "text_services/numbers/text_value.h"
#include "text_services/numbers/text_value_detail.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <charconv>
#include <system_error>

namespace tullog {

namespace {

// Numbers in text.
constexpr std::size_t kNumberWindow = 255;  // characters that can belong to one number
constexpr int kExponentLimit = 32767;
constexpr int kSignificantDigits = 18;
constexpr int kNoCharacter = -1;
// "DDDeP": up to 18 digits, "e", a sign and up to 5 digits of power.
constexpr std::size_t kWrittenSize = kSignificantDigits + 1 + 1 + 5;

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
  assert(digits != 0 && digit_count >= 1 && digit_count <= kSignificantDigits);
  // Written as an 18-digit integer D times 10^E, the value reaches the
  // largest finite double, 1.797693134862315708...e308, exactly when E is
  // above 291, or E is 291 and D is at least 179769313486231571.
  constexpr int kLargestPower = 291;
  constexpr std::uint64_t kLargestDigits = 179769313486231571u;
  std::uint64_t digits18 = digits;
  for (int count = digit_count; count < kSignificantDigits; ++count) digits18 *= 10;
  const int power18 = power - (kSignificantDigits - digit_count);
  if (power18 > kLargestPower || (power18 == kLargestPower && digits18 >= kLargestDigits)) {
    return {0, FatalError{ErrorNumber::kOverflow, {}}};
  }
  // The digits and the power as "DDDeP", converted to the nearest double.
  std::array<char, kWrittenSize> written{};
  const std::size_t digits_end = static_cast<std::size_t>(
      std::to_chars(written.data(), written.data() + kSignificantDigits, digits).ptr - written.data());
  written[digits_end] = 'e';
  const char* end = std::to_chars(written.data() + digits_end + 1, written.data() + written.size(), power).ptr;
  double magnitude = 0;
  // Out of range here can only be too small for a double, overflow being
  // ruled out above: it is 0, as it is when it rounds to 0.
  if (std::from_chars(written.data(), end, magnitude).ec != std::errc{} || magnitude == 0) {
    return {0.0, {}};  // never a negative zero
  }
  return {negative ? -magnitude : magnitude, {}};
}

// The characters of a decimal number read one by one, the ignored ones
// passed over.
struct DecimalCursor {
  std::string_view chars;
  std::size_t at = 0;

  // The character at the cursor, past any ignored ones; kNoCharacter at the
  // end of the window.
  int next() {
    while (at < chars.size() && is_ignored_in_decimal(chars[at])) ++at;
    return at < chars.size() ? code_of(chars[at]) : kNoCharacter;
  }
  // Takes the character next() gave and gives the one after it.
  int take() {
    ++at;
    return next();
  }
};

// The first kSignificantDigits significant digits of a mantissa, with the
// power of ten that places them, and what the mantissa was written with.
struct Mantissa {
  std::uint64_t digits = 0;
  int digit_count = 0;
  int power = 0;
  bool any_digit = false;
  bool nonzero = false;
  bool point = false;
  bool stopped_at_point = false;  // a second point ended the whole number
};

// One digit of the mantissa, `c`, into `m`.
void add_mantissa_digit(Mantissa& m, int c) {
  m.any_digit = true;
  if (c != '0' || m.nonzero) {
    m.nonzero = true;
    if (m.digit_count < kSignificantDigits) {
      m.digits = m.digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++m.digit_count;
      if (m.point) --m.power;
    } else if (!m.point) {
      ++m.power;
    }
  } else if (m.point) {
    --m.power;
  }
}

// The mantissa from `c`, the character at the cursor, on.
Mantissa read_mantissa(DecimalCursor& cursor, int c) {
  Mantissa m;
  for (;; c = cursor.next()) {
    if (is_digit(c)) {
      add_mantissa_digit(m, c);
      ++cursor.at;
    } else if (c == '.' && !m.point) {
      m.point = true;
      ++cursor.at;
    } else if (c == '.') {
      // A second point after a digit ends the number; after none, it is taken
      // and only the mantissa ends.
      if (m.any_digit) {
        m.stopped_at_point = true;
      } else {
        ++cursor.at;
      }
      return m;
    } else {
      return m;
    }
  }
}

// The power of ten an exponent letter gives; none without the letter.
struct Exponent {
  int value = 0;
  bool letter = false;
};

Exponent read_exponent(DecimalCursor& cursor) {
  int c = cursor.next();
  if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return {};
  Exponent exponent{0, true};
  c = cursor.take();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = cursor.take();
  }
  while (is_digit(c)) {
    exponent.value = std::min(exponent.value * 10 + (c - '0'), kExponentLimit);
    c = cursor.take();
  }
  if (negative) exponent.value = -exponent.value;
  return exponent;
}

// Whether the type character `stop` after a number refuses it: "%" takes
// only a whole number written without point or exponent within 16 bits,
// "&" one within 32 bits.
bool refused_by_type(int stop, bool integer_form, double value) {
  if (stop == '%') return !(integer_form && value >= -32768.0 && value <= 32767.0);
  if (stop == '&') return !(integer_form && value >= -2147483648.0 && value <= 2147483647.0);
  return false;
}

// A decimal number; `text` starts after the skipped leading characters and
// is not empty.
NumberReading decimal_value(std::string_view text) {
  assert(!text.empty());
  // Ignoring carriage returns begins after the first character: one that
  // stands first ends the number at once, and it is 0.
  if (text.front() == '\r') return {0.0, {}};

  const NumberWindow window = window_of(text);
  DecimalCursor cursor{window.chars};
  int c = cursor.next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = cursor.take();
  }
  const Mantissa m = read_mantissa(cursor, c);
  const Exponent exponent = m.stopped_at_point ? Exponent{} : read_exponent(cursor);
  const int stop = cursor.at < cursor.chars.size() ? code_of(cursor.chars[cursor.at]) : window.after;
  const NumberReading scaled =
      m.nonzero ? scaled_decimal(m.digits, m.digit_count, m.power + exponent.value, negative) : NumberReading{};
  if (scaled.refusal) return scaled;
  const bool integer_form = m.any_digit && !m.point && !exponent.letter;
  if (refused_by_type(stop, integer_form, scaled.value)) return {0, FatalError{ErrorNumber::kTypeMismatch, {}}};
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
    return {0, FatalError{ErrorNumber::kTypeMismatch, {}}};
  }
  const std::uint64_t written_limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (stop == '&' && !(any_digit && written <= written_limit)) {
    return {0, FatalError{ErrorNumber::kTypeMismatch, {}}};
  }
  return {static_cast<double>(value), {}};
}

// read_number before the failure gets its place.
NumberReading read_value(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t first = 0;
  while (first < text.size() && is_leading_space(text[first])) ++first;
  if (first == text.size()) return {0.0, {}};
  text.remove_prefix(first);
  if (text.front() == '&') return prefix_value(text.substr(1));
  return decimal_value(text);
}

}  // namespace

NumberReading read_number(std::string_view text, CallSite site) {
  NumberReading reading = read_value(text);
  if (reading.refusal) reading.refusal->site = site;
  return reading;
}

namespace detail {

double text_value(std::string_view text, CallSite site) {
  const NumberReading reading = read_number(text, site);
  if (reading.refusal) raise_error(reading.refusal->number, reading.refusal->site);
  return reading.value;
}

}  // namespace detail

}  // namespace tullog
