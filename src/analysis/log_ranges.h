// The log split into ranges tallied on threads of their own: how many
// threads and ranges a log gets, and the sums a range keeps for each name
// with the rule that says when their merge in file order is exactly what
// the ordered pass gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/log_tally.h"
#include "analysis/single_sum.h"

namespace tullog {

// What one range of the log adds to one name. Every minutes value whole and
// from 0 to 2^24 goes into `minutes` while the range's sum stays within
// 2^24; anything else (a fraction, a negative, a refused field, a sum past
// the limit) makes the sum doubtful: the name is then tallied by the
// ordered pass. Calls are counted up to 2^24, where a sum of ones stops.
// Eight bytes a name and range.
struct RangeSum {
  std::uint32_t minutes = 0;  // kDoubtfulMinutes once the merge cannot be shown exact
  std::uint32_t calls = 0;
};

inline constexpr std::uint32_t kDoubtfulMinutes = 0xFFFFFFFFu;
inline constexpr auto kRangeSumLimit = static_cast<std::uint32_t>(kExactWholeLimit);

// One more call.
inline void add_range_call(RangeSum& sum) { sum.calls += sum.calls < kRangeSumLimit ? 1 : 0; }

// Adds a minutes value from 0 to 99 as small_minutes reads it.
inline void add_range_small(RangeSum& sum, int value) {
  if (sum.minutes != kDoubtfulMinutes) {
    const std::uint32_t next = sum.minutes + static_cast<std::uint32_t>(value);
    sum.minutes = next <= kRangeSumLimit ? next : kDoubtfulMinutes;
  }
}

// Adds a minutes value as read_minutes gives it. A NaN fails the range test,
// a fraction the test of the conversion.
inline void add_range_value(RangeSum& sum, double value) {
  if (sum.minutes == kDoubtfulMinutes) return;
  if (value >= 0 && value <= kRangeSumLimit) {
    const auto whole = static_cast<std::uint32_t>(value);
    if (static_cast<double>(whole) == value && sum.minutes + whole <= kRangeSumLimit) {
      sum.minutes += whole;
      return;
    }
  }
  sum.minutes = kDoubtfulMinutes;
}

// A minutes field the number rules refuse: only the ordered pass knows
// where it stops the run.
inline void doubt_range_sum(RangeSum& sum) { sum.minutes = kDoubtfulMinutes; }

// Adds the range after `total`'s to it.
inline void merge_range_sum(RangeSum& total, const RangeSum& next) {
  const std::uint32_t calls = total.calls + next.calls;
  total.calls = calls < kRangeSumLimit ? calls : kRangeSumLimit;
  if (total.minutes == kDoubtfulMinutes || next.minutes == kDoubtfulMinutes) {
    total.minutes = kDoubtfulMinutes;
  } else {
    const std::uint32_t minutes = total.minutes + next.minutes;
    total.minutes = minutes <= kRangeSumLimit ? minutes : kDoubtfulMinutes;
  }
}

// A range's sums for the names of a table, every one nothing until a call
// for it is counted. They are kept in blocks, each made when a name of its
// first counts a call: a range of the log meets few of a large directory's
// names, and a sum for every name, zeroed, would cost the range far more
// than its lines.
class RangeSums {
 public:
  explicit RangeSums(std::size_t names = 0) : blocks_((names + kBlockNames - 1) / kBlockNames) {}

  // The sum of `name`, below the table's names, made nothing when new.
  RangeSum& operator[](std::uint32_t name) {
    std::unique_ptr<RangeSum[]>& block = blocks_[name / kBlockNames];
    if (!block) [[unlikely]] block = std::make_unique<RangeSum[]>(kBlockNames);
    return block[name % kBlockNames];
  }

  // The names whose sums counted a call, in order.
  std::vector<std::uint32_t> counted() const;

 private:
  static constexpr std::size_t kBlockNames = 512;  // 4 KiB of sums
  std::vector<std::unique_ptr<RangeSum[]>> blocks_;
};

// The tally the ordered pass gives a name whose ranges merged into `total`,
// or none when that cannot be shown from the sums.
//
// Why it is exact. Calls: the ordered pass adds ones from 0, and a sum of
// ones depends on their count alone (single_sum.h: exact up to 2^24, where it
// stays), so the counts of the ranges add in any order; each capped at 2^24
// and their sum capped again is the whole count capped. Minutes: a sum not
// doubtful was made of values each a whole number from 0 to 2^24, and its
// total is at most 2^24. With no value negative, every partial sum of the
// ordered pass, in file order, is at most that total, so each is a whole
// number within 2^24: SingleSum keeps them in its integer, every step exact,
// and its single at the end is the total's, which a single holds. A -0 is
// whole and from 0, and leaves that integer as it leaves this one. Any other
// value, or a total past 2^24, may have its sum depend on the order of the
// roundings, and is left to the ordered pass.
std::optional<EntryTally> merged_tally(const RangeSum& total);

// How a log is split: at most `threads` threads, ranges of `range_bytes`
// (0: the log shared out evenly among as many threads as give each at least
// kLeastRangeBytes, a few ranges a thread: ranges_for), read `chunk_bytes`
// at a time. With `ask_threads` and no range size, the threads are what it
// gives, asked only of a log long enough for two ranges: a small log is
// tallied without the system calls that count the processors.
struct TallyPlan {
  unsigned threads = 1;
  std::int64_t range_bytes = 0;
  std::size_t chunk_bytes = std::size_t{64} << 10;
  unsigned (*ask_threads)() = nullptr;
};

// The variable that sets the tally's threads; 1 is the ordered pass alone.
constexpr std::string_view kThreadsVariable = "TULLOG_THREADS";

// The most threads the tally takes, whatever the variable asks.
constexpr unsigned kMostThreads = 256;

// The threads this run tallies with: TULLOG_THREADS when it is a whole
// number from 1, at most kMostThreads; else a thread per processor the
// process may run on.
unsigned tally_threads();

// Below this many bytes a range costs its thread more than it saves
// (bench/RESULTS.md): a log shorter than twice this is tallied by the
// ordered pass alone.
constexpr std::int64_t kLeastRangeBytes = std::int64_t{1} << 21;

// The threads a plan gives a log of `size` bytes; 1 is the ordered pass.
unsigned threads_for(const TallyPlan& plan, std::int64_t size);

// A thread that the machine's other work holds back leaves the others
// waiting for its range at the end: with a few ranges a thread, the threads
// that run take the ranges it has not begun (bench/RESULTS.md).
constexpr unsigned kRangesAThread = 4;

// What the sums of the ranges beyond one a thread may take: a range keeps
// a RangeSum for every name it meets, up to every name, so a large
// directory gets a range a thread.
constexpr std::size_t kSpareRangeSumBytes = std::size_t{8} << 20;

// How many ranges of the log of `size` bytes the plan's `threads` tally
// for `names` names when the plan gives no range size: kRangesAThread a
// thread while each is at least kLeastRangeBytes and their sums beyond one
// range a thread fit in kSpareRangeSumBytes; never fewer than `threads`.
std::int64_t ranges_for(unsigned threads, std::int64_t size, std::size_t names);

}  // namespace tullog
