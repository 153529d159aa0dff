#include "analysis/entry_batch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/error_locations.h"
#include "analysis/log_scan.h"
#include "analysis/single_sum.h"
#include "host/file_system.h"
#include "text_services/program/task_threads.h"

namespace tullog {

namespace {

constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();

// The names a batch reads before it makes room for all of them at once
// (each step by which a vector grows leaves the memory of the one before,
// faulted in and copied, for nothing): enough lines to have met the
// directory's shortest ones. The room made at once is for at most
// kMostNamesAtOnce names (25 MB), whatever the lines seen suggest.
constexpr std::size_t kSampleNames = 1024;
constexpr std::size_t kMostNamesAtOnce = 1'000'000;

// How the line on standard error names the field a refused number stood in.
constexpr std::string_view kMinutesFieldName = "minutes field";
constexpr std::size_t kPairs = 256 * 256;

// A name field or match name, at most 24 bytes, padded with blanks into
// words that compare and hash without a loop. Neither ends in a blank, so
// the padding tells every length apart.
constexpr std::size_t kKeyWords = 3;
constexpr std::size_t kKeyBytes = kKeyWords * 8;
// A name field is its key as it stands, and a match name fits in one.
static_assert(kKeyBytes == kLogNameWidth && kEntryNameWidth <= kKeyBytes);
struct NameKey {
  std::array<std::uint64_t, kKeyWords> words{};
};

bool operator==(const NameKey& a, const NameKey& b) {
  return ((a.words[0] ^ b.words[0]) | (a.words[1] ^ b.words[1]) | (a.words[2] ^ b.words[2])) == 0;
}

NameKey key_of(std::string_view text) {
  assert(text.size() <= kKeyBytes);
  char bytes[kKeyBytes];
  std::memset(bytes, ' ', sizeof bytes);
  std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
  NameKey key;
  std::memcpy(key.words.data(), bytes, sizeof bytes);
  return key;
}

// The key of the name field of `line`. A line that holds the whole field
// holds its key as it stands: the field's trailing blanks are the padding.
[[gnu::always_inline]] inline NameKey field_key(std::string_view line) {
  if (line.size() >= kLogNameStart + kKeyBytes) {
    NameKey key;
    std::memcpy(key.words.data(), line.data() + kLogNameStart, kKeyBytes);
    return key;
  }
  return key_of(name_field(line));
}

[[gnu::always_inline]] inline std::uint64_t hash_of(const NameKey& key) {
  constexpr std::uint64_t kMix1 = 0x9E3779B97F4A7C15u;
  constexpr std::uint64_t kMix2 = 0xC2B2AE3D27D4EB4Fu;
  constexpr std::uint64_t kMix3 = 0x165667B19E3779F9u;
  const std::uint64_t mixed = key.words[0] ^ std::rotl(key.words[1] * kMix1, 29) ^ (key.words[2] * kMix2);
  return mixed * kMix3;
}

// One distinct match name of the batch: entries with equal match names have
// equal passes, so they share it.
struct MatchName {
  NameKey key;
  // The tally, in whole numbers while they give its bits.
  SingleCount calls;
  SingleSum minutes;
  std::uint32_t first_entry = 0;
  bool failed = false;
};

// The state of the one pass: the names, found by hash, and what the lines
// read so far leave open.
struct OnePass {
  std::vector<MatchName> names;
  std::vector<std::uint32_t> slots;  // open addressing: index into names, or kNoName
  int slot_shift = 0;                // a hash's top bits give its first slot
  // The first two bytes of the names' fields, a bit for each pair (a blank
  // stands second for a name of one byte): most lines are passed over on
  // this test.
  std::vector<std::uint64_t> first_pairs = std::vector<std::uint64_t>(kPairs / 64);
  // The lines whose name field begins with a name's first byte and one
  // that may follow it: the only ones, but for minutes lines, that the
  // pass needs to see.
  LinePick pick;
  // The name whose connect line was the line just taken: the next line is
  // its minutes line. A line names at most one name, so one is enough.
  std::uint32_t pending = kNoName;
  BatchTally* result = nullptr;
};

// The bit of first_pairs for two bytes.
std::size_t pair_of(char first, char second) {
  return std::size_t{static_cast<unsigned char>(first)} * 256 + static_cast<unsigned char>(second);
}

std::size_t first_slot(const OnePass& pass, const NameKey& key) {
  return static_cast<std::size_t>(hash_of(key) >> pass.slot_shift);
}

[[gnu::always_inline]] inline std::uint32_t find_name(const OnePass& pass, const NameKey& key) {
  const std::size_t mask = pass.slots.size() - 1;
  for (std::size_t slot = first_slot(pass, key);; slot = (slot + 1) & mask) {
    const std::uint32_t index = pass.slots[slot];
    if (index == kNoName || pass.names[index].key == key) return index;
  }
}

// The batch's distinct non-empty match names; entry_names[k] becomes the
// name entry k shares, or kNoName for an empty match name, which matches
// no name field.
void set_up(OnePass& pass, const std::vector<EntryName>& entries, std::vector<std::uint32_t>& entry_names) {
  std::size_t slots = 16;
  while (slots < 2 * entries.size()) slots *= 2;
  pass.slots.assign(slots, kNoName);
  pass.slot_shift = 64 - std::countr_zero(slots);
  pass.names.clear();
  pass.names.reserve(entries.size());
  entry_names.assign(entries.size(), kNoName);
  ByteSet first_bytes;
  ByteSet second_bytes;
  // In a large table a name's first slot is far from the cache, and
  // waiting for it costs more than the rest of its insert: the key of the
  // name kKeysAhead on is made, and its first slot fetched, meanwhile.
  constexpr std::size_t kKeysAhead = 8;
  std::array<NameKey, kKeysAhead> keys;
  std::array<std::string_view, kKeysAhead> matches;
  const auto key_ahead = [&](std::size_t entry) {
    if (entry >= entries.size()) return;
    const std::string_view match = match_name(entries[entry].text());
    matches[entry % kKeysAhead] = match;
    if (match.empty()) return;  // it goes into no slot
    const NameKey key = key_of(match);
    keys[entry % kKeysAhead] = key;
    __builtin_prefetch(&pass.slots[first_slot(pass, key)]);
  };
  for (std::size_t entry = 0; entry < kKeysAhead; ++entry) key_ahead(entry);
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    const NameKey key = keys[entry % kKeysAhead];
    const std::string_view match = matches[entry % kKeysAhead];
    key_ahead(entry + kKeysAhead);
    if (match.empty()) continue;
    const std::size_t mask = slots - 1;
    std::size_t slot = first_slot(pass, key);
    while (pass.slots[slot] != kNoName && pass.names[pass.slots[slot]].key != key) slot = (slot + 1) & mask;
    if (pass.slots[slot] == kNoName) {
      pass.slots[slot] = static_cast<std::uint32_t>(pass.names.size());
      pass.names.push_back(MatchName{key, {}, {}, static_cast<std::uint32_t>(entry), false});
      add_byte(first_bytes, match[0]);
      const auto mark_pair = [&](char second) {
        const std::size_t pair = pair_of(match[0], second);
        pass.first_pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
        add_byte(second_bytes, second);
      };
      if (match.size() > 1) {
        mark_pair(match[1]);
      } else {
        // A line of 40 columns holding a name of one byte has its CR or NUL
        // at column 41.
        for (const char second : {' ', kCr, kNul}) mark_pair(second);
      }
    }
    entry_names[entry] = pass.slots[slot];
  }
  // The pick tests the name field's first two bytes.
  static_assert(kLogNameStart + 2 <= kPickReach);
  pass.pick = line_pick(kLogNameStart, first_bytes, second_bytes);
}

// Holds the refused minutes field of line `number` as the failure of the
// names' first entry when no earlier entry has failed. False when the first
// entry's pass has now failed, which ends the pass: nothing after that
// failure is reported.
[[gnu::noinline]] bool hold_refusal(OnePass& pass, MatchName& name, std::string_view minutes_line, std::uint64_t number,
                                    const FatalError& refusal) {
  BatchTally& result = *pass.result;
  if (!name.failed) {
    name.failed = true;
    if (name.first_entry < result.complete) {
      result.complete = name.first_entry;
      result.failure = refusal;
      auto context = std::make_shared<ErrorContext>();
      context->line = number;
      context->field = kMinutesFieldName;
      context->field_text = minutes_field(minutes_line);
      result.failure->context = std::move(context);
    }
  }
  return result.complete > 0;
}

// The call whose connect line came just before `minutes_line`, whose number
// `number` gives. It is counted only here, so a connect line that is the
// log's last line counts for no entry. False ends the pass.
template <typename Number>
bool count_call(OnePass& pass, MatchName& name, std::string_view minutes_line, const Number& number) {
  add_one(name.calls);
  const int small = small_minutes(minutes_line);
  if (small >= 0) {
    add_small(name.minutes, small);
    return true;
  }
  const NumberReading minutes = read_minutes(minutes_line, call_site::kMinutesValue);
  if (!minutes.refusal) {
    add_value(name.minutes, minutes.value);
    return true;
  }
  return hold_refusal(pass, name, minutes_line, number(), *minutes.refusal);
}

// A line that may be a connect line (`may_hold` says whether its name
// field may begin as a name does) or is a minutes line; false ends the pass.
template <typename Number>
bool use_line_slowly(OnePass& pass, std::string_view line, bool may_hold, const Number& number) {
  const std::uint32_t settling = pass.pending;
  pass.pending = kNoName;
  if (settling != kNoName && !count_call(pass, pass.names[settling], line, number)) return false;
  if (line.size() > kLogNameStart && may_hold) {
    const std::uint32_t found = find_name(pass, field_key(line));
    // The minutes line a name consumes is no connect line for that name.
    if (found != settling) pass.pending = found;
  }
  return true;
}

// One log line handed over in log order, with its number; says which line
// the pass needs next. Most lines are neither minutes lines nor can hold a
// name: the pick passes over most of those, and the test here reads the
// two bytes at columns 40 and 41 whatever the line's length, as
// read_picked_lines lets a line be read on past its end. For a line that
// ends within them they are any bytes, and for a name field of one byte
// the second is the CR or NUL after the line; set_up marks those pairs for
// the names of one byte, the only ones such a field can be. A pair that
// only looks like a name's start costs the slower path, never a result:
// that path takes the line's length into account.
template <typename Number>
NextLine use_line(OnePass& pass, std::string_view line, const Number& number) {
  static_assert(kLogNameStart + 2 <= kLineLookAhead);
  const auto first = static_cast<unsigned char>(line.data()[kLogNameStart]);
  const auto second = static_cast<unsigned char>(line.data()[kLogNameStart + 1]);
  const std::size_t pair = std::size_t{first} * 256 + second;
  const bool may_be_connect_line = (pass.first_pairs[pair / 64] >> (pair % 64) & 1u) != 0;
  if (!may_be_connect_line && pass.pending == kNoName) return NextLine::kPicked;
  if (!use_line_slowly(pass, line, may_be_connect_line, number)) return NextLine::kStop;
  return pass.pending == kNoName ? NextLine::kPicked : NextLine::kFollowing;
}

}  // namespace

void read_directory_batch(Channel directory, DirectoryBatch& batch, std::size_t most, CallSite site,
                          std::int64_t directory_size) {
  batch.names.clear();
  batch.more = false;
  batch.failure.reset();
  std::size_t shortest = kLongestLine;
  while (batch.names.size() < most) {
    // Not handled, only held: reading the directory one entry at a time
    // meets it after the entries before this line are reported.
    LineRead read = read_line_or_failure(directory, site);
    if (read.failure) {
      batch.failure = std::move(read.failure);
      return;
    }
    if (read.end) return;
    shortest = std::min(shortest, read.line.size());
    if (batch.names.size() == kSampleNames && directory_size > 0) {
      // No more lines than the file has room for at the shortest line seen
      // and its CR; should a later line be shorter still, the names grow
      // on by steps from there.
      const auto room = static_cast<std::size_t>(directory_size) / (shortest + 1);
      batch.names.reserve(std::min({room, most, kMostNamesAtOnce}));
    }
    batch.names.push_back(entry_name(read.line));
  }
  batch.more = true;
}

void tally_batch(const std::vector<EntryName>& names, Channel log, BatchTally& result, CallSite site) {
  OnePass pass;
  std::vector<std::uint32_t> entry_names;
  set_up(pass, names, entry_names);
  result.complete = names.size();
  result.failure.reset();
  pass.result = &result;
  if (result.complete > 0) {
    // The log's data is found once and read through its view alone.
    const InputView view = input_view(log, site);
    read_picked_lines(
        view, pass.pick, NextLine::kPicked, [&pass](std::string_view line, const auto& number) { return use_line(pass, line, number); },
        site);
  }
  if (result.failure && result.failure->context) result.failure->context->file = channel_name(log);
  result.tallies.assign(names.size(), EntryTally{});
  for (std::size_t entry = 0; entry < names.size(); ++entry) {
    if (entry_names[entry] == kNoName) continue;
    const MatchName& name = pass.names[entry_names[entry]];
    result.tallies[entry] = EntryTally{value_of(name.minutes), value_of(name.calls)};
  }
}

}  // namespace tullog

namespace tullog {

namespace {

// The name whose connect line `line` is, or kNoName; the first-pair test of
// use_line first.
[[gnu::always_inline]] inline std::uint32_t connect_name(const OnePass& table, std::string_view line) {
  const auto first = static_cast<unsigned char>(line.data()[kLogNameStart]);
  const auto second = static_cast<unsigned char>(line.data()[kLogNameStart + 1]);
  const std::size_t pair = std::size_t{first} * 256 + second;
  if ((table.first_pairs[pair / 64] >> (pair % 64) & 1u) == 0 || line.size() <= kLogNameStart) return kNoName;
  return find_name(table, field_key(line));
}

// What a range adds to the call whose connect line came just before
// `minutes_line`.
void count_range_call(RangeSum& sum, std::string_view minutes_line) {
  add_range_call(sum);
  const int small = small_minutes(minutes_line);
  if (small >= 0) {
    add_range_small(sum, small);
    return;
  }
  const NumberReading minutes = read_minutes(minutes_line, call_site::kMinutesValue);
  if (minutes.refusal) {
    doubt_range_sum(sum);
  } else {
    add_range_value(sum, minutes.value);
  }
}

// The pass over one range: the names' table, shared and only read, and the
// range's own sums.
struct RangePass {
  const OnePass* table = nullptr;
  RangeSums sums;
  std::uint32_t pending = kNoName;
};

// use_line for a range.
[[gnu::always_inline]] inline NextLine use_range_line(RangePass& pass, std::string_view line) {
  const std::uint32_t settling = pass.pending;
  pass.pending = kNoName;
  if (settling != kNoName) count_range_call(pass.sums[settling], line);
  const std::uint32_t found = connect_name(*pass.table, line);
  if (found != settling) pass.pending = found;
  return pass.pending == kNoName ? NextLine::kPicked : NextLine::kFollowing;
}

// Hands `pass` the lines that start in data[0, stop), data being at a line
// start, the `size` bytes readable and kLineLookAhead more after them, as
// read_picked_lines does with a channel's buffer. Gives where the first line
// it did not take starts: at or past `stop`, or a line that does not lie
// whole in the data; none at a line that is not clean (a byte with a line
// rule of its own before its CR, or too long).
std::optional<std::size_t> tally_lines(RangePass& pass, const char* data, std::size_t size, std::size_t stop,
                                       bool& following) {
  CleanLines found;
  const LinePick& pick = pass.table->pick;
  std::size_t used = 0;
  while (used < stop) {
    const char* const from = data + used;
    const std::size_t windows = clean_lines(from, size - used, pick, found);
    if (windows == 0) {
      // A line of kCleanSpan bytes or more, one the data cuts, or one that
      // is not clean.
      const std::size_t left = size - used;
      const std::size_t run = ordinary_prefix(from, left);
      if (run == left || (from[run] == kCr && run + 1 == left)) return used;
      if (from[run] != kCr || run > kLongestLine) return std::nullopt;
      following = use_range_line(pass, std::string_view(from, run)) == NextLine::kFollowing;
      used += run + 1 + (from[run + 1] == kLf ? 1 : 0);
      continue;
    }
    const std::size_t limit = std::min(detail::PickedLines::after_last_end(found, windows, from), stop - used);
    detail::PickedLines lines(found, windows, from, limit);
    std::size_t start = 0;
    std::size_t end = 0;
    while (lines.next(following, start, end)) {
      following = use_range_line(pass, std::string_view(from + start, end - start)) == NextLine::kFollowing;
    }
    used += limit;
  }
  return used;
}

// Reads the file on into bytes[held, capacity), `bytes` standing at `at`
// in the file, until the buffer is full, the file ends or `wanted` is
// reached; false when a read fails.
bool read_on(const InputAtOffsets& input, char* bytes, std::int64_t at, std::size_t& held, std::size_t capacity,
             std::int64_t wanted) {
  while (held < capacity && at + static_cast<std::int64_t>(held) < wanted) {
    const std::size_t asked = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(capacity - held), wanted - at - static_cast<std::int64_t>(held)));
    const HostResult<std::size_t> got =
        input.files->read_at(input.handle, at + static_cast<std::int64_t>(held), bytes + held, asked);
    if (got.error != 0) return false;
    if (got.value == 0) break;
    held += got.value;
  }
  return true;
}

// What a range of the log gives.
struct RangeOutcome {
  bool clean = false;  // every line clean, every read whole
  bool cr_seen = false;
  RangeSums sums;
  // The names the range counted a call for: the others' sums are nothing,
  // and the merge, on one thread, passes over them.
  std::vector<std::uint32_t> counted;
  std::uint32_t pending = kNoName;  // the name whose connect line is the range's last line
  bool empty = true;                // no line starts in the range
  std::string first_line;           // with kLineLookAhead bytes after it
  std::uint32_t first_found = kNoName;
};

// Tallies the lines that start in [begin, end) of the log, both line
// starts. `pending` is the name whose connect line comes just before
// `begin`, if known.
RangeOutcome tally_range(const OnePass& table, const InputAtOffsets& input, std::int64_t begin, std::int64_t end,
                         std::uint32_t pending, std::size_t chunk_bytes) {
  RangeOutcome outcome;
  outcome.pending = pending;
  if (begin >= end) {
    outcome.clean = true;
    return outcome;
  }
  outcome.empty = false;
  RangePass pass{&table, RangeSums(table.names.size()), pending};
  bool following = pending != kNoName;
  // Room for a chunk after the part of a line carried over, a CR put after
  // a last line without one and a NUL after everything.
  const std::size_t capacity = chunk_bytes + kLongestLine + 2;
  std::unique_ptr<char[]> buffer(new char[capacity + 2 + kLineLookAhead]);
  char* const bytes = buffer.get();
  // Past the end of the file or the range by a byte: a CR before it is then
  // never the last byte, and a file that grew since it was opened shows it.
  const bool last = end >= input.size;
  const std::int64_t wanted = (last ? input.size : end) + 1;
  std::int64_t at = begin;  // where bytes[0] stands in the file
  std::size_t held = 0;
  bool first = true;
  for (;;) {
    if (!read_on(input, bytes, at, held, capacity, wanted)) return outcome;
    const std::int64_t reached = at + static_cast<std::int64_t>(held);
    std::size_t size = held;
    const bool whole = reached >= wanted || held < capacity;
    if (whole) {
      // The file has the size it was opened with, or the ordered pass reads it.
      if (reached != (last ? input.size : end + 1)) return outcome;
      if (last) {
        // A last line without a CR ends at the end of the data, as a CR would end it.
        if (size > 0 && bytes[size - 1] != kCr && bytes[size - 1] != kLf) bytes[size++] = kCr;
        bytes[size++] = kNul;
      }
    }
    std::fill(bytes + size, bytes + size + kLineLookAhead, kNul);
    if (!outcome.cr_seen) outcome.cr_seen = std::memchr(bytes, kCr, held) != nullptr;
    if (first) {
      first = false;
      const std::size_t run = ordinary_prefix(bytes, size);
      if (run == size || bytes[run] != kCr) return outcome;  // too long or not clean
      outcome.first_line.assign(bytes, run + kLineLookAhead);
      outcome.first_found = connect_name(table, std::string_view(bytes, run));
    }
    const std::size_t stop = static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(size)));
    const std::optional<std::size_t> taken = tally_lines(pass, bytes, size, stop, following);
    if (!taken) return outcome;
    if (*taken >= stop && at + static_cast<std::int64_t>(*taken) >= end) break;
    if (whole || (*taken == 0 && held == capacity)) return outcome;
    std::memmove(bytes, bytes + *taken, held - *taken);
    at += static_cast<std::int64_t>(*taken);
    held -= *taken;
  }
  outcome.counted = pass.sums.counted();
  outcome.clean = true;
  outcome.sums = std::move(pass.sums);
  outcome.pending = pass.pending;
  return outcome;
}

// Where the range that starts near `offset` starts: after the first CR from
// the byte before it on, and after an LF right after that CR. In a log of
// clean lines every CR ends a line, and a line holds at most kLongestLine
// bytes; none when no CR is found that near, or the read fails.
std::optional<std::int64_t> range_start(const InputAtOffsets& input, std::int64_t offset) {
  if (offset <= 0) return 0;
  if (offset >= input.size) return input.size;
  constexpr std::size_t kLook = kLongestLine + 3;
  std::string window(kLook, kNul);
  std::size_t held = 0;
  const std::int64_t from = offset - 1;
  // Lines are short: a window that grows as it is read on.
  constexpr std::size_t kFirstLook = 256;
  while (held < kLook) {
    const std::size_t asked = std::min(kLook - held, std::max(kFirstLook, held));
    const HostResult<std::size_t> got =
        input.files->read_at(input.handle, from + static_cast<std::int64_t>(held), window.data() + held, asked);
    if (got.error != 0) return std::nullopt;
    if (got.value == 0) break;
    held += got.value;
    const void* const cr = std::memchr(window.data(), kCr, held);
    if (cr != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - window.data());
      if (at + 1 < held || from + static_cast<std::int64_t>(held) >= input.size) {
        const std::size_t start = at + 1 + (at + 1 < held && window[at + 1] == kLf ? 1 : 0);
        return std::min(input.size, from + static_cast<std::int64_t>(start));
      }
    }
  }
  if (from + static_cast<std::int64_t>(held) >= input.size && held < kLook) return input.size;
  return std::nullopt;
}

// Where each range of `range_bytes` starts, and the file's size after the
// last; none when a range start cannot be found (no line end near it, or a
// failing read).
std::optional<std::vector<std::int64_t>> range_starts(const InputAtOffsets& input, std::int64_t range_bytes) {
  const std::int64_t ranges = (input.size + range_bytes - 1) / range_bytes;
  std::vector<std::int64_t> starts(static_cast<std::size_t>(ranges) + 1, input.size);
  for (std::int64_t range = 0; range < ranges; ++range) {
    const std::optional<std::int64_t> start = range_start(input, range * range_bytes);
    if (!start) return std::nullopt;
    starts[static_cast<std::size_t>(range)] = std::max(*start, range > 0 ? starts[static_cast<std::size_t>(range - 1)] : 0);
  }
  return starts;
}

// The ranges merged in file order into `totals`; the connect line that ends
// a range takes its minutes line from the next range's first line. False
// when a range is not clean; `cr_seen` when the data held a CR.
bool merge_ranges(const OnePass& table, const InputAtOffsets& input, const std::vector<std::int64_t>& starts,
                  std::size_t chunk_bytes, std::vector<RangeOutcome>& outcomes, std::vector<RangeSum>& totals,
                  bool& cr_seen) {
  std::uint32_t pending = kNoName;
  for (std::size_t range = 0; range < outcomes.size(); ++range) {
    RangeOutcome& outcome = outcomes[range];
    if (outcome.clean && !outcome.empty && pending != kNoName) {
      if (outcome.first_found == pending) {
        // The minutes line is a connect line for the same name, which it
        // then is not: the range is read again knowing it.
        outcome = tally_range(table, input, starts[range], starts[range + 1], pending, chunk_bytes);
      } else {
        count_range_call(totals[pending],
                         std::string_view(outcome.first_line.data(), outcome.first_line.size() - kLineLookAhead));
      }
    }
    if (!outcome.clean) return false;
    if (outcome.empty) continue;  // the connect line before it still waits
    cr_seen = cr_seen || outcome.cr_seen;
    for (const std::uint32_t name : outcome.counted) merge_range_sum(totals[name], outcome.sums[name]);
    pending = outcome.pending;
  }
  return true;
}

// The entries whose names the merge cannot give go to the ordered pass,
// in directory order, which also says which of them fails first; the
// others take their merged sums.
void tally_the_rest(const std::vector<EntryName>& names, const std::vector<std::uint32_t>& entry_names,
                    const std::vector<RangeSum>& totals, Channel log, BatchTally& result, CallSite site) {
  result.tallies.assign(names.size(), EntryTally{});
  result.complete = names.size();
  result.failure.reset();
  std::vector<EntryName> ordered_names;
  std::vector<std::size_t> ordered_entries;
  for (std::size_t entry = 0; entry < names.size(); ++entry) {
    if (entry_names[entry] == kNoName) continue;
    const std::optional<EntryTally> merged = merged_tally(totals[entry_names[entry]]);
    if (merged) {
      result.tallies[entry] = *merged;
    } else {
      ordered_names.push_back(names[entry]);
      ordered_entries.push_back(entry);
    }
  }
  if (ordered_names.empty()) return;
  BatchTally ordered;
  tally_batch(ordered_names, log, ordered, site);
  for (std::size_t k = 0; k < ordered_entries.size(); ++k) {
    if (k == ordered.complete) {
      result.complete = ordered_entries[k];
      result.failure = ordered.failure;
      break;
    }
    result.tallies[ordered_entries[k]] = ordered.tallies[k];
  }
}

}  // namespace

void tally_entries(const std::vector<EntryName>& names, Channel log, BatchTally& result, const TallyPlan& plan,
                   CallSite site) {
  const bool may_split = plan.threads > 1 || plan.range_bytes > 0 || plan.ask_threads != nullptr;
  const std::optional<InputAtOffsets> input =
      may_split && !names.empty() ? unread_regular_input(log, site) : std::nullopt;
  const unsigned threads = input ? threads_for(plan, input->size) : 1;
  if (!input || (threads <= 1 && plan.range_bytes == 0) || input->size <= 0) {
    tally_batch(names, log, result, site);
    return;
  }
  OnePass table;
  std::vector<std::uint32_t> entry_names;
  set_up(table, names, entry_names);

  const std::int64_t shares = plan.range_bytes > 0 ? 0 : ranges_for(threads, input->size, table.names.size());
  const std::int64_t range_bytes = plan.range_bytes > 0 ? plan.range_bytes : (input->size + shares - 1) / shares;
  const std::optional<std::vector<std::int64_t>> starts = range_starts(*input, range_bytes);
  std::vector<RangeOutcome> outcomes(starts ? starts->size() - 1 : 0);
  if (starts) {
    // A range that ran short of memory is left not clean: the ordered pass
    // then tallies the log.
    run_tasks(outcomes.size(), threads, [&](std::size_t range) {
      outcomes[range] = tally_range(table, *input, (*starts)[range], (*starts)[range + 1], kNoName, plan.chunk_bytes);
    });
  }
  std::vector<RangeSum> totals(table.names.size());
  bool cr_seen = false;
  const bool clean = starts && merge_ranges(table, *input, *starts, plan.chunk_bytes, outcomes, totals, cr_seen);
  // Clean lines hold an LF only right after a CR: whether the data held a
  // CR is all the LF-only warning asks.
  note_read_at_offsets(log, clean && cr_seen, site);
  if (!clean) {
    tally_batch(names, log, result, site);
    return;
  }
  tally_the_rest(names, entry_names, totals, log, result, site);
}

}  // namespace tullog
