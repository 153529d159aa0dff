#include "text_services/line_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
Flags at_most(Flags bytes, char c) { return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(c)), bytes); }
Mask mask_of(Flags flags) { return static_cast<Mask>(_mm_movemask_epi8(flags)); }
Flags equal(Flags bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
Flags either(Flags a, Flags b) { return _mm_or_si128(a, b); }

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
// For c below 0x7F; exact for every byte: no carry crosses from one byte
// into the next.
Flags at_most(Flags word, char c) { return ~(((word & kLows) + kOnes * (0x7F - c)) | word | kLows); }
Mask mask_of(Flags flags) { return flags; }
Flags zero_bytes(Flags word) { return ~(((word & kLows) + kLows) | word | kLows); }
Flags equal(Flags word, char c) { return zero_bytes(word ^ (kOnes * static_cast<unsigned char>(c))); }
Flags either(Flags a, Flags b) { return a | b; }

std::size_t flag_index(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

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

std::uint64_t special_bytes(const char* data, std::size_t size) {
  if (size < kSpecialWindow) {
    // The last bytes of the data: looked at one by one.
    std::uint64_t bits = ~std::uint64_t{0} << size;
    for (std::size_t i = 0; i < size; ++i) bits |= std::uint64_t{is_special(data[i])} << i;
    return bits;
  }
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kSpecialWindow; i += kBlock) {
    const Flags bytes = load(data + i);
    const Flags special =
        either(either(equal(bytes, kCr), equal(bytes, kLf)), either(equal(bytes, kNul), equal(bytes, kEndMark)));
#if defined(__SSE2__)
    bits |= std::uint64_t{mask_of(special)} << i;
#else
    // One bit a byte, from the top bit of each.
    bits |= ((mask_of(special) >> 7) * 0x0102040810204080u >> 56) << i;
#endif
  }
  return bits;
}
