// The line scan's results worked out a byte at a time, the plainest way the
// line rules allow, for the kernels to be held against.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text_services/line_scan_data.h"

namespace tullog::testing {

inline bool reference_special(char byte) { return byte == kCr || byte == kLf || byte == kNul || byte == kEndMark; }

inline std::size_t reference_ordinary_prefix(std::string_view data) {
  std::size_t at = 0;
  while (at < data.size() && !reference_special(data[at])) ++at;
  return at;
}

inline std::size_t reference_nul_prefix(std::string_view data) {
  std::size_t at = 0;
  while (at < data.size() && data[at] == kNul) ++at;
  return at;
}

// A line clean_lines may mark: where it starts and where its CR stands.
struct ReferenceLine {
  std::size_t start = 0;
  std::size_t cr = 0;
};

// Every line clean_lines may mark from the start of `data` on, in order:
// line after line of bytes that are none of CR, LF, NUL and the end mark,
// each ended by a CR that lies within the span and is not the last byte of
// the data, its LF (when one follows) taken with it; up to the first line
// that is not like that.
inline std::vector<ReferenceLine> reference_clean_lines(std::string_view data) {
  std::vector<ReferenceLine> lines;
  const std::size_t span = data.size() < kCleanSpan ? data.size() : kCleanSpan;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = start;
    while (at < span && !reference_special(data[at])) ++at;
    if (at >= span || data[at] != kCr || at + 1 == data.size()) return lines;
    lines.push_back({start, at});
    start = at + 1 + (data[at + 1] == kLf ? 1 : 0);
  }
}

// Whether `pick` picks the line starting at `start`, its two bytes read as
// they stand (zeros past the data).
inline bool reference_picks(std::string_view data, const LinePick& pick, std::size_t start) {
  const auto byte_at = [data](std::size_t at) { return at < data.size() ? data[at] : kNul; };
  return has_byte(pick.first, byte_at(start + pick.column)) && has_byte(pick.second, byte_at(start + pick.column + 1));
}

}  // namespace tullog::testing
