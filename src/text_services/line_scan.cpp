#include "text_services/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// TULLOG_SCAN_AVX512: AVX-512 (with BW) where the processor has it, else
// AVX2 where it has that, SSE2 otherwise; TULLOG_SCAN_AVX2: AVX2 where the
// processor has it, SSE2 otherwise; TULLOG_SCAN_SSE2: SSE2 only;
// TULLOG_SCAN_PLAIN: plain 64-bit words, where no vector unit may be
// assumed.
#if defined(TULLOG_SCAN_AVX512)
#define TULLOG_SCAN_AVX2
#endif
#if (defined(TULLOG_SCAN_AVX2) || defined(TULLOG_SCAN_SSE2)) && !defined(__SSE2__)
#error "TULLOG_SCAN=avx512, avx2 or sse2 needs an SSE2 target; configure with TULLOG_SCAN=plain"
#endif
#if defined(TULLOG_SCAN_AVX2) || defined(TULLOG_SCAN_SSE2)
#include <immintrin.h>
#endif

namespace {

bool is_special(char c) { return c == kCr || c == kLf || c == kNul || c == kEndMark; }

// The scan looks at windows of 64 bytes, a bit for each byte, built from
// blocks of bytes that one vector (or word) holds. A Block holds kBytes
// bytes once loaded, and gives bit b for byte b of the bytes that are equal
// to one value (equal_bits) or at most one value (at_most_bits); `rare`
// gathers, block by block, whether any byte equals one of two values. The
// operations take and give no vector by value, so that the AVX2 block can
// pass through the shared templates, which are compiled without AVX2.
constexpr std::size_t kWindow = 64;

struct WordBlock {
  // The top bit of each byte of a 64-bit word marks it.
  static constexpr std::size_t kBytes = 8;
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t word = 0;

  // Byte b of the block in bits 8b to 8b + 7, whatever the machine's byte order.
  void load(const char* at) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, at, sizeof word);
    } else {
      word = 0;
      for (std::size_t b = 0; b < kBytes; ++b) word |= std::uint64_t{static_cast<unsigned char>(at[b])} << (8 * b);
    }
  }
  void clear() { word = 0; }
  static std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLows) + kLows) | w | kLows); }
  std::uint64_t equal_flags(char c) const { return zero_bytes(word ^ (kOnes * static_cast<unsigned char>(c))); }
  // One bit a byte, from the top bit of each.
  static std::uint64_t bits(std::uint64_t flags) { return (flags >> 7) * 0x0102040810204080u >> 56; }
  std::uint64_t equal_bits(char c) const { return bits(equal_flags(c)); }
  // For c below 0x7F; exact for every byte: no carry crosses from one byte
  // into the next.
  std::uint64_t at_most_bits(char c) const { return bits(~(((word & kLows) + kOnes * (0x7F - c)) | word | kLows)); }
  void add_equal(const WordBlock& bytes, char a, char b) { word |= bytes.equal_flags(a) | bytes.equal_flags(b); }
  bool any() const { return word != 0; }
};

#if defined(TULLOG_SCAN_AVX2) || defined(TULLOG_SCAN_SSE2)
struct Sse2Block {
  static constexpr std::size_t kBytes = 16;
  __m128i bytes_;  // or flags: 0xFF for a marked byte

  void load(const char* at) { bytes_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  void clear() { bytes_ = _mm_setzero_si128(); }
  std::uint64_t equal_bits(char c) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes_, _mm_set1_epi8(c))));
  }
  std::uint64_t at_most_bits(char c) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes_, _mm_set1_epi8(c)), bytes_)));
  }
  void add_equal(const Sse2Block& bytes, char a, char b) {
    bytes_ = _mm_or_si128(bytes_, _mm_or_si128(_mm_cmpeq_epi8(bytes.bytes_, _mm_set1_epi8(a)),
                                               _mm_cmpeq_epi8(bytes.bytes_, _mm_set1_epi8(b))));
  }
  bool any() const { return _mm_movemask_epi8(bytes_) != 0; }
};
#endif

#if defined(TULLOG_SCAN_AVX2)
// Every processor with AVX2 has these too; the bit operations need them to
// run without a branch.
#define TULLOG_AVX2 [[gnu::target("avx2,bmi,bmi2,popcnt")]]
struct Avx2Block {
  static constexpr std::size_t kBytes = 32;
  __m256i bytes_;

  TULLOG_AVX2 void load(const char* at) { bytes_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
  TULLOG_AVX2 void clear() { bytes_ = _mm256_setzero_si256(); }
  TULLOG_AVX2 std::uint64_t equal_bits(char c) const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes_, _mm256_set1_epi8(c))));
  }
  TULLOG_AVX2 std::uint64_t at_most_bits(char c) const {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes_, _mm256_set1_epi8(c)), bytes_)));
  }
  TULLOG_AVX2 void add_equal(const Avx2Block& bytes, char a, char b) {
    bytes_ = _mm256_or_si256(bytes_, _mm256_or_si256(_mm256_cmpeq_epi8(bytes.bytes_, _mm256_set1_epi8(a)),
                                                     _mm256_cmpeq_epi8(bytes.bytes_, _mm256_set1_epi8(b))));
  }
  TULLOG_AVX2 bool any() const { return _mm256_movemask_epi8(bytes_) != 0; }
};

// The nibble tables of a pick, in both halves of a vector.
struct Avx2PickTest {
  __m256i low;
  __m256i high;

  // The first byte alone: on 32-byte vectors a lookup of the second costs
  // twice what it does on 64-byte ones, for the same lines kept back.
  TULLOG_AVX2 explicit Avx2PickTest(const LinePick& pick)
      : low(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pick.first_tables.low.data())))),
        high(_mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pick.first_tables.high.data())))) {}

  // Bit b for each b in `starts` whose byte at[b] may be in the set: the
  // nibble test of all 64 bytes costs less than a test a line.
  TULLOG_AVX2 std::uint64_t bits(const char* at, std::uint64_t starts) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::uint64_t may = 0;
    for (std::size_t i = 0; i < kWindow; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
      const __m256i lows = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
      const __m256i highs = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
      const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lows, highs), _mm256_setzero_si256());
      may |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(none))} << i;
    }
    return starts & may;
  }
};
#endif

#if defined(TULLOG_SCAN_AVX512)
#define TULLOG_AVX512 [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")]]
// A whole window in one vector: the comparisons give their 64 bits at once.
struct Avx512Block {
  static constexpr std::size_t kBytes = 64;
  __m512i bytes_;
  std::uint64_t marks_ = 0;  // what add_equal gathers

  TULLOG_AVX512 void load(const char* at) { bytes_ = _mm512_loadu_si512(at); }
  TULLOG_AVX512 void clear() { marks_ = 0; }
  TULLOG_AVX512 std::uint64_t equal_bits(char c) const { return _mm512_cmpeq_epi8_mask(bytes_, _mm512_set1_epi8(c)); }
  TULLOG_AVX512 std::uint64_t at_most_bits(char c) const { return _mm512_cmple_epu8_mask(bytes_, _mm512_set1_epi8(c)); }
  TULLOG_AVX512 void add_equal(const Avx512Block& bytes, char a, char b) {
    marks_ |= bytes.equal_bits(a) | bytes.equal_bits(b);
  }
  TULLOG_AVX512 bool any() const { return marks_ != 0; }
};

// The nibble tables of a pick, in all four quarters of a vector.
struct Avx512PickTest {
  __m512i first_low;
  __m512i first_high;
  __m512i second_low;
  __m512i second_high;

  TULLOG_AVX512 static __m512i quarters(const std::array<std::uint8_t, 16>& table) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
  }
  TULLOG_AVX512 explicit Avx512PickTest(const LinePick& pick)
      : first_low(quarters(pick.first_tables.low)),
        first_high(quarters(pick.first_tables.high)),
        second_low(quarters(pick.second_tables.low)),
        second_high(quarters(pick.second_tables.high)) {}

  TULLOG_AVX512 static std::uint64_t may_be_in(const char* at, __m512i low, __m512i high) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i bytes = _mm512_loadu_si512(at);
    const __m512i lows = _mm512_shuffle_epi8(low, _mm512_and_si512(bytes, nibble));
    const __m512i highs = _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble));
    return _mm512_test_epi8_mask(lows, highs);
  }
  TULLOG_AVX512 std::uint64_t bits(const char* at, std::uint64_t starts) const {
    return starts & may_be_in(at, first_low, first_high) & may_be_in(at + 1, second_low, second_high);
  }
};
#endif

// A pick tested a line at a time: where no vector unit has a byte lookup,
// there are fewer lines in a window than bytes.
struct ScalarPickTest {
  const LinePick& pick;

  explicit ScalarPickTest(const LinePick& line_pick) : pick(line_pick) {}

  std::uint64_t bits(const char* at, std::uint64_t starts) const {
    std::uint64_t picked = 0;
    for (std::uint64_t left = starts; left != 0; left &= left - 1) {
      const int b = std::countr_zero(left);
      if (has_byte(pick.first, at[b]) && has_byte(pick.second, at[b + 1])) picked |= std::uint64_t{1} << b;
    }
    return picked;
  }
};

// Bit b for byte b of a window: CRs, LFs, and the NULs and end marks.
struct WindowMarks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t other = 0;
};

template <typename Block>
WindowMarks window_marks(const char* at) {
  WindowMarks marks;
  Block rare;
  rare.clear();
  for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
    Block bytes;
    bytes.load(at + i);
    marks.cr |= bytes.equal_bits(kCr) << i;
    marks.lf |= bytes.equal_bits(kLf) << i;
    rare.add_equal(bytes, kNul, kEndMark);
  }
  // NULs and end marks are rare: where they stand is worked out only for a
  // window that holds one.
  if (rare.any()) {
    for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
      Block bytes;
      bytes.load(at + i);
      marks.other |= (bytes.equal_bits(kNul) | bytes.equal_bits(kEndMark)) << i;
    }
  }
  return marks;
}

template <typename Block>
std::size_t ordinary_prefix_with(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + Block::kBytes <= size; i += Block::kBytes) {
    Block bytes;
    bytes.load(data + i);
    // Every special byte is at most the end mark; so are a few others, a
    // tab among them.
    for (std::uint64_t low = bytes.at_most_bits(kEndMark); low != 0; low &= low - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(low));
      if (is_special(data[at])) return at;
    }
  }
  while (i < size && !is_special(data[i])) ++i;
  return i;
}

// A window at a time, so that a run of windows of NULs costs one test each.
template <typename Block>
std::size_t nul_prefix_with(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + kWindow <= size; i += kWindow) {
    std::uint64_t nuls = 0;
    for (std::size_t b = 0; b < kWindow; b += Block::kBytes) {
      Block bytes;
      bytes.load(data + i + b);
      nuls |= bytes.equal_bits(kNul) << b;
    }
    if (nuls != ~std::uint64_t{0}) return i + static_cast<std::size_t>(std::countr_zero(~nuls));
  }
  while (i < size && data[i] == kNul) ++i;
  return i;
}

static_assert(kPlainWindow == kWindow);
static_assert(kPickReach <= kWindow, "a window and the pick bytes after it fit the copy of two windows");

template <typename Block, typename PickTest>
std::size_t plain_lines_with(const char* data, std::size_t size, const LinePick& pick, PlainLines& found) {
  const std::size_t span = size < kPlainSpan ? size : kPlainSpan;
  if (span == 0) return 0;
  const PickTest pick_test(pick);
  std::size_t filled = 0;
  // Whether the byte before the window is a CR. At a line start it is part
  // of the line end before, or an LF there would have been taken with it.
  std::uint64_t cr_before = 0;
  // Whether a line starts at the window's first byte: one does at `data`.
  std::uint64_t start_before = 1;
  std::uint16_t ends = 0;
  for (std::size_t window = 0;; window += kWindow) {
    const char* at = data + window;
    std::uint64_t stop = 0;  // what ends the scan besides the marks
    // The windows whose bytes, and the pick's bytes after them, all lie
    // in the data before its last byte and in the span need no more than
    // their marks; the others are copied, as far as the data goes, to a
    // place with room.
    alignas(32) char tail[2 * kWindow];
    if (!(window + kWindow < size && window + kWindow <= span && window + pick.column + 1 + kWindow <= size)) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, at, std::min(size - window, sizeof tail));
      at = tail;
      const std::size_t left = std::min(span - window, kWindow);
      if (left < kWindow) stop = ~std::uint64_t{0} << left;
      // A CR that is the last byte of the data: whether an LF follows is
      // not known yet.
      if (window + left == size) stop |= std::uint64_t{1} << (left - 1);
    }
    const WindowMarks marks = window_marks<Block>(at);
    const std::uint64_t after_cr = (marks.cr << 1) | cr_before;
    const std::uint64_t line_end_lf = marks.lf & after_cr;
    stop |= marks.other | (marks.lf & ~line_end_lf);
    // The CRs before the first stop.
    const std::uint64_t crs = marks.cr & ((stop & (0 - stop)) - 1);
    const std::uint64_t starts = (after_cr & ~marks.lf) | (line_end_lf << 1) | start_before;
    found.ends[window / kWindow] = crs;
    found.picks[window / kWindow] = pick_test.bits(at + pick.column, starts);
    found.ends_before[window / kWindow] = ends;
    ends = static_cast<std::uint16_t>(ends + std::popcount(crs));
    if (crs != 0) filled = window / kWindow + 1;
    if (stop != 0 || window + kWindow >= span) {
      found.ends_before[filled] = ends;
      return filled;
    }
    cr_before = marks.cr >> (kWindow - 1);
    start_before = line_end_lf >> (kWindow - 1);
  }
}

// The common case, in fewer steps: a run of whole windows with at least a
// window of data after them (which the pick reads into), in which every
// line ends in CR LF and no byte is a NUL or an end mark. Gives 0, having
// filled nothing of use, for a run that is not like that; plain_lines_with
// then takes it byte rule by byte rule.
template <typename Block, typename PickTest>
std::size_t crlf_lines_with(const char* data, std::size_t size, const LinePick& pick, PlainLines& found) {
  // Each window and the pick's bytes after it lie in the data.
  const std::size_t windows = (size < kPlainSpan + kWindow ? size - std::min(size, kWindow) : kPlainSpan) / kWindow;
  if (windows == 0) return 0;
  const PickTest pick_test(pick);
  Block rare;
  rare.clear();
  std::uint64_t odd = 0;        // an LF not right after a CR, or a CR without one
  std::uint64_t cr_before = 0;  // a line start follows no CR
  std::uint64_t start_before = 1;
  std::uint16_t ends = 0;
  for (std::size_t window = 0; window < windows; ++window) {
    const char* const at = data + window * kWindow;
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
      Block bytes;
      bytes.load(at + i);
      cr |= bytes.equal_bits(kCr) << i;
      lf |= bytes.equal_bits(kLf) << i;
      rare.add_equal(bytes, kNul, kEndMark);
    }
    odd |= lf ^ ((cr << 1) | cr_before);
    cr_before = cr >> (kWindow - 1);
    found.ends[window] = cr;
    found.picks[window] = pick_test.bits(at + pick.column, (lf << 1) | start_before);
    found.ends_before[window] = ends;
    ends = static_cast<std::uint16_t>(ends + std::popcount(cr));
    start_before = lf >> (kWindow - 1);
  }
  if (odd != 0 || rare.any()) return 0;
  // The last window's last CR has its LF after the run: its line is left
  // to the next run.
  ends = static_cast<std::uint16_t>(ends - cr_before);
  found.ends[windows - 1] &= ~(cr_before << (kWindow - 1));
  std::size_t filled = windows;
  while (filled > 0 && found.ends[filled - 1] == 0) --filled;
  found.ends_before[filled] = ends;
  return filled;
}

// The common case's path first, the full byte rules where it declines.
template <typename Block, typename PickTest>
std::size_t plain_lines_either(const char* data, std::size_t size, const LinePick& pick, PlainLines& found) {
  const std::size_t filled = crlf_lines_with<Block, PickTest>(data, size, pick, found);
  return filled != 0 ? filled : plain_lines_with<Block, PickTest>(data, size, pick, found);
}

#if defined(TULLOG_SCAN_AVX2)
using BaseBlock = Sse2Block;

// The scans compiled for AVX2: flatten puts the block operations, compiled
// for AVX2 too, into their one body.
TULLOG_AVX2 [[gnu::flatten]] std::size_t plain_lines_avx2(const char* data, std::size_t size, const LinePick& pick,
                                                          PlainLines& found) {
  return plain_lines_either<Avx2Block, Avx2PickTest>(data, size, pick, found);
}
TULLOG_AVX2 [[gnu::flatten]] std::size_t ordinary_prefix_avx2(const char* data, std::size_t size) {
  return ordinary_prefix_with<Avx2Block>(data, size);
}
TULLOG_AVX2 [[gnu::flatten]] std::size_t nul_prefix_avx2(const char* data, std::size_t size) {
  return nul_prefix_with<Avx2Block>(data, size);
}

#if defined(TULLOG_SCAN_AVX512)
// The scan compiled for AVX-512; ordinary_prefix gains too little from it.
TULLOG_AVX512 [[gnu::flatten]] std::size_t plain_lines_avx512(const char* data, std::size_t size, const LinePick& pick,
                                                              PlainLines& found) {
  return plain_lines_either<Avx512Block, Avx512PickTest>(data, size, pick, found);
}

bool has_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return has;
}
#elif defined(TULLOG_SCAN_SSE2)
using BaseBlock = Sse2Block;
#else
using BaseBlock = WordBlock;
#endif

}  // namespace

std::size_t ordinary_prefix(const char* data, std::size_t size) {
#if defined(TULLOG_SCAN_AVX2)
  if (has_avx2()) return ordinary_prefix_avx2(data, size);
#endif
  return ordinary_prefix_with<BaseBlock>(data, size);
}

std::size_t nul_prefix(const char* data, std::size_t size) {
#if defined(TULLOG_SCAN_AVX2)
  if (has_avx2()) return nul_prefix_avx2(data, size);
#endif
  return nul_prefix_with<BaseBlock>(data, size);
}

void add_byte(ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  set.bits[value / 64] |= std::uint64_t{1} << (value % 64);
}

bool has_byte(const ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (set.bits[value / 64] >> (value % 64) & 1u) != 0;
}

namespace {

// Eight bits for sixteen high nibbles: h and h + 8 share one, so the test
// may let a byte through that differs from one of the set in its top bit
// alone.
NibbleTables nibble_tables(const ByteSet& bytes) {
  NibbleTables tables;
  for (std::size_t high = 0; high < 16; ++high) tables.high[high] = static_cast<std::uint8_t>(1u << (high % 8));
  for (std::size_t value = 0; value < 256; ++value) {
    if (has_byte(bytes, static_cast<char>(value))) tables.low[value % 16] |= tables.high[value / 16];
  }
  return tables;
}

}  // namespace

LinePick line_pick(std::size_t column, const ByteSet& first, const ByteSet& second) {
  LinePick pick;
  pick.column = column;
  pick.first = first;
  pick.second = second;
  pick.first_tables = nibble_tables(first);
  pick.second_tables = nibble_tables(second);
  return pick;
}

std::size_t plain_lines(const char* data, std::size_t size, const LinePick& pick, PlainLines& found) {
#if defined(TULLOG_SCAN_AVX512)
  if (has_avx512()) return plain_lines_avx512(data, size, pick, found);
#endif
#if defined(TULLOG_SCAN_AVX2)
  if (has_avx2()) return plain_lines_avx2(data, size, pick, found);
#endif
  return plain_lines_either<BaseBlock, ScalarPickTest>(data, size, pick, found);
}
