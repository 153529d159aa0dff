// Reading the dialing directory and the call log by fixed columns: entry
// names, the start date, the fields of a call; and the tally's sums.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/log_columns.h"
#include "text_services/channels/sequential_file.h"
#include "text_services/numbers/text_value.h"

namespace tullog {

// Minutes and calls of one directory entry.
struct EntryTally {
  float minutes = 0;
  float calls = 0;
};

// Total minutes and total calls of the run, summed with add_to_sum
// (single_sum.h).
struct RunTotals {
  float minutes = 0;
  float calls = 0;
};

// An entry name held in place, without a heap allocation: a batch holds
// thousands.
struct EntryName {
  std::array<char, kEntryNameWidth> bytes{};
  std::uint8_t size = 0;

  std::string_view text() const { return {bytes.data(), size}; }
};

// The entry name of a directory line: columns 1-24, trailing blanks removed.
EntryName entry_name(std::string_view directory_line);

// What a log line's name field is compared with: the entry name without its
// leading blanks.
std::string_view match_name(std::string_view entry_name);

// Reads the log channel until its first date line and gives that line's date
// field, or "00/00/00" when there is none.
std::string scan_start_date(Channel log);

// The name field of a log line: columns 40-63, trailing blanks removed. A
// line whose name field equals an entry's match name is a connect line.
std::string_view name_field(std::string_view line);

// The minutes field of the line after a connect line: columns 28-29, or
// column 28 alone when column 29 is a blank.
std::string_view minutes_field(std::string_view minutes_line);

// read_number of the minutes field of `minutes_line`, its failure reported
// at `site`: how a field that small_minutes does not take is read.
NumberReading read_minutes(std::string_view minutes_line, CallSite site = {});

// The value of a minutes field that is a digit and a blank, two digits, or
// a blank and a digit, as read_minutes gives it; -1 for any other field.
// Nearly every field is one of those, and this needs no cut and no call:
// the one shortcut past the number rules for a minutes value.
inline int small_minutes(std::string_view minutes_line) {
  static_assert(kLogMinutesWidth == 2, "the three forms are those of a field of two columns");
  if (minutes_line.size() < kLogMinutesSecondColumn) return -1;
  const char first = minutes_line[kLogMinutesColumn - 1];
  const char second = minutes_line[kLogMinutesSecondColumn - 1];
  const int first_value = first - '0';
  const int second_value = second - '0';
  const bool first_digit = first_value >= 0 && first_value <= 9;
  const bool second_digit = second_value >= 0 && second_value <= 9;
  // Which of the three forms a field has is anyone's guess: worked out
  // without a branch.
  const bool common = (first_digit & (second_digit | (second == ' '))) | ((first == ' ') & second_digit);
  const int both = first_digit & second_digit;
  const int second_alone = second_digit & !first_digit;
  const int value = both * (first_value * 10 + second_value) + second_alone * second_value +
                    static_cast<int>(!second_digit) * first_value;
  return common ? value : -1;
}

}  // namespace tullog
