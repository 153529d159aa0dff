// The log tallied in ranges on many threads against the ordered pass (the
// same call with one thread and no ranges): every entry's tally, bit for
// bit, and the failure that ends the run with its number, site, line and
// field, on logs whose every byte stands next to a range end for some range
// size: connect lines, their minutes lines, CR LF pairs, NUL runs, end
// marks and over-long lines across range ends, whole and other minutes,
// refused fields and failing reads in the first, a middle and the last
// range. And the rule that says when merged range sums are exact.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/entry_batch.h"
#include "analysis/log_ranges.h"
#include "support/call_log_text.h"
#include "support/entry_names.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

constexpr Channel kLog = 2;

// What a run reports of a tally: the entries up to the failure, and it.
struct Outcome {
  std::vector<EntryTally> reported;
  std::optional<FatalError> failure;
  bool raised = false;  // the failure was raised, not held
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(const Outcome& outcome) {
  std::string text = "{";
  for (const EntryTally& t : outcome.reported) {
    text += "(";
    text += std::to_string(t.calls);
    text += " calls, ";
    text += std::to_string(t.minutes);
    text += " min) ";
  }
  if (outcome.failure) {
    text += (outcome.raised ? "raised " : "held ") + std::to_string(static_cast<int>(outcome.failure->number)) +
            " at " + std::to_string(outcome.failure->site.position);
    if (outcome.failure->context) {
      const ErrorContext& c = *outcome.failure->context;
      text += " " + c.file + " line " + std::to_string(c.line) + " " + c.field + " '" + c.field_text + "'";
    }
  }
  return text + "}";
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.reported.size() != b.reported.size() || a.failure.has_value() != b.failure.has_value() ||
      a.raised != b.raised) {
    return false;
  }
  for (std::size_t i = 0; i < a.reported.size(); ++i) {
    if (!same_bits(a.reported[i].calls, b.reported[i].calls) ||
        !same_bits(a.reported[i].minutes, b.reported[i].minutes)) {
      return false;
    }
  }
  if (!a.failure) return true;
  if (a.failure->number != b.failure->number || a.failure->site != b.failure->site ||
      (a.failure->context == nullptr) != (b.failure->context == nullptr)) {
    return false;
  }
  if (!a.failure->context) return true;
  const ErrorContext& x = *a.failure->context;
  const ErrorContext& y = *b.failure->context;
  return x.file == y.file && x.line == y.line && x.field == y.field && x.field_text == y.field_text &&
         x.host_error == y.host_error;
}

class RangeTally : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
  }

  // A pass with `plan`; `failing` makes that read of the pass fail, and
  // `failing_at` that read at an offset.
  Outcome tally(const std::vector<std::string>& names, const TallyPlan& plan, int failing = 0, int failing_at = 0) {
    files_.clear_faults();
    if (failing > 0) files_.fail(FaultFileSystem::Call::read, failing, EIO);
    if (failing_at > 0) files_.fail(FaultFileSystem::Call::read_at, failing_at, EIO);
    open_input("tulma.log", kLog);
    const std::vector<EntryName> entries = as_entry_names(names);
    BatchTally result;
    Outcome outcome;
    try {
      tally_entries(entries, kLog, result, plan);
      for (std::size_t entry = 0; entry < entries.size(); ++entry) {
        if (entry == result.complete) {
          outcome.failure = result.failure;
          break;
        }
        outcome.reported.push_back(result.tallies[entry]);
      }
    } catch (const FatalError& failure) {
      outcome.failure = failure;
      outcome.raised = true;
    }
    close_channel(kLog);
    files_.clear_faults();
    return outcome;
  }

  // The ordered pass against every thread count and range size on `log`.
  void expect_same_on(const std::string& log, const std::vector<std::string>& names,
                      const std::vector<std::int64_t>& range_sizes, const std::string& what) {
    put_file("tulma.log", log);
    const Outcome ordered = tally(names, TallyPlan{1});
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
      for (const std::int64_t range_bytes : range_sizes) {
        const TallyPlan plan{threads, range_bytes, kSmallChunk};
        const Outcome ranged = tally(names, plan);
        EXPECT_TRUE(same(ranged, ordered)) << what << ", " << threads << " threads, ranges of " << range_bytes
                                           << ": ranged " << describe(ranged) << ", ordered " << describe(ordered);
      }
    }
  }

  // Range sizes that put a range end at every byte of a short log.
  static std::vector<std::int64_t> small_ranges(const std::string& log) {
    std::vector<std::int64_t> sizes{1, 2, 3, 5, 7, 13, 29, 64, 100};
    sizes.push_back(static_cast<std::int64_t>(log.size() / 2 + 1));
    return sizes;
  }

  static constexpr std::size_t kSmallChunk = 64;
  FaultFileSystem files_;
};

const std::vector<std::string> kNames{"Alpha", "Beta", "  Alpha", "Gamma", "B", ""};

// Logs that put each kind of line, and each byte with a rule of its own,
// next to every range end a small range size gives.
TEST_F(RangeTally, CraftedLogsGiveWhatTheOrderedPassGives) {
  const std::string over_long(kLongestLine + 5, 'x');
  const struct {
    const char* what;
    std::string log;
  } cases[] = {
      {"calls with whole minutes",
       lines({"Log of 01/02/26", connect_line("Alpha"), minutes_line(" 7"), connect_line("Beta"), minutes_line("12"),
              "noise", connect_line("Alpha"), minutes_line("99"), connect_line("B"), minutes_line("3 ")})},
      {"two connect lines in a row",
       lines({connect_line("Alpha"), connect_line("Alpha"), connect_line("Alpha"), minutes_line("5 "),
              connect_line("Beta"), connect_line("Alpha"), minutes_line("4 ")})},
      {"a connect line that ends the log", lines({connect_line("Alpha"), minutes_line("1 "), connect_line("Alpha")})},
      {"a last line without its CR", lines({connect_line("Gamma"), minutes_line("8 ")}) + connect_line("Gamma") +
                                         "\r" + minutes_line("9 ")},
      {"CR alone and CR LF", connect_line("Alpha") + "\r" + minutes_line("6 ") + "\r\n" + connect_line("Beta") +
                                 "\r\n" + minutes_line("7 ") + "\r\r\n\r"},
      {"minutes that are no whole number",
       lines({connect_line("Alpha"), minutes_line(".5"), connect_line("Beta"), minutes_line("-3"),
              connect_line("Alpha"), minutes_line("&7"), connect_line("Gamma"), minutes_line("ab"),
              connect_line("Beta"), minutes_line("1E")})},
      {"a NUL run", lines({connect_line("Alpha"), minutes_line(" 2")}) + std::string(40, '\0') +
                        lines({connect_line("Beta"), minutes_line("3 ")})},
      {"NULs in a line", lines({connect_line("Alpha"), minutes_line(std::string("1\0", 2) + "2")})},
      {"an end mark", lines({connect_line("Alpha"), minutes_line("4 ")}) + "\x1a" +
                          lines({connect_line("Alpha"), minutes_line("5 ")})},
      {"a lone LF", lines({connect_line("Alpha"), std::string(1, '\n').append(minutes_line("4 ")), connect_line("Beta"), minutes_line("1 ")})},
      {"an over-long line", lines({connect_line("Alpha"), minutes_line("3 "), over_long, connect_line("Alpha"),
                                   minutes_line("4 ")})},
      {"a long line within the limit", lines({connect_line("Alpha"), minutes_line("3 "),
                                              std::string(kLongestLine, 'y'), connect_line("Alpha"),
                                              minutes_line("4 ")})},
      {"a refused field in the first range",
       lines({connect_line("Beta"), minutes_line("%1"), connect_line("Alpha"), minutes_line("2 "), "tail", "tail"})},
      {"a refused field in a middle range",
       lines({connect_line("Alpha"), minutes_line("2 "), connect_line("Gamma"), minutes_line(" %"),
              connect_line("Alpha"), minutes_line("2 "), connect_line("Gamma"), minutes_line("3 ")})},
      {"a refused field in the last range",
       lines({connect_line("Alpha"), minutes_line("2 "), "noise", "noise", connect_line("Alpha"), minutes_line("&%")})},
      {"refused fields for two names", lines({connect_line("Gamma"), minutes_line("%%"), connect_line("Alpha"),
                                              minutes_line(".%"), connect_line("Beta"), minutes_line("1 ")})},
      {"an empty log", ""},
      {"a log of line ends", "\r\n\r\n\r\r"},
  };
  for (const auto& each : cases) expect_same_on(each.log, kNames, small_ranges(each.log), each.what);
}

// Many generated logs, short lines of every kind with the bytes that have
// rules of their own sprinkled in, against ranges of every small size.
TEST_F(RangeTally, GeneratedLogsGiveWhatTheOrderedPassGives) {
  std::mt19937 random(27);
  const std::vector<std::string> fields{" 7", "12", "9 ", ".5", "-3", "&7", "%1", "ab", "  ", "0 "};
  for (int log_number = 0; log_number < 40; ++log_number) {
    const bool special = log_number % 2 == 1;
    std::string log;
    const int count = 20 + static_cast<int>(random() % 40);
    for (int line = 0; line < count; ++line) {
      switch (random() % 5) {
        case 0:
        case 1: log += connect_line(kNames[random() % kNames.size()]); break;
        case 2: log += minutes_line(fields[random() % (special ? fields.size() : 3)]); break;
        case 3: log += "short"; break;
        default: log += connect_line("Other"); break;
      }
      if (special && random() % 10 == 0) log += std::string(1 + random() % 3, "\0\n\x1a"[random() % 3]);
      log += random() % 4 == 0 ? "\r" : "\r\n";
    }
    expect_same_on(log, kNames, {1, 3, 8, 41, 97, 300}, "generated log " + std::to_string(log_number));
  }
}

// A read that fails, in the ordered pass or in a range, fails the run at the
// line the ordered pass numbers.
TEST_F(RangeTally, FailingReadsFailAsTheOrderedPassFails) {
  std::vector<std::string> log_lines;
  for (int call = 0; call < 200; ++call) {
    log_lines.push_back(connect_line(call % 2 == 0 ? "Alpha" : "Beta"));
    log_lines.push_back(minutes_line("3 "));
  }
  put_file("tulma.log", lines_of(log_lines));
  // Every one of these reads at an offset is met, whichever thread meets
  // it: the ranges give way to the ordered pass.
  for (const int failing_at : {1, 3, 30}) {
    const Outcome ranged_alone = tally(kNames, TallyPlan{3, 997, 64}, 0, failing_at);
    EXPECT_TRUE(same(ranged_alone, tally(kNames, TallyPlan{1}))) << failing_at << ": " << describe(ranged_alone);
    for (const int failing : {1, 2}) {
      const Outcome ordered = tally(kNames, TallyPlan{1}, failing);
      ASSERT_TRUE(ordered.failure) << failing;
      const Outcome ranged = tally(kNames, TallyPlan{3, 997, 64}, failing, failing_at);
      EXPECT_TRUE(same(ranged, ordered)) << failing << "/" << failing_at << ": " << describe(ranged) << " "
                                         << describe(ordered);
    }
  }
}

// Minutes summed to just below, at and just past the largest whole number
// a single holds, where the merge must leave the name to the ordered pass.
TEST_F(RangeTally, SumsAroundTheLimitOfExactWholeNumbers) {
  const std::int64_t limit = kExactWholeLimit;
  const std::int64_t calls_at_limit = limit / 99;  // 99 each, then the rest in one
  for (const std::int64_t past : {-1, 0, 1, 98}) {
    std::string log;
    log.reserve(static_cast<std::size_t>(calls_at_limit + 2) * 80);
    const std::string connect = connect_line("Alpha") + "\r\n";
    const std::string ninety_nine = minutes_line("99") + "\r\n";
    for (std::int64_t call = 0; call < calls_at_limit; ++call) log += connect + ninety_nine;
    const std::int64_t rest = limit - calls_at_limit * 99 + past;
    ASSERT_GE(rest, 0);
    ASSERT_LE(rest, 198);
    const std::int64_t first = std::min<std::int64_t>(rest, 99);
    log += connect + minutes_line(std::to_string(first)) + "\r\n";
    if (rest > 99) log += connect + minutes_line(std::to_string(rest - 99)) + "\r\n";
    log += connect + minutes_line(".5") + "\r\n";  // another name's only
    put_file("tulma.log", log);
    const std::vector<std::string> names{"Alpha"};
    const Outcome ordered = tally(names, TallyPlan{1});
    for (const unsigned threads : {2u, 3u, 7u}) {
      const Outcome ranged = tally(names, TallyPlan{threads, std::int64_t{1} << 20});
      EXPECT_TRUE(same(ranged, ordered)) << past << ": " << describe(ranged) << " " << describe(ordered);
    }
  }
}

// A range's sums start at nothing for every name, keep what each name
// counted apart from its neighbours' (also across the ends of the blocks
// they are kept in), and list the names that counted a call in order,
// whichever were met first.
TEST(RangeSums, EveryNameKeepsItsOwnSumAndTheCountedOnesAreListedInOrder) {
  const struct {
    const char* what;
    std::size_t names;
    std::vector<std::uint32_t> calls;  // a call for each, in the order met
    std::vector<std::uint32_t> met;    // sums looked at, with no call counted
  } cases[] = {
      {"no name", 0, {}, {}},
      {"one name, no call", 1, {}, {0}},
      {"one name", 1, {0, 0}, {}},
      {"a block's ends", 1100, {511, 512, 0, 1023, 1024, 1099, 512}, {}},
      {"later names met first", 5000, {4999, 2600, 3, 2600, 1536, 1535}, {}},
      {"a name met but counting no call", 600, {7}, {599, 8}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    RangeSums sums(each.names);
    std::vector<std::uint32_t> expected_calls(each.names, 0);
    for (const std::uint32_t name : each.calls) {
      add_range_call(sums[name]);
      add_range_small(sums[name], 3);
      ++expected_calls[name];
    }
    for (const std::uint32_t name : each.met) add_range_small(sums[name], 0);
    std::vector<std::uint32_t> counted;
    for (std::uint32_t name = 0; name < each.names; ++name) {
      EXPECT_EQ(sums[name].calls, expected_calls[name]) << name;
      EXPECT_EQ(sums[name].minutes, 3 * expected_calls[name]) << name;
      if (expected_calls[name] != 0) counted.push_back(name);
    }
    EXPECT_EQ(sums.counted(), counted);
  }
}

// The merge gives a tally only where every value was whole and from 0 and
// every sum stays within the limit.
TEST(RangeSums, MergeIsExactOnlyWhereTheSumsShowIt) {
  constexpr std::uint32_t kLimit = kRangeSumLimit;
  const struct {
    const char* what;
    std::vector<double> first;   // minutes values of the first range, in order
    std::vector<double> second;  // of the second
    std::optional<float> minutes;
  } cases[] = {
      {"nothing", {}, {}, 0.0f},
      {"whole values", {7, 12, 99}, {3}, 121.0f},
      {"a zero and a negative zero", {0, -0.0}, {5}, 5.0f},
      {"a fraction", {1, 0.5}, {2}, std::nullopt},
      {"a negative value", {5}, {-3}, std::nullopt},
      {"a NaN", {std::nan("")}, {}, std::nullopt},
      {"a range reaching the limit", {static_cast<double>(kLimit)}, {}, static_cast<float>(kLimit)},
      {"a range past the limit", {static_cast<double>(kLimit), 1}, {}, std::nullopt},
      {"ranges reaching the limit together", {static_cast<double>(kLimit - 5)}, {5}, static_cast<float>(kLimit)},
      {"ranges past the limit together", {static_cast<double>(kLimit - 5)}, {6}, std::nullopt},
      {"a value past the limit", {static_cast<double>(kLimit) + 1}, {}, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    RangeSum first;
    RangeSum second;
    SingleSum ordered;
    for (const double value : each.first) {
      add_range_call(first);
      add_range_value(first, value);
      add_value(ordered, value);
    }
    for (const double value : each.second) {
      add_range_call(second);
      add_range_value(second, value);
      add_value(ordered, value);
    }
    merge_range_sum(first, second);
    const std::optional<EntryTally> merged = merged_tally(first);
    ASSERT_EQ(merged.has_value(), each.minutes.has_value());
    if (!merged) continue;
    EXPECT_EQ(merged->minutes, *each.minutes);
    EXPECT_TRUE(same_bits(merged->minutes, value_of(ordered)));
    EXPECT_EQ(merged->calls, static_cast<float>(each.first.size() + each.second.size()));
  }
  // Small values as small_minutes reads them, and calls past the limit,
  // where a sum of ones stops.
  RangeSum small;
  add_range_small(small, 99);
  add_range_small(small, 0);
  EXPECT_EQ(merged_tally(small)->minutes, 99.0f);
  RangeSum near_limit{kLimit - 50, kLimit - 1};
  RangeSum more{50, 5};
  merge_range_sum(near_limit, more);
  EXPECT_EQ(merged_tally(near_limit)->minutes, static_cast<float>(kLimit));
  EXPECT_EQ(merged_tally(near_limit)->calls, sum_of_ones(std::uint64_t{kLimit} + 4));
  add_range_small(near_limit, 1);
  EXPECT_FALSE(merged_tally(near_limit));
  RangeSum refused{3, 1};
  doubt_range_sum(refused);
  EXPECT_FALSE(merged_tally(refused));
}

// How a log is split when the plan gives no range size: never fewer ranges
// than threads, none shorter than kLeastRangeBytes while there are more
// ranges than threads, a few ranges a thread for a small directory, and a
// range a thread once the sums of more would pass their room.
TEST(RangeSplit, RangesAThreadFollowTheLogAndTheDirectory) {
  constexpr std::int64_t kLeast = kLeastRangeBytes;
  constexpr std::size_t kRoomNames = kSpareRangeSumBytes / sizeof(RangeSum);
  const struct {
    const char* what;
    unsigned threads;
    std::int64_t size;
    std::size_t names;
    std::int64_t ranges;
  } cases[] = {
      {"one thread, a small directory", 1, 100 * kLeast, 200, kRangesAThread},
      {"six threads, a long log", 6, 1000 * kLeast, 200, 6 * kRangesAThread},
      {"a log just long enough for a range a thread", 6, 6 * kLeast, 200, 6},
      {"a log with room for a little more", 6, 9 * kLeast + 1, 200, 9},
      {"a log shorter than a range a thread", 6, kLeast, 200, 6},
      {"no names", 4, 1000 * kLeast, 0, 4 * kRangesAThread},
      {"sums of one more range a thread just fit", 2, 1000 * kLeast, kRoomNames / 2, 4},
      {"sums of one more range a thread do not fit", 2, 1000 * kLeast, kRoomNames / 2 + 1, 2},
      {"a million names", 15, 1000 * kLeast, 1000000, 15},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    EXPECT_EQ(ranges_for(each.threads, each.size, each.names), each.ranges);
  }
  // The threads a plan gives: one a range of at least kLeastRangeBytes, at
  // most the plan's; a range size of the plan's own takes them all.
  EXPECT_EQ(threads_for(TallyPlan{6}, 2 * kLeast - 1), 1u);
  EXPECT_EQ(threads_for(TallyPlan{6}, 3 * kLeast), 3u);
  EXPECT_EQ(threads_for(TallyPlan{6}, 100 * kLeast), 6u);
  EXPECT_EQ(threads_for(TallyPlan{6, 100}, 50), 6u);
}

// Threads asked of the plan's function are asked only of a log long enough
// for two ranges, and then limit the ranges as the plan's own count does.
unsigned asked_count = 0;
unsigned five_threads() {
  ++asked_count;
  return 5;
}

TEST(TallyPlanTest, ThreadsAreAskedOnlyOfALogLongEnoughForTwoRanges) {
  constexpr std::int64_t kLeast = kLeastRangeBytes;
  const struct {
    const char* what;
    std::int64_t size;
    unsigned threads;
    unsigned asked;
  } cases[] = {
      {"an empty log", 0, 1, 0},
      {"a log of one range", 2 * kLeast - 1, 1, 0},
      {"a log of two", 2 * kLeast, 2, 1},
      {"a log of more ranges than threads", 100 * kLeast, 5, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    asked_count = 0;
    EXPECT_EQ(threads_for(TallyPlan{.ask_threads = five_threads}, each.size), each.threads);
    EXPECT_EQ(asked_count, each.asked);
  }
}

}  // namespace

}  // namespace tullog
