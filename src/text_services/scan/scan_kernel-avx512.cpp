// The kernel on 64-byte vectors (AVX-512 with BW) for the line scan; the
// byte scans gain too little from them and stay on AVX2.
#include "text_services/scan/scan_blocks_avx2.h"

namespace tullog::detail {

namespace {

// A whole window in one vector: the comparisons give their 64 bits at once.
struct Avx512Block {
  static constexpr std::size_t kBytes = 64;
  __m512i bytes_;
  std::uint64_t marks_ = 0;  // what add_equal gathers

  void load(const char* at) { bytes_ = _mm512_loadu_si512(at); }
  void clear() { marks_ = 0; }
  std::uint64_t equal_bits(char c) const { return _mm512_cmpeq_epi8_mask(bytes_, _mm512_set1_epi8(c)); }
  std::uint64_t at_most_bits(char c) const { return _mm512_cmple_epu8_mask(bytes_, _mm512_set1_epi8(c)); }
  void add_equal(const Avx512Block& bytes, char a, char b) {
    marks_ |= bytes.equal_bits(a) | bytes.equal_bits(b);
  }
  bool any() const { return marks_ != 0; }
};

// The nibble tables of a pick, in all four quarters of a vector.
struct Avx512PickTest {
  __m512i first_low;
  __m512i first_high;
  __m512i second_low;
  __m512i second_high;

  static __m512i quarters(const std::array<std::uint8_t, 16>& table) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
  }
  explicit Avx512PickTest(const LinePick& pick)
      : first_low(quarters(pick.first_tables.low)),
        first_high(quarters(pick.first_tables.high)),
        second_low(quarters(pick.second_tables.low)),
        second_high(quarters(pick.second_tables.high)) {}

  static std::uint64_t may_be_in(const char* at, __m512i low, __m512i high) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i bytes = _mm512_loadu_si512(at);
    const __m512i lows = _mm512_shuffle_epi8(low, _mm512_and_si512(bytes, nibble));
    const __m512i highs = _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble));
    return _mm512_test_epi8_mask(lows, highs);
  }
  std::uint64_t bits(const char* at, std::uint64_t starts) const {
    return starts & may_be_in(at, first_low, first_high) & may_be_in(at + 1, second_low, second_high);
  }
};

bool has_avx512() {
  return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace

// By name only: no processor its tests have run on has AVX-512.
extern constinit const ScanKernel kAvx512Kernel =
    kernel_of<Avx2Block, Avx512Block, Avx512PickTest>("avx512", has_avx512, true, drop_nul_bytes_avx2);

}  // namespace tullog::detail
