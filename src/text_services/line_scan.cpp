#include "text_services/line_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build code for a wider vector unit than the one it
// may assume, the long scans use it when the processor has it (defining
// TULLOG_NARROW_SCAN leaves it out, to try the narrow scans on such a
// processor).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(TULLOG_NARROW_SCAN)
#define TULLOG_WIDE_SCAN 1
#include <immintrin.h>
#endif

namespace {

bool is_special(char c) { return c == kCr || c == kLf || c == kNul || c == kEndMark; }

// A block is a few bytes tested at once. Flags mark bytes of a block; their
// mask gives the first marked byte with flag_index, and `mask &= mask - 1`
// drops it.
#if defined(__SSE2__)

constexpr std::size_t kBlock = 16;
using Flags = __m128i;       // 0xFF for a marked byte
using Mask = std::uint32_t;  // bit b for byte b

Flags load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
Flags equal(Flags bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
Flags at_most(Flags bytes, char c) { return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(c)), bytes); }
Flags either(Flags a, Flags b) { return _mm_or_si128(a, b); }
Flags both(Flags a, Flags b) { return _mm_and_si128(a, b); }
Flags but_not(Flags a, Flags b) { return _mm_andnot_si128(b, a); }
Mask mask_of(Flags flags) { return static_cast<Mask>(_mm_movemask_epi8(flags)); }
std::size_t flag_index(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }

#else

// In a plain word, where no vector unit may be assumed.
constexpr std::size_t kBlock = 8;
using Flags = std::uint64_t;  // the top bit of a marked byte
using Mask = std::uint64_t;
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;

// Byte b of the block in bits 8b to 8b + 7, whatever the machine's byte order.
Flags load(const char* at) {
  Flags word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, sizeof word);
  } else {
    for (std::size_t b = 0; b < kBlock; ++b) word |= Flags{static_cast<unsigned char>(at[b])} << (8 * b);
  }
  return word;
}
// Exact for every byte: no carry crosses from one byte into the next.
Flags zero_bytes(Flags word) { return ~(((word & kLows) + kLows) | word | kLows); }
Flags equal(Flags word, char c) { return zero_bytes(word ^ (kOnes * static_cast<unsigned char>(c))); }
// For c below 0x7F.
Flags at_most(Flags word, char c) { return ~(((word & kLows) + kOnes * (0x7F - c)) | word | kLows); }
Flags either(Flags a, Flags b) { return a | b; }
Flags both(Flags a, Flags b) { return a & b; }
Flags but_not(Flags a, Flags b) { return a & ~b; }
Mask mask_of(Flags flags) { return flags; }
std::size_t flag_index(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

#endif

// Bytes looked at together before any of their blocks is looked at alone:
// the most that any pass below takes at once.
constexpr std::size_t kGroup = 128;
static_assert(kGroup % kBlock == 0);

// NULs, end marks and LFs not right after a CR; reads at[-1].
Flags irregular(const char* at) {
  const Flags bytes = load(at);
  return either(either(equal(bytes, kNul), equal(bytes, kEndMark)),
                but_not(equal(bytes, kLf), equal(load(at - 1), kCr)));
}

// CRs in at[-1, kBlock - 1).
Flags carriage_returns_before(const char* at) { return equal(load(at - 1), kCr); }

// Places where a text could start that begins with `first` and has `last`
// at `last_offset`.
Flags candidates(const char* at, std::size_t last_offset, char first, char last) {
  return both(equal(load(at), first), equal(load(at + last_offset), last));
}

// What find_in_plain looks for, and how long a line may grow.
struct Search {
  std::size_t last_offset;  // of the needle's last byte
  char first;               // the needle's first byte
  char last;                // and its last
  std::size_t longest_line;
};

// Sixteen bytes in a vector register, through the compiler's vector
// extension: SSE2 on x86, NEON on ARM. Comparisons give 0xFF for a marked
// byte.
typedef unsigned char Lanes __attribute__((vector_size(16)));

Lanes load_lanes(const char* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

Lanes every_lane(char c) { return Lanes{} + static_cast<unsigned char>(c); }

Lanes lanes_equal(Lanes a, Lanes b) { return (Lanes)(a == b); }

bool any_lane(Lanes lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Passes the groups from data[i] on that are quiet: groups that hold
// neither an irregular byte nor a place where the needle could start, and
// in which the current line cannot pass the longest line. Stops at the
// first group that is not quiet, or where the needle could reach beyond
// `end`. `line_floor` is kept below the current line's start; i > 0.
std::size_t pass_quiet_groups(const char* data, std::size_t i, std::size_t end, const Search& search,
                              std::size_t& line_floor) {
  constexpr std::size_t kStep = sizeof(Lanes);
  // Smaller groups here: more steps at once would not fit the registers.
  constexpr std::size_t kNarrowGroup = 64;
  // Copies the compiler can keep in registers.
  const std::size_t last_offset = search.last_offset;
  const std::size_t longest_line = search.longest_line;
  std::size_t floor = line_floor;
  const Lanes nuls = every_lane(kNul);
  const Lanes end_marks = every_lane(kEndMark);
  const Lanes line_feeds = every_lane(kLf);
  const Lanes carriage_returns = every_lane(kCr);
  const Lanes firsts = every_lane(search.first);
  const Lanes lasts = every_lane(search.last);
  for (; i + last_offset + kNarrowGroup <= end; i += kNarrowGroup) {
    if (i + kNarrowGroup - floor > longest_line) break;
    Lanes events{};
    Lanes first_line_ends{};
    for (std::size_t b = 0; b < kNarrowGroup; b += kStep) {
      const char* at = data + i + b;
      const Lanes bytes = load_lanes(at);
      const Lanes after_line_ends = lanes_equal(load_lanes(at - 1), carriage_returns);
      if (b == 0) first_line_ends = after_line_ends;
      events |= lanes_equal(bytes, nuls) | lanes_equal(bytes, end_marks) |
                (lanes_equal(bytes, line_feeds) & ~after_line_ends) |
                (lanes_equal(bytes, firsts) & lanes_equal(load_lanes(at + last_offset), lasts));
    }
    if (any_lane(events)) break;
    // Only the group's first bytes are asked, so the floor may lag behind.
    // Without a branch: whether a line ends here follows no pattern.
    floor = any_lane(first_line_ends) ? i : floor;
  }
  line_floor = floor;
  return i;
}

#if defined(TULLOG_WIDE_SCAN)

__attribute__((target("avx2"))) inline __m256i load_wide(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The same with 32 bytes a step.
__attribute__((target("avx2"))) std::size_t pass_quiet_groups_wide(const char* data, std::size_t i, std::size_t end,
                                                                   const Search& search, std::size_t& line_floor) {
  constexpr std::size_t kWide = 32;
  const std::size_t last_offset = search.last_offset;
  const std::size_t longest_line = search.longest_line;
  std::size_t floor = line_floor;
  const __m256i nuls = _mm256_setzero_si256();
  const __m256i end_marks = _mm256_set1_epi8(kEndMark);
  const __m256i line_feeds = _mm256_set1_epi8(kLf);
  const __m256i carriage_returns = _mm256_set1_epi8(kCr);
  const __m256i firsts = _mm256_set1_epi8(search.first);
  const __m256i lasts = _mm256_set1_epi8(search.last);
  for (; i + last_offset + kGroup <= end; i += kGroup) {
    if (i + kGroup - floor > longest_line) break;
    __m256i events = nuls;
    __m256i first_line_ends = nuls;
    for (std::size_t b = 0; b < kGroup; b += kWide) {
      const char* at = data + i + b;
      const __m256i bytes = load_wide(at);
      const __m256i after_line_ends = _mm256_cmpeq_epi8(load_wide(at - 1), carriage_returns);
      if (b == 0) first_line_ends = after_line_ends;
      const __m256i irregular_bytes =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, nuls), _mm256_cmpeq_epi8(bytes, end_marks)),
                          _mm256_andnot_si256(after_line_ends, _mm256_cmpeq_epi8(bytes, line_feeds)));
      const __m256i places = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, firsts),
                                              _mm256_cmpeq_epi8(load_wide(at + last_offset), lasts));
      events = _mm256_or_si256(events, _mm256_or_si256(irregular_bytes, places));
    }
    if (_mm256_movemask_epi8(events) != 0) break;
    floor = _mm256_movemask_epi8(first_line_ends) != 0 ? i : floor;
  }
  line_floor = floor;
  return i;
}

using QuietPass = std::size_t (*)(const char*, std::size_t, std::size_t, const Search&, std::size_t&);

QuietPass quiet_pass_for_this_processor() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? pass_quiet_groups_wide : pass_quiet_groups;
}

const QuietPass pass_quiet = quiet_pass_for_this_processor();

#else

constexpr auto pass_quiet = pass_quiet_groups;

#endif

}  // namespace

std::size_t ordinary_prefix(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    // Every special byte is at most the end mark; so are a few others, a
    // tab among them.
    for (Mask low = mask_of(at_most(load(data + i), kEndMark)); low != 0; low &= low - 1) {
      const std::size_t at = i + flag_index(low);
      if (is_special(data[at])) return at;
    }
  }
  while (i < size && !is_special(data[i])) ++i;
  return i;
}

PlainFind find_in_plain(const char* data, std::size_t start, std::size_t end, std::string_view needle,
                        std::size_t longest_line) {
  const Search search{needle.size() - 1, needle.front(), needle.back(), longest_line};
  const auto holds_needle = [&](std::size_t at) {
    return at + needle.size() <= end && std::memcmp(data + at, needle.data(), needle.size()) == 0;
  };
  // The current line starts at or after this, so it is no longer than the
  // distance from here.
  std::size_t line_floor = start;

  // One byte at a time, for the first byte and the last few.
  const auto byte_stops = [&](std::size_t at, PlainFind& result) {
    const char c = data[at];
    if (c == kNul || c == kEndMark || (c == kLf && (at == start || data[at - 1] != kCr)) ||
        at + 1 - line_floor > longest_line) {
      result = PlainFind{at, false};
      return true;
    }
    if (c == search.first && holds_needle(at)) {
      result = PlainFind{at, true};
      return true;
    }
    if (c == kCr) line_floor = at + 1;
    return false;
  };
  // One block, at > start.
  const auto block_stops = [&](std::size_t at, PlainFind& result) {
    if (at + kBlock - line_floor > longest_line) {
      result = PlainFind{at, false};
      return true;
    }
    const Mask irregular_bytes = mask_of(irregular(data + at));
    Mask candidate = mask_of(candidates(data + at, search.last_offset, search.first, search.last));
    if (mask_of(carriage_returns_before(data + at)) != 0) line_floor = at;
    // Only places before the first irregular byte count. A needle found
    // there cannot reach it: the needle holds no such byte.
    if (irregular_bytes != 0) candidate &= (irregular_bytes & (0 - irregular_bytes)) - 1;
    for (; candidate != 0; candidate &= candidate - 1) {
      const std::size_t place = at + flag_index(candidate);
      if (holds_needle(place)) {
        result = PlainFind{place, true};
        return true;
      }
    }
    if (irregular_bytes == 0) return false;
    result = PlainFind{at + flag_index(irregular_bytes), false};
    return true;
  };

  PlainFind result{end, false};
  if (start >= end || byte_stops(start, result)) return result;
  std::size_t i = start + 1;
  // Most groups are quiet; the first that is not is looked at block by
  // block, and the quiet ones after it passed again.
  for (;;) {
    i = pass_quiet(data, i, end, search, line_floor);
    if (i + search.last_offset + kGroup > end) break;
    for (const std::size_t group_end = i + kGroup; i < group_end; i += kBlock) {
      if (block_stops(i, result)) return result;
    }
  }
  for (; i + search.last_offset + kBlock <= end; i += kBlock) {
    if (block_stops(i, result)) return result;
  }
  for (; i < end; ++i) {
    if (byte_stops(i, result)) return result;
  }
  return result;
}
