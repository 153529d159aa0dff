// Picking the log's lines a tally needs from the file's buffer, many bytes
// at a time: the line scan finds the lines whose name column may hold a
// name where they stand in the buffer, and the rule that a line can be read
// on past its end lets the tally test that column without a length test.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text_services/failures/fatal_error.h"
#include "text_services/scan/line_scan.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

// How many bytes from the start of each line read_picked_lines gives can be
// read, whatever the line's length: past its end they may be any bytes.
// Lines given where they stand in the buffer have the buffer's room after
// it; the others are copied with this much room.
constexpr std::size_t kLineLookAhead = 64;
static_assert(kLineLookAhead <= kBufferRoom);
static_assert(kDropOverrun <= kBufferRoom && kDropOverrun <= kLineLookAhead);
// A line found many bytes at a time is one read_line delivers too.
static_assert(kCleanSpan <= kLongestLine);

// What the user of picked lines asks for after a line.
enum class NextLine {
  kPicked,     // the next line the pick picks
  kFollowing,  // the line right after this one, whatever it holds
  kStop,       // none: the channel stays at the line after this one
};

// Hands `use` the line as read_line gives it, and a function that gives
// its number (1 for the line the channel stands at), for every line from
// here to the end of the data that `pick` picks, and perhaps others, and for
// the line after each one that `use` answers kFollowing, in order, until
// `use` answers kStop; `first` asks for the line the channel stands at as
// an answer would. Calls at_end and read_line in the same order as reading
// line by line does, so every failure comes at the same line. The lines
// that lie whole in the buffer are found many bytes at a time and given
// where they stand, those holding NULs from a copy without them (a padded
// or damaged log may hold one on every line); the few others are read one
// by one, every one of them handed over, from a copy that has room after
// them. The byte right after each line given is its CR, or a NUL.
template <typename Use>
void read_picked_lines(Channel channel, const LinePick& pick, NextLine first, Use use, CallSite site = {}) {
  static_assert(kPickReach <= kLineLookAhead);
  // Lines holding NULs are found with the others, and handed over from a
  // copy without them.
  LinePick scan_pick = pick;
  scan_pick.nuls_in_lines = true;
  std::array<char, kCleanSpan + kLineLookAhead> bare;
  CleanLines found;
  // The picked line starts of `found`, in order.
  std::array<std::uint16_t, kCleanSpan> picked;
  std::string held;
  std::uint64_t lines = 0;                          // lines handed over or passed
  bool following = first == NextLine::kFollowing;  // the next line goes to `use` whatever it holds
  const auto below = [](std::size_t bit) { return (std::uint64_t{1} << bit) - 1; };
  while (!at_end(channel, site)) {
    const std::string_view data = buffered_input(channel, site);
    const std::uint64_t lines_before = lines;  // those before `data`
    std::size_t used = 0;
    for (;;) {
      const char* const from = data.data() + used;
      const std::size_t windows = clean_lines(from, data.size() - used, scan_pick, found);
      if (windows == 0) break;
      // The CR is not the last byte buffered, so the byte after it is known.
      const auto after_end = [from](std::size_t end) { return end + 1 + (from[end + 1] == kLf ? 1 : 0); };
      const std::size_t last_end = windows * kCleanWindow - 1 -
                                   static_cast<std::size_t>(std::countl_zero(found.ends[windows - 1]));
      const std::size_t limit = after_end(last_end);
      const std::size_t picks = list_picks(found, windows, picked);
      std::size_t listed = 0;  // the first of `picked` not handed over or passed
      std::size_t next = 0;    // the start of the first line not handed over or passed
      for (;;) {
        std::size_t start = next;
        if (!following) {
          while (listed < picks && picked[listed] < next) ++listed;
          if (listed == picks) break;
          start = picked[listed++];
        }
        if (start >= limit) break;
        // Worked out only when asked for: a failure needs it.
        const auto number = [&found, &below, lines, start] {
          const std::uint64_t ends_before_start = found.ends[start / kCleanWindow] & below(start % kCleanWindow);
          return lines + found.ends_before[start / kCleanWindow] +
                 static_cast<std::uint64_t>(std::popcount(ends_before_start)) + 1;
        };
        // Every line before `limit` has its end marked.
        const std::size_t end = line_end(found, start);
        next = after_end(end);
        std::string_view line(from + start, end - start);
        if (holds_nul(found, start, end)) {
          // Picked for its NULs: tested again without them.
          if (!following && !picks_without_nuls(found, pick, from, start, end)) continue;
          line = drop_nuls(found, from, start, end, bare.data());
        }
        const NextLine wish = use(line, number);
        if (wish == NextLine::kStop) {
          take_buffered(channel, used + next, number() - lines_before, site);
          return;
        }
        following = wish == NextLine::kFollowing;
      }
      lines += found.ends_before[windows];
      used += limit;
    }
    take_buffered(channel, used, lines - lines_before, site);
    if (at_end(channel, site)) return;
    const std::string_view line = read_line(channel, site);
    ++lines;
    held.assign(line);
    held.resize(line.size() + kLineLookAhead, kNul);
    const NextLine wish = use(std::string_view(held.data(), line.size()), [lines] { return lines; });
    if (wish == NextLine::kStop) return;
    following = wish == NextLine::kFollowing;
  }
}

}  // namespace tullog
