// The line scan's results worked out a byte at a time, the plainest way the
// line rules allow, for the kernels to be held against.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text_services/scan/line_scan_data.h"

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

// A line clean_lines may mark: where it starts, where it is picked from
// (past the NULs it begins with), and where its CR stands.
struct ReferenceLine {
  std::size_t start = 0;
  std::size_t pick_start = 0;
  std::size_t cr = 0;
};

// Every line clean_lines may mark from the start of `data` on, in order:
// line after line of bytes that are none of CR, LF, NUL (unless
// `nuls_in_lines`) and the end mark, each ended by a CR that lies within the
// span and is not the last byte of the data, its LF (when one follows)
// taken with it; up to the first line that is not like that.
inline std::vector<ReferenceLine> reference_clean_lines(std::string_view data, bool nuls_in_lines = false) {
  std::vector<ReferenceLine> lines;
  const std::size_t span = data.size() < kCleanSpan ? data.size() : kCleanSpan;
  std::size_t start = 0;
  const auto in_line = [nuls_in_lines](char byte) { return !reference_special(byte) || (nuls_in_lines && byte == kNul); };
  for (;;) {
    std::size_t at = start;
    while (at < span && in_line(data[at])) ++at;
    if (at >= span || data[at] != kCr || at + 1 == data.size()) return lines;
    std::size_t pick_start = start;
    while (data[pick_start] == kNul) ++pick_start;
    lines.push_back({start, pick_start, at});
    start = at + 1 + (data[at + 1] == kLf ? 1 : 0);
  }
}

// The bytes of a line from `start` to its CR at `cr` without its NULs, and
// the CR after them.
inline std::string reference_without_nuls(std::string_view data, std::size_t start, std::size_t cr) {
  std::string text;
  for (std::size_t at = start; at < cr; ++at) {
    if (data[at] != kNul) text += data[at];
  }
  return text + kCr;
}

// Whether `pick` picks the line starting at `start`, its two bytes read as
// they stand (zeros past the data).
inline bool reference_picks(std::string_view data, const LinePick& pick, std::size_t start) {
  const auto byte_at = [data](std::size_t at) { return at < data.size() ? data[at] : kNul; };
  return has_byte(pick.first, byte_at(start + pick.column)) && has_byte(pick.second, byte_at(start + pick.column + 1));
}

}  // namespace tullog::testing
