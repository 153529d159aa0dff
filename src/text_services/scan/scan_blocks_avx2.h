// The AVX2 blocks, for the kernel files built with AVX2 (and the bit
// operations every processor with AVX2 has) alone.
#pragma once

#include <immintrin.h>

#include "text_services/scan/scan_blocks.h"

namespace tullog::detail {

namespace {

struct Avx2Block {
  static constexpr std::size_t kBytes = 32;
  __m256i bytes_;

  void load(const char* at) { bytes_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
  void clear() { bytes_ = _mm256_setzero_si256(); }
  std::uint64_t equal_bits(char c) const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes_, _mm256_set1_epi8(c))));
  }
  std::uint64_t at_most_bits(char c) const {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes_, _mm256_set1_epi8(c)), bytes_)));
  }
  void add_equal(const Avx2Block& bytes, char a, char b) {
    bytes_ = _mm256_or_si256(bytes_, _mm256_or_si256(_mm256_cmpeq_epi8(bytes.bytes_, _mm256_set1_epi8(a)),
                                                     _mm256_cmpeq_epi8(bytes.bytes_, _mm256_set1_epi8(b))));
  }
  bool any() const { return _mm256_movemask_epi8(bytes_) != 0; }
};

// The nibble tables of a pick, in both halves of a vector.
struct Avx2PickTest {
  __m256i low;
  __m256i high;

  // The first byte alone: on 32-byte vectors a lookup of the second costs
  // twice what it does on 64-byte ones, for the same lines kept back.
  explicit Avx2PickTest(const LinePick& pick)
      : low(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pick.first_tables.low.data())))),
        high(_mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pick.first_tables.high.data())))) {}

  // Bit b for each b in `starts` whose byte at[b] may be in the set: the
  // nibble test of all 64 bytes costs less than a test a line.
  std::uint64_t bits(const char* at, std::uint64_t starts) const {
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

// A line's bytes but its NULs, sixteen at a time: each half's kept bytes
// moved together by one shuffle, its pattern from the table.
std::size_t drop_nul_bytes_avx2(const char* data, std::size_t size, char* to) {
  static_assert(kDropOverrun >= 16);
  std::size_t kept = 0;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    const KeptBytes& low = kKeptBytes[~nuls & 0xFF];
    const KeptBytes& high = kKeptBytes[~nuls >> 8 & 0xFF];
    std::uint64_t low_from = 0;
    std::uint64_t high_from = 0;
    std::memcpy(&low_from, low.from.data(), 8);
    std::memcpy(&high_from, high.from.data(), 8);
    // The high half's pattern reads bytes 8 to 15.
    const __m128i pattern = _mm_set_epi64x(static_cast<long long>(high_from + 0x0808080808080808u),
                                           static_cast<long long>(low_from));
    const __m128i moved = _mm_shuffle_epi8(bytes, pattern);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + kept), moved);
    kept += low.count;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + kept), _mm_unpackhi_epi64(moved, moved));
    kept += high.count;
  }
  for (; at < size; ++at) {
    to[kept] = data[at];
    kept += data[at] != kNul ? 1 : 0;
  }
  return kept;
}

bool has_avx2() {
  // The run-time looks at the processor in a constructor of its own; a
  // scan made from another object's constructor may come before it.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace

}  // namespace tullog::detail
