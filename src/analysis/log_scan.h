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
#include "text_services/channels/input_view.h"
#include "text_services/scan/line_scan.h"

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
  kStop,       // none: the input stays at the line after this one
};

namespace detail {

// The lines of a scanned span a pass looks at, in order: each picked line,
// and the line after one that asked for it. The span's lines end before
// `limit`.
class PickedLines {
 public:
  PickedLines(const CleanLines& found, std::size_t windows, const char* from, std::size_t limit)
      : found_(found), from_(from), picks_(list_picks(found, windows, picked_)), limit_(limit) {}

  // The next line to look at as [start, end), its CR at `end`; false when
  // none is left before the limit.
  [[gnu::always_inline]] bool next(bool following, std::size_t& start, std::size_t& end) {
    start = next_;
    if (!following) {
      while (listed_ < picks_ && picked_[listed_] < next_) ++listed_;
      if (listed_ == picks_) return false;
      start = picked_[listed_++];
    }
    if (start >= limit_) return false;
    end = line_end(found_, start);
    next_ = after_end(from_, end);
    return true;
  }
  // Where the line after the last one looked at starts.
  std::size_t after_last() const { return next_; }

  // Past the line end whose CR is at `end`: an LF right after the CR goes
  // with it. The CR is not the last byte buffered, so that byte is known.
  static std::size_t after_end(const char* from, std::size_t end) {
    return end + 1 + (from[end + 1] == kLf ? 1 : 0);
  }
  // Past the span's last line end.
  static std::size_t after_last_end(const CleanLines& found, std::size_t windows, const char* from) {
    return after_end(from, windows * kCleanWindow - 1 -
                               static_cast<std::size_t>(std::countl_zero(found.ends[windows - 1])));
  }

 private:
  const CleanLines& found_;
  const char* from_;
  std::array<std::uint16_t, kCleanSpan> picked_;
  std::size_t picks_;
  std::size_t limit_;
  std::size_t listed_ = 0;  // the first of picked_ not looked at or passed
  std::size_t next_ = 0;    // the start of the first line not looked at or passed
};

// Hands `use` the lines that lie whole in one clean_lines span at `from`
// (`windows` words of `found`) and that `pick` picks, or that `following`
// asks for, numbering them from `lines_before`, the lines before `from`;
// a line holding NULs from a copy without them in `bare`. Gives how many
// bytes from `from` on are done with: the span's whole lines, or, when
// `use` answers kStop, those up to the end of its line.
template <typename Use>
std::size_t hand_over_span(const char* from, const CleanLines& found, std::size_t windows, const LinePick& pick,
                           char* bare, std::uint64_t lines_before, bool& following, bool& stop, Use& use) {
  const auto below = [](std::size_t bit) { return (std::uint64_t{1} << bit) - 1; };
  const std::size_t limit = PickedLines::after_last_end(found, windows, from);
  PickedLines lines(found, windows, from, limit);
  std::size_t start = 0;
  std::size_t end = 0;
  while (lines.next(following, start, end)) {
    // Worked out only when asked for: a failure needs it.
    const auto number = [&found, &below, lines_before, start] {
      const std::uint64_t ends_before_start = found.ends[start / kCleanWindow] & below(start % kCleanWindow);
      return lines_before + found.ends_before[start / kCleanWindow] +
             static_cast<std::uint64_t>(std::popcount(ends_before_start)) + 1;
    };
    std::string_view line(from + start, end - start);
    if (holds_nul(found, start, end)) {
      // Picked for its NULs: tested again without them.
      if (!following && !picks_without_nuls(found, pick, from, start, end)) continue;
      line = drop_nuls(found, from, start, end, bare);
    }
    const NextLine wish = use(line, number);
    if (wish == NextLine::kStop) {
      stop = true;
      return lines.after_last();
    }
    following = wish == NextLine::kFollowing;
  }
  return limit;
}

// Hands `use` the clean lines the view's buffer holds from where it stands
// on, as read_picked_lines does, and takes them; true when `use` answered
// kStop. `scan_pick` is `pick` letting lines hold NULs.
template <typename Use>
bool hand_over_buffered(InputView view, const LinePick& pick, const LinePick& scan_pick, bool& following, Use& use) {
  std::array<char, kCleanSpan + kLineLookAhead> bare;
  CleanLines found;
  bool stop = false;
  for (;;) {
    const std::string_view data = buffered_input(view);
    const std::size_t windows = clean_lines(data.data(), data.size(), scan_pick, found);
    if (windows == 0) return false;
    take_buffered(view,
                  hand_over_span(data.data(), found, windows, pick, bare.data(), lines_delivered(view), following,
                                 stop, use),
                  found);
    if (stop) return true;
  }
}

}  // namespace detail

// Hands `use` the line as read_line gives it, and a function that gives
// its number (1 for the first line of the data), for every line from here
// to the end of the data that `pick` picks, and perhaps others, and for
// the line after each one that `use` answers kFollowing, in order, until
// `use` answers kStop; `first` asks for the line the view stands at as an
// answer would. Refills and reads lines in the same order as reading line
// by line does, so every failure comes at the same line. The lines that
// lie whole in the buffer are found many bytes at a time and given where
// they stand, those holding NULs from a copy without them (a padded or
// damaged log may hold one on every line); the few others are read one by
// one, every one of them handed over, from a copy that has room after
// them. The byte right after each line given is its CR, or a NUL. When
// `use` answers kStop, the view stands at the line after that one.
template <typename Use>
void read_picked_lines(InputView view, const LinePick& pick, NextLine first, Use use, CallSite site = {}) {
  static_assert(kPickReach <= kLineLookAhead);
  // Lines holding NULs are found with the others, and handed over from a
  // copy without them.
  LinePick scan_pick = pick;
  scan_pick.nuls_in_lines = true;
  std::string held;
  bool following = first == NextLine::kFollowing;  // the next line goes to `use` whatever it holds
  while (refill(view, site)) {
    if (detail::hand_over_buffered(view, pick, scan_pick, following, use)) return;
    if (!refill(view, site)) return;
    const std::string_view line = read_line(view, site);
    held.assign(line);
    held.resize(line.size() + kLineLookAhead, kNul);
    const NextLine wish = use(std::string_view(held.data(), line.size()), [view] { return lines_delivered(view); });
    if (wish == NextLine::kStop) return;
    following = wish == NextLine::kFollowing;
  }
}

}  // namespace tullog
