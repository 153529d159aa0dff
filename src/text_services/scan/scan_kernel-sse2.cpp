// The kernel on 16-byte vectors: every x86-64 processor has SSE2. Without
// a byte lookup the pick is tested a line at a time.
#include <immintrin.h>

#include "text_services/scan/scan_blocks.h"

namespace tullog::detail {

namespace {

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

bool always() { return true; }

}  // namespace

extern constinit const ScanKernel kSse2Kernel = kernel_of<Sse2Block, Sse2Block, ScalarPickTest>("sse2", always);

}  // namespace tullog::detail
