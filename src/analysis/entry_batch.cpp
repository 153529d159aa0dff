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

namespace tullog {

namespace {

constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();

// Where the name field begins (column 40), from 0.
constexpr std::size_t kNameStart = 39;
// How the line on standard error names the field a refused number stood in.
constexpr std::string_view kMinutesFieldName = "minutes field";
constexpr std::size_t kPairs = 256 * 256;

// A name field or match name, at most 24 bytes, padded with blanks into
// words that compare and hash without a loop. Neither ends in a blank, so
// the padding tells every length apart.
constexpr std::size_t kKeyWords = 3;
constexpr std::size_t kKeyBytes = kKeyWords * 8;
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
  if (line.size() >= kNameStart + kKeyBytes) {
    NameKey key;
    std::memcpy(key.words.data(), line.data() + kNameStart, kKeyBytes);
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

// The pair of bytes `text` begins with; a blank second for a text of one
// byte, as a name field of one byte is followed by blanks.
std::size_t first_pair(std::string_view text) {
  assert(!text.empty());
  const auto first = static_cast<unsigned char>(text[0]);
  const auto second = static_cast<unsigned char>(text.size() > 1 ? text[1] : ' ');
  return std::size_t{first} * 256 + second;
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
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    const std::string_view match = match_name(entries[entry].text());
    if (match.empty()) continue;
    const NameKey key = key_of(match);
    const std::size_t mask = slots - 1;
    std::size_t slot = first_slot(pass, key);
    while (pass.slots[slot] != kNoName && pass.names[pass.slots[slot]].key != key) slot = (slot + 1) & mask;
    if (pass.slots[slot] == kNoName) {
      pass.slots[slot] = static_cast<std::uint32_t>(pass.names.size());
      pass.names.push_back(MatchName{key, {}, {}, static_cast<std::uint32_t>(entry), false});
      add_byte(first_bytes, match[0]);
      // A line of 40 columns holding a name of one byte has its CR or NUL
      // at column 41.
      for (const char second : {' ', kCr, kNul}) {
        const std::size_t pair = first_pair(match.size() > 1 ? match : std::string(1, match[0]) + second);
        pass.first_pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
        add_byte(second_bytes, match.size() > 1 ? match[1] : second);
      }
    }
    entry_names[entry] = pass.slots[slot];
  }
  pass.pick = line_pick(kNameStart, first_bytes, second_bytes);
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
  if (line.size() > kNameStart && may_hold) {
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
  static_assert(kNameStart + 2 <= kLineLookAhead);
  const auto first = static_cast<unsigned char>(line.data()[kNameStart]);
  const auto second = static_cast<unsigned char>(line.data()[kNameStart + 1]);
  const std::size_t pair = std::size_t{first} * 256 + second;
  const bool may_be_connect_line = (pass.first_pairs[pair / 64] >> (pair % 64) & 1u) != 0;
  if (!may_be_connect_line && pass.pending == kNoName) return NextLine::kPicked;
  if (!use_line_slowly(pass, line, may_be_connect_line, number)) return NextLine::kStop;
  return pass.pending == kNoName ? NextLine::kPicked : NextLine::kFollowing;
}

}  // namespace

void read_directory_batch(Channel directory, DirectoryBatch& batch, std::size_t most, CallSite site) {
  batch.names.clear();
  batch.more = false;
  batch.failure.reset();
  while (batch.names.size() < most) {
    // Not handled, only held: reading the directory one entry at a time
    // meets it after the entries before this line are reported.
    LineRead read = read_line_or_failure(directory, site);
    if (read.failure) {
      batch.failure = std::move(read.failure);
      return;
    }
    if (read.end) return;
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
    read_picked_lines(
        log, pass.pick, NextLine::kPicked, [&pass](std::string_view line, const auto& number) { return use_line(pass, line, number); },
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
