#include "analysis/log_tally.h"

#include <algorithm>
#include <cassert>

#include "analysis/error_locations.h"

namespace tullog {

namespace {

// The start date until a date line says otherwise.
constexpr std::string_view kNoStartDate = "00/00/00";

// Text slicing, columns counted from 1; a slice past the end of the text is
// shorter or empty, never an error.
std::string_view left_part(std::string_view text, std::size_t n) { return text.substr(0, n); }

std::string_view right_part(std::string_view text, std::size_t n) {
  return n >= text.size() ? text : text.substr(text.size() - n);
}

std::string_view middle_part(std::string_view text, std::size_t start, std::size_t n) {
  assert(start >= 1);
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
  return trim_trailing(middle_part(line, kLogNameColumn, kLogNameWidth));
}

// The minutes field is columns 28-29, or column 28 alone when column 29
// is a blank.
std::string_view minutes_field(std::string_view minutes_line) {
  if (minutes_line.size() >= kLogMinutesSecondColumn && minutes_line[kLogMinutesSecondColumn - 1] == ' ') {
    return middle_part(minutes_line, kLogMinutesColumn, 1);
  }
  return middle_part(minutes_line, kLogMinutesColumn, kLogMinutesWidth);
}
EntryName entry_name(std::string_view directory_line) {
  const std::string_view text = trim_trailing(middle_part(directory_line, kDirectoryNameColumn, kEntryNameWidth));
  EntryName name;
  std::copy(text.begin(), text.end(), name.bytes.begin());
  name.size = static_cast<std::uint8_t>(text.size());
  return name;
}

std::string scan_start_date(Channel log) {
  std::string start_date(kNoStartDate);
  while (start_date == kNoStartDate && !at_end(log, call_site::kStartDateEnd)) {
    const std::string_view date_field = middle_part(read_line(log, call_site::kStartDateLine), kLogDateColumn, kLogDateWidth);
    // Where the second "/" of mm/dd/yy stands; a shorter line is tested at the
    // same place counted from its end.
    if (left_part(right_part(date_field, 3), 1) == "/") start_date = date_field;
  }
  return start_date;
}

NumberReading read_minutes(std::string_view minutes_line, CallSite site) {
  return read_number(minutes_field(minutes_line), site);
}

}  // namespace tullog
