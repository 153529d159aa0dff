// An input channel's lines, as reading line by line and as the picked-lines
// reader give them, for tests that compare the two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_scan.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

using Lines = std::vector<std::string>;

// Every line of an input channel, read while at_end says there is more.
inline Lines read_all(Channel channel) {
  Lines lines;
  while (!at_end(channel)) lines.emplace_back(read_line(channel));
  return lines;
}

// Every line read_picked_lines gives when each one asks for the next,
// from where the channel stands.
inline Lines read_all_at_once(Channel channel) {
  Lines lines;
  read_picked_lines(input_view(channel), LinePick{}, NextLine::kFollowing, [&](std::string_view line, const auto&) {
    lines.emplace_back(line);
    return NextLine::kFollowing;
  });
  return lines;
}

}  // namespace tullog
