/*
 * Sizes the split of a log and turns merged range sums back into tallies. A thread count comes
 * first, from the plan or the function it carries, and the range count is then built on it. A sum
 * that can't be proved exact gives no tally.
 */
#include "analysis/log_ranges.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/processors.h"

namespace tullog {

std::optional<EntryTally> merged_tally(const RangeSum& total) {
  if (total.minutes == kDoubtfulMinutes || total.minutes > kRangeSumLimit) return std::nullopt;
  return EntryTally{static_cast<float>(total.minutes), sum_of_ones(total.calls)};
}

std::vector<std::uint32_t> RangeSums::counted() const {
  std::vector<std::uint32_t> names;
  for (std::size_t block = 0; block < blocks_.size(); ++block) {
    if (!blocks_[block]) continue;
    for (std::size_t place = 0; place < kBlockNames; ++place) {
      // Every sum that counted a call counted it in `calls` first.
      if (blocks_[block][place].calls != 0) names.push_back(static_cast<std::uint32_t>(block * kBlockNames + place));
    }
  }
  return names;
}

unsigned tally_threads() {
  if (const char* const asked = std::getenv(std::string(kThreadsVariable).c_str())) {
    char* end = nullptr;
    const unsigned long threads = std::strtoul(asked, &end, 10);
    // An empty value leaves `end` at `asked`; "8x" leaves it on the x. Overflow and "-1" both come
    // back as huge values, which the upper bound refuses.
    if (end != asked && *end == '\0' && threads >= 1 && threads <= kMostThreads) {
      return static_cast<unsigned>(threads);
    }
  }
  return std::min(usable_processors(), kMostThreads);
}

unsigned threads_for(const TallyPlan& plan, std::int64_t size) {
  if (plan.range_bytes > 0) return std::max(1u, plan.threads);
  const std::int64_t ranges = size / kLeastRangeBytes;
  if (ranges < 2) return 1;
  const unsigned threads = plan.ask_threads != nullptr ? plan.ask_threads() : plan.threads;
  return static_cast<unsigned>(std::clamp<std::int64_t>(ranges, 1, std::max(1u, threads)));
}

std::int64_t ranges_for(unsigned threads, std::int64_t size, std::size_t names) {
  const auto least = static_cast<std::int64_t>(std::max(1u, threads));
  // Counting at least one name keeps the division below from dividing by zero.
  const std::size_t thread_sums = std::max<std::size_t>(1, names) * sizeof(RangeSum) * static_cast<std::size_t>(least);
  const auto spare = static_cast<std::int64_t>(kSpareRangeSumBytes / thread_sums);
  // With 4 threads and 100,000 names, `thread_sums` is 3,200,000 bytes, `spare` 2 and `most` 12.
  const std::int64_t most = least * std::clamp<std::int64_t>(1 + spare, 1, kRangesAThread);
  return std::clamp<std::int64_t>(size / kLeastRangeBytes, least, most);
}

}  // namespace tullog
