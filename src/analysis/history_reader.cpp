#include "analysis/history_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

#include "text_services/scan/line_scan.h"

namespace tullog {

namespace {

using namespace history_layout;

constexpr char kBlank = ' ';
constexpr char kMinus = '-';
constexpr char kPoint = '.';
constexpr char kExponentMark = 'E';

// A printed number has at most seven significant digits, and its exponent two.
constexpr int kMostDigits = 7;
constexpr int kExponentDigits = 2;

// The start date is the log's date field, or fewer of its bytes.
constexpr std::size_t kLongestStartDate = kLogDateWidth;

// Where an entry line's figures begin: after the name and the separator.
constexpr std::size_t kFiguresStart = kHistoryNameField + kSeparator.size();

// The longest line a block has: a totals line with both numbers in the
// longest printed form (an entry line is a column shorter). A longer line is
// no part of a block, and only this much of it is kept.
constexpr std::size_t kLongestBlockLine =
    kTotalsLabel.size() + kLongestNumber + kTotalsMinutes.size() + kLongestNumber + kCallsWord.size();
static_assert(kLongestBlockLine >= kHistoryNameField + 2 * (kSeparator.size() + kLongestNumber) + kMinutesWord.size() +
                                       kCallsWord.size());

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` stands in `line` at `at`; the line holds at least that many
// bytes there. A comparison of a known length, made in place.
bool holds_at(std::string_view line, std::size_t at, std::string_view text) {
  return std::memcmp(line.data() + at, text.data(), text.size()) == 0;
}

// Seven digits and a power of ten up to 10^7 are singles exactly, and a
// double holds more than twice a single's digits: their quotient rounded to
// a double and then to a single is the nearest single.
constexpr std::array<double, kMostDigits + 1> kPowersOfTen = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The powers of ten that are singles exactly.
constexpr int kExactPowers = 10;
constexpr std::array<double, kExactPowers + 1> kExactPowersOfTen = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6,
                                                                    1e7, 1e8, 1e9, 1e10};

// What read_padded_back gives for a number that is digits and at most one
// point, read in the one pass back from `end` that finds it; npos for any
// other field, which read_padded_back then reads.
std::size_t read_plain_back(std::string_view line, std::size_t end, std::size_t earliest, float& value) {
  std::uint32_t number = 0;
  std::uint32_t scale = 1;
  std::size_t digits = 0;
  std::size_t fraction = 0;
  bool point = false;
  std::size_t token = end;
  for (; token > earliest; --token) {
    const char c = line[token - 1];
    if (is_digit(c)) {
      if (digits == kMostDigits) return std::string_view::npos;
      number += static_cast<std::uint32_t>(c - '0') * scale;
      scale *= 10;
      ++digits;
    } else if (c == kPoint && !point) {
      point = true;
      fraction = digits;
    } else {
      break;
    }
  }
  const std::size_t size = end - token;
  // A sign, an exponent, no blank before the number, or no digit after the
  // point: the general path's to read or refuse.
  if (token == earliest || line[token - 1] != kBlank || digits == 0 || (point && fraction == 0)) {
    return std::string_view::npos;
  }
  // No zero leads a whole part but that of zero itself.
  if (digits - fraction > 1 && line[token] == '0') return std::string_view::npos;
  const std::size_t padded = std::max(size + 1, kNumberWidth);
  if (end - earliest < padded) return std::string_view::npos;
  const std::size_t start = end - padded;
  for (std::size_t at = start; at < token; ++at) {
    if (line[at] != kBlank) return std::string_view::npos;
  }
  value = point ? static_cast<float>(static_cast<double>(number) / kPowersOfTen[fraction]) : static_cast<float>(number);
  return start;
}

// The eight bytes that end at `end`, the last of them the word's top byte
// whatever the processor's byte order.
std::uint64_t word_before(const char* end) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, end - sizeof word, sizeof word);
  } else {
    for (std::size_t at = 0; at < sizeof word; ++at) {
      word |= std::uint64_t{static_cast<unsigned char>(*(end - sizeof word + at))} << (8 * at);
    }
  }
  return word;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kTopBits = 0x8080808080808080;
constexpr std::uint64_t kBlankWord = kEveryByte * static_cast<unsigned char>(kBlank);

// What read_plain_back gives for a whole number of up to seven digits, the
// form of nearly every figure, read eight bytes at a time: the digits
// found as the bytes that differ from '0' by less than ten, the blank
// before them and the padding (all in the same word) as a mask, their value
// made two, four and eight digits at a time. npos for any other field.
inline std::size_t read_whole_back(std::string_view line, std::size_t end, std::size_t earliest, float& value) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  if (end < kWord + 1) return std::string_view::npos;
  const std::uint64_t word = word_before(line.data() + end);
  const std::uint64_t digits = word ^ (kEveryByte * '0');
  // A byte's top bit where it is no digit: at least ten, or a top bit of its own.
  const std::uint64_t others = ((((digits & ~kTopBits) + kEveryByte * (0x80 - 10)) | digits) & kTopBits);
  const auto size = static_cast<std::size_t>(std::countl_zero(others)) / 8;
  if (size == 0 || size > kMostDigits) return std::string_view::npos;
  const std::size_t padded = std::max(size + 1, kNumberWidth);
  if (end - earliest < padded) return std::string_view::npos;
  // The blanks before the digits, up to the padded width: the word's bytes
  // from kWord - padded up to the digits.
  const std::uint64_t blanks = (~std::uint64_t{0} << (8 * (kWord - padded))) & ~(~std::uint64_t{0} << (8 * (kWord - size)));
  if (((word ^ kBlankWord) & blanks) != 0) return std::string_view::npos;
  // No zero leads a whole part but that of zero itself.
  if (size > 1 && ((digits >> (8 * (kWord - size))) & 0xFF) == 0) return std::string_view::npos;
  // The bytes before the number as leading zeros, the first digit the
  // lowest byte.
  std::uint64_t number = digits & (~std::uint64_t{0} << (8 * (kWord - size)));
  number = (number * 10 + (number >> 8)) & 0x00FF00FF00FF00FF;
  number = (number * 100 + (number >> 16)) & 0x0000FFFF0000FFFF;
  number = (number * 10000 + (number >> 32)) & 0xFFFFFFFF;
  value = static_cast<float>(static_cast<std::uint32_t>(number));
  return end - padded;
}

std::size_t read_padded_back(std::string_view line, std::size_t end, std::size_t earliest, float& value);

// read_padded_back, a whole number of up to seven digits, nearly every
// figure, read in place.
inline std::size_t read_figure_back(std::string_view line, std::size_t end, std::size_t earliest, float& value) {
  const std::size_t start = read_whole_back(line, end, earliest, value);
  return start != std::string_view::npos ? start : read_padded_back(line, end, earliest, value);
}

// The number of an entry line ending at `end`: its text, with blanks in front
// up to the number width, and nothing of it before `earliest`. Gives where
// the padded number begins, or npos.
std::size_t read_padded_back(std::string_view line, std::size_t end, std::size_t earliest, float& value) {
  if (const std::size_t start = read_plain_back(line, end, earliest, value); start != std::string_view::npos) {
    return start;
  }
  std::size_t token = end;
  while (token > earliest && line[token - 1] != kBlank) --token;
  const std::size_t size = end - token;
  if (size == 0) return std::string_view::npos;
  // The sign position is a blank before a number that is not negative.
  const std::size_t text_size = line[token] == kMinus ? size : size + 1;
  const std::size_t padded = std::max(text_size, kNumberWidth);
  if (end - earliest < padded) return std::string_view::npos;
  const std::size_t start = end - padded;
  for (std::size_t at = start; at < token; ++at) {
    if (line[at] != kBlank) return std::string_view::npos;
  }
  if (!detail::read_figure(line.substr(token, size), value)) return std::string_view::npos;
  return start;
}

// A number of up to four digits in its five columns, blanks before it, as
// read_figure reads it; false for any other field, which the general path
// then reads.
bool read_small_field(const char* field, float& value) {
  std::size_t at = 0;
  while (at < kNumberWidth && field[at] == kBlank) ++at;
  if (at == kNumberWidth) return false;
  const bool negative = field[at] == kMinus;
  // The sign position: a blank at least before a number that is not negative.
  if (!negative && at == 0) return false;
  if (negative) ++at;
  if (at == kNumberWidth || (field[at] == '0' && at + 1 < kNumberWidth)) return false;
  int number = 0;
  for (; at < kNumberWidth; ++at) {
    if (!is_digit(field[at])) return false;
    number = number * 10 + (field[at] - '0');
  }
  value = static_cast<float>(negative ? -number : number);
  return true;
}

// The name columns of an entry line kept in the entry, without their
// trailing blanks: the columns copied whole, the blanks dropped a word at a
// time while a word is all blanks, then those that end the last word as
// the zero bytes that top its difference from blanks.
void keep_name(std::string_view line, HistoryEntry& entry) {
  static_assert(std::tuple_size_v<decltype(entry.bytes)> == kHistoryNameField);
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::memcpy(entry.bytes.data(), line.data(), kHistoryNameField);
  std::size_t size = kHistoryNameField;
  for (; size >= kWord; size -= kWord) {
    const std::uint64_t word = word_before(line.data() + size);
    if (word != kBlankWord) {
      entry.size = static_cast<std::uint8_t>(size - static_cast<std::size_t>(std::countl_zero(word ^ kBlankWord)) / 8);
      return;
    }
  }
  while (size > 0 && line[size - 1] == kBlank) --size;
  entry.size = static_cast<std::uint8_t>(size);
}

// The entry line of the common width: numbers of up to four digits, every
// piece in its own columns.
bool read_common_entry_line(std::string_view line, HistoryEntry& entry) {
  constexpr std::size_t kMinutesAt = kFiguresStart;
  constexpr std::size_t kBetweenAt = kMinutesAt + kNumberWidth;
  constexpr std::size_t kCallsAt = kBetweenAt + kMinutesWord.size() + kSeparator.size();
  constexpr std::size_t kCommonSize = kCallsAt + kNumberWidth + kCallsWord.size();
  if (line.size() != kCommonSize || !holds_at(line, kHistoryNameField, kSeparator) ||
      !holds_at(line, kBetweenAt, kMinutesWord) || !holds_at(line, kBetweenAt + kMinutesWord.size(), kSeparator) ||
      !holds_at(line, kCallsAt + kNumberWidth, kCallsWord)) {
    return false;
  }
  // Read into the entry in place (the general path overwrites what a field
  // that fails leaves): a tally put together apart and copied whole would
  // be loaded whole right after its halves were stored.
  if (!read_small_field(line.data() + kMinutesAt, entry.tally.minutes) ||
      !read_small_field(line.data() + kCallsAt, entry.tally.calls)) {
    return false;
  }
  keep_name(line, entry);
  return true;
}

// The bytes of a text of up to eight as the word word_before gives for them.
constexpr std::uint64_t word_of(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t at = 0; at < text.size(); ++at) word |= std::uint64_t{static_cast<unsigned char>(text[at])} << (8 * at);
  return word;
}

// An entry line: its fixed texts compared a word or two each, its figures
// read back from their ends.
bool read_entry_line(std::string_view line, HistoryEntry& entry) {
  constexpr std::size_t kBetween = kMinutesWord.size() + kSeparator.size();
  constexpr std::size_t kShortest = kFiguresStart + kNumberWidth + kBetween + kNumberWidth + kCallsWord.size();
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  static_assert(kCallsWord.size() <= kWord && kSeparator.size() <= kWord && kBetween > kWord && kBetween <= 2 * kWord);
  // The calls word as the top of the word that ends the line; the minutes
  // word and the separator after it as the two words that begin and end them.
  constexpr std::uint64_t kCallsMask = ~std::uint64_t{0} << (8 * (kWord - kCallsWord.size()));
  constexpr std::uint64_t kCallsEnd = word_of(kCallsWord) << (8 * (kWord - kCallsWord.size()));
  constexpr std::string_view kBetweenText = " Mins.    ";
  static_assert(kBetweenText.substr(0, kMinutesWord.size()) == kMinutesWord &&
                kBetweenText.substr(kMinutesWord.size()) == kSeparator);
  constexpr std::uint64_t kBetweenHead = word_of(kBetweenText.substr(0, kWord));
  constexpr std::uint64_t kBetweenTail = word_of(kBetweenText.substr(kBetween - kWord));
  constexpr std::uint64_t kSeparatorMask = ~std::uint64_t{0} >> (8 * (kWord - kSeparator.size()));
  constexpr std::uint64_t kSeparatorWord = word_of(kSeparator);
  const std::size_t size = line.size();
  if (size < kShortest) return false;
  const char* const bytes = line.data();
  if ((word_before(bytes + size) & kCallsMask) != kCallsEnd ||
      (word_before(bytes + kHistoryNameField + kWord) & kSeparatorMask) != kSeparatorWord) {
    return false;
  }
  const std::size_t calls_start =
      read_figure_back(line, size - kCallsWord.size(), kFiguresStart + kBetween, entry.tally.calls);
  if (calls_start == std::string_view::npos) return read_common_entry_line(line, entry);
  const std::size_t minutes_end = calls_start - kBetween;
  if (word_before(bytes + minutes_end + kWord) != kBetweenHead || word_before(bytes + calls_start) != kBetweenTail ||
      read_figure_back(line, minutes_end, kFiguresStart, entry.tally.minutes) != kFiguresStart) {
    return read_common_entry_line(line, entry);
  }
  keep_name(line, entry);
  return true;
}

// A number text of the totals line from `at`: its sign position, then the
// number up to the next blank. Gives where it ends, or npos.
std::size_t read_total(std::string_view line, std::size_t at, float& value) {
  if (at >= line.size()) return std::string_view::npos;
  const std::size_t token = line[at] == kBlank ? at + 1 : at;
  std::size_t end = token;
  while (end < line.size() && line[end] != kBlank) ++end;
  if (!detail::read_figure(line.substr(token, end - token), value)) return std::string_view::npos;
  return end;
}

bool read_totals_line(std::string_view line, RunTotals& totals) {
  if (!line.starts_with(kTotalsLabel)) return false;
  const std::size_t minutes_end = read_total(line, kTotalsLabel.size(), totals.minutes);
  if (minutes_end == std::string_view::npos || line.substr(minutes_end, kTotalsMinutes.size()) != kTotalsMinutes) {
    return false;
  }
  const std::size_t calls_end = read_total(line, minutes_end + kTotalsMinutes.size(), totals.calls);
  return calls_end != std::string_view::npos && line.substr(calls_end) == kCallsWord;
}

bool read_dates_line(std::string_view line, HistoryBlock& block) {
  constexpr std::size_t kFixed = kStartDateLabel.size() + kDateGap.size() + kStopDateLabel.size() + kStopDateSize;
  if (line.size() < kFixed || line.size() > kFixed + kLongestStartDate || !line.starts_with(kStartDateLabel)) {
    return false;
  }
  const std::size_t stop_at = line.size() - kStopDateSize;
  const std::size_t gap_at = stop_at - kStopDateLabel.size() - kDateGap.size();
  if (line.substr(gap_at, kDateGap.size()) != kDateGap ||
      line.substr(gap_at + kDateGap.size(), kStopDateLabel.size()) != kStopDateLabel) {
    return false;
  }
  block.start_date.assign(line.substr(kStartDateLabel.size(), gap_at - kStartDateLabel.size()));
  block.stop_date.assign(line.substr(stop_at));
  return true;
}

}  // namespace

namespace detail {

bool read_figure(std::string_view text, float& value) {
  const bool negative = !text.empty() && text.front() == kMinus;
  const std::string_view magnitude = negative ? text.substr(1) : text;
  // Nearly every figure is a whole number of a few digits or has a point
  // and a few decimals: read digit by digit, the exponent form apart.
  std::size_t whole = 0;
  std::uint32_t number = 0;
  for (; whole < magnitude.size() && is_digit(magnitude[whole]); ++whole) {
    if (whole == kMostDigits) return false;
    number = number * 10 + static_cast<std::uint32_t>(magnitude[whole] - '0');
  }
  // No zero leads a whole part but that of zero itself.
  if (whole > 1 && magnitude[0] == '0') return false;
  if (whole == magnitude.size()) {
    if (whole == 0) return false;
    const auto signed_number = static_cast<std::int32_t>(number);
    value = static_cast<float>(negative ? -signed_number : signed_number);
    return true;
  }
  std::size_t fraction = 0;
  if (magnitude[whole] == kPoint) {
    std::size_t at = whole + 1;
    for (; at < magnitude.size() && is_digit(magnitude[at]); ++at) {
      if (at - 1 == kMostDigits) return false;
      number = number * 10 + static_cast<std::uint32_t>(magnitude[at] - '0');
    }
    fraction = at - whole - 1;
    if (fraction == 0) return false;
    if (at == magnitude.size()) {
      const double read = static_cast<double>(number) / kPowersOfTen[fraction];
      value = static_cast<float>(negative ? -read : read);
      return true;
    }
  }
  // The exponent form: one nonzero digit before the point (or none), the
  // mark, a sign and two digits, after at most the seven digits read.
  static_assert(kExponentDigits == 2);
  const std::size_t mark = fraction == 0 ? whole : whole + 1 + fraction;
  if (whole != 1 || magnitude[0] == '0' || magnitude.size() != mark + 2 + kExponentDigits ||
      magnitude[mark] != kExponentMark || (magnitude[mark + 1] != '+' && magnitude[mark + 1] != kMinus) ||
      !is_digit(magnitude[mark + 2]) || !is_digit(magnitude[mark + 3])) {
    return false;
  }
  // The exponent form: its digits times a power of ten. Up to 10^10 a power
  // of ten is a single exactly (5^10 < 2^24), so that the product is exact
  // in a double and the quotient rounded twice as above: the nearest single.
  const std::string_view exponent = magnitude.substr(magnitude.size() - kExponentDigits);
  const int power = (exponent[0] - '0') * 10 + (exponent[1] - '0');
  const int scale = (magnitude[magnitude.size() - kExponentDigits - 1] == kMinus ? -power : power) -
                    static_cast<int>(fraction);
  if (scale >= -kExactPowers && scale <= kExactPowers) {
    const double digits = number;
    const double read = scale >= 0 ? digits * kExactPowersOfTen[static_cast<std::size_t>(scale)]
                                   : digits / kExactPowersOfTen[static_cast<std::size_t>(-scale)];
    value = static_cast<float>(negative ? -read : read);
    return true;
  }
  float read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc{} || end != text.data() + text.size()) return false;
  value = read;
  return true;
}

}  // namespace detail

HistoryReader::HistoryReader(BlockSink blocks, UnreadSink unread)
    : blocks_(std::move(blocks)), unread_(std::move(unread)) {}

// The windows marked by one call: a few pages of a piece.
constexpr std::size_t kMarkedWindows = 64;

// The lines that end in the whole windows from `at`, a line start with no
// line begun before it and the line end known: their ends found a stretch
// of windows at a time. Gives the start of the line after the last one
// ended, `at` when none ends there.
std::size_t HistoryReader::take_lines(std::string_view bytes, std::size_t at) {
  const char line_end = mode_ == Mode::cr ? kCr : kLf;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::array<std::uint64_t, kMarkedWindows> marks;  // written before read
  std::size_t start = at;
  for (std::size_t scan = at; size - scan >= kByteMarksWindow;) {
    const std::size_t windows = std::min((size - scan) / kByteMarksWindow, kMarkedWindows);
    byte_marks(data + scan, windows, line_end, marks.data());
    for (std::size_t window = 0; window < windows; ++window) {
      const std::size_t base = scan + window * kByteMarksWindow;
      for (std::uint64_t left = marks[window]; left != 0; left &= left - 1) {
        const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(left));
        std::string_view line(data + start, end - start);
        start = end + 1;
        if (mode_ == Mode::cr) {
          if (start == size) {
            skip_lf_ = true;
          } else if (data[start] == kLf) {
            ++start;
          }
        } else if (line.ends_with(kCr)) {
          line.remove_suffix(1);
        }
        const bool foreign = line.size() > kLongestBlockLine;
        ++line_;
        // Nearly every line of a history is an entry line of a block.
        if (step_ == Step::entries && !foreign) {
          HistoryEntry& entry = block_.entries.emplace_back();
          if (read_entry_line(line, entry)) continue;
          block_.entries.pop_back();
        }
        read_line(line, foreign);
      }
    }
    scan += windows * kByteMarksWindow;
  }
  return start;
}

void HistoryReader::add_to_line(std::string_view bytes) {
  if (overlong_) return;
  if (partial_.size() + bytes.size() > kLongestBlockLine) {
    overlong_ = true;
    partial_.clear();
    return;
  }
  partial_.append(bytes);
}

void HistoryReader::take(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (mode_ != Mode::unknown && !skip_lf_ && partial_.empty() && !overlong_) {
      const std::size_t next = take_lines(bytes, at);
      if (next != at) {
        at = next;
        continue;
      }
    }
    if (skip_lf_) {
      skip_lf_ = false;
      if (bytes[at] == kLf) {
        ++at;
        continue;
      }
    }
    if (mode_ == Mode::unknown) {
      const std::size_t end = bytes.find_first_of("\r\n", at);
      if (end == std::string_view::npos) {
        add_to_line(bytes.substr(at));
        return;
      }
      mode_ = bytes[end] == kCr ? Mode::cr : Mode::lf;
    }
    const char line_end = mode_ == Mode::cr ? kCr : kLf;
    const void* found = std::memchr(bytes.data() + at, line_end, bytes.size() - at);
    if (found == nullptr) {
      add_to_line(bytes.substr(at));
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    std::string_view line = bytes.substr(at, end - at);
    bool foreign = false;
    if (!partial_.empty() || overlong_) {
      add_to_line(line);
      line = partial_;
      foreign = overlong_;
    } else if (line.size() > kLongestBlockLine) {
      foreign = true;
    }
    if (mode_ == Mode::lf && line.ends_with(kCr)) line.remove_suffix(1);
    end_line(line, foreign);
    partial_.clear();
    overlong_ = false;
    at = end + 1;
    skip_lf_ = mode_ == Mode::cr;
  }
}

void HistoryReader::finish() {
  if (!partial_.empty() || overlong_) {
    std::string_view line = partial_;
    if (mode_ == Mode::lf && line.ends_with(kCr)) line.remove_suffix(1);
    end_line(line, overlong_);
    partial_.clear();
    overlong_ = false;
  }
  if (step_ != Step::outside) give_up_block(line_);
  if (blank_line_ != 0) add_unread(blank_line_, blank_line_);
  blank_line_ = 0;
  close_unread();
}

void HistoryReader::end_line(std::string_view text, bool foreign) {
  ++line_;
  read_line(text, foreign);
}

void HistoryReader::read_line(std::string_view text, bool foreign) {
  if (step_ != Step::outside) {
    if (!foreign && read_block_line(text)) return;
    // The block is torn here; this line may begin the next one.
    give_up_block(line_ - 1);
  }
  if (!foreign && text == kBlankLine) {
    if (blank_line_ != 0) add_unread(blank_line_, blank_line_);
    blank_line_ = line_;
    return;
  }
  if (!foreign && text == kTitle) {
    begin_block();
    return;
  }
  if (blank_line_ != 0) add_unread(blank_line_, blank_line_);
  blank_line_ = 0;
  add_unread(line_, line_);
}

bool HistoryReader::read_block_line(std::string_view text) {
  // A line the step looks for moves the block on to `next`.
  const auto advance = [this](bool read, Step next) {
    if (read) step_ = next;
    return read;
  };
  switch (step_) {
    case Step::outside: return false;
    case Step::second_blank: return advance(text == kBlankLine, Step::dates);
    case Step::dates: return advance(read_dates_line(text, block_), Step::rule);
    case Step::rule: return advance(text == kRule, Step::third_blank);
    case Step::third_blank: return advance(text == kBlankLine, Step::entries);
    case Step::entries: {
      if (text == kTotalsDashes) {
        step_ = Step::totals;
        return true;
      }
      // Read in place: nearly every line of a history is an entry line.
      block_.entries.emplace_back();
      if (read_entry_line(text, block_.entries.back())) return true;
      block_.entries.pop_back();
      return false;
    }
    case Step::totals: return advance(read_totals_line(text, block_.totals), Step::closing_rule);
    case Step::closing_rule: return advance(text == kRule, Step::last_blank);
    case Step::last_blank:
      if (text != kBlankLine) return false;
      step_ = Step::outside;
      block_.last_line = line_;
      if (damaged_) {
        add_unread(block_.first_line, block_.last_line);
      } else {
        blocks_(block_);
      }
      return true;
  }
  return false;
}

void HistoryReader::begin_block() {
  // A blank line outside a block is always the line just before.
  const bool whole_header = blank_line_ != 0;
  // Lines before a whole header are counted apart from its block; a block
  // whose first line is something else goes with what stands before it.
  if (whole_header) close_unread();
  ++blocks_begun_;
  block_.number = blocks_begun_;
  block_.first_line = whole_header ? blank_line_ : line_;
  block_.last_line = 0;
  block_.start_date.clear();
  block_.stop_date.clear();
  block_.entries.clear();
  block_.totals = {};
  damaged_ = !whole_header;
  blank_line_ = 0;
  step_ = Step::second_blank;
}

void HistoryReader::give_up_block(std::uint64_t last_line) {
  step_ = Step::outside;
  add_unread(block_.first_line, last_line);
}

void HistoryReader::add_unread(std::uint64_t first, std::uint64_t last) {
  if (unread_open_ && open_unread_.last_line + 1 == first) {
    open_unread_.last_line = last;
    return;
  }
  close_unread();
  open_unread_ = {first, last};
  unread_open_ = true;
}

void HistoryReader::close_unread() {
  if (unread_open_) unread_(open_unread_);
  unread_open_ = false;
}

}  // namespace tullog
