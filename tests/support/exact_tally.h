// The call tally written straight from its rules, one line at a time with
// nothing but read_line and at_end: what the batch tally is compared against.
#pragma once

#include <string>
#include <string_view>

#include "analysis/error_locations.h"
#include "analysis/log_tally.h"
#include "analysis/single_sum.h"
#include "text_services/channels/sequential_file.h"
#include "text_services/numbers/text_value.h"
#include "text_services/numbers/text_value_detail.h"

namespace tullog {

inline std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Columns `first` to `first + width - 1`, as far as the line reaches.
inline std::string_view columns(std::string_view line, std::size_t first, std::size_t width) {
  return first > line.size() ? std::string_view{} : line.substr(first - 1, width);
}

inline void exact_tally(std::string_view entry_name, Channel log, EntryTally& tally) {
  std::string_view match_name = entry_name;
  while (!match_name.empty() && match_name.front() == ' ') match_name.remove_prefix(1);
  if (match_name.empty()) {
    while (!at_end(log)) read_line(log);
    return;
  }
  const auto is_connect = [&](const std::string& line) {
    return without_trailing_blanks(columns(line, 40, 24)) == match_name;
  };
  while (!at_end(log)) {
    std::string line(read_line(log));
    while (!is_connect(line) && !at_end(log)) line = std::string(read_line(log));
    if (at_end(log)) break;
    tally.calls = add_to_sum(tally.calls, 1);
    const std::string minutes_line(read_line(log));
    const std::string_view field =
        columns(minutes_line, 29, 1) == " " ? columns(minutes_line, 28, 1) : columns(minutes_line, 28, 2);
    tally.minutes = add_to_sum(tally.minutes, detail::text_value(field, call_site::kMinutesValue));
  }
}

}  // namespace tullog
