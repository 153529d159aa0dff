// The kernel on NEON's 16-byte vectors, which every AArch64 processor has.
// NEON has no byte mask: a comparison's flags are weighed with a bit each
// and summed pairwise into one bit a byte.
#include <arm_neon.h>

#include <array>

#include "text_services/scan/scan_blocks.h"

namespace tullog::detail {

namespace {

// A byte's bit within its half of a vector.
constexpr std::array<std::uint8_t, 16> kBitWeights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// The flags of 16 bytes (0xFF marked, 0 not) as bit b for byte b.
std::uint64_t bits16(uint8x16_t flags) {
  uint8x16_t sum = vandq_u8(flags, vld1q_u8(kBitWeights.data()));
  sum = vpaddq_u8(sum, sum);
  sum = vpaddq_u8(sum, sum);
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u16(vreinterpretq_u16_u8(sum), 0);
}

// The flags of 64 bytes as bit b for byte b: four vectors summed together.
std::uint64_t bits64(uint8x16_t f0, uint8x16_t f1, uint8x16_t f2, uint8x16_t f3) {
  const uint8x16_t weights = vld1q_u8(kBitWeights.data());
  const uint8x16_t s01 = vpaddq_u8(vandq_u8(f0, weights), vandq_u8(f1, weights));
  const uint8x16_t s23 = vpaddq_u8(vandq_u8(f2, weights), vandq_u8(f3, weights));
  uint8x16_t sum = vpaddq_u8(s01, s23);
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

// One vector, for the byte scans, which stop at the first byte found.
struct NeonBlock {
  static constexpr std::size_t kBytes = 16;
  uint8x16_t bytes_;  // or flags: 0xFF for a marked byte

  void load(const char* at) { bytes_ = vld1q_u8(reinterpret_cast<const std::uint8_t*>(at)); }
  void clear() { bytes_ = vdupq_n_u8(0); }
  static uint8x16_t splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
  std::uint64_t equal_bits(char c) const { return bits16(vceqq_u8(bytes_, splat(c))); }
  std::uint64_t at_most_bits(char c) const { return bits16(vcleq_u8(bytes_, splat(c))); }
  void add_equal(const NeonBlock& bytes, char a, char b) {
    bytes_ = vorrq_u8(bytes_, vorrq_u8(vceqq_u8(bytes.bytes_, splat(a)), vceqq_u8(bytes.bytes_, splat(b))));
  }
  bool any() const { return vmaxvq_u8(bytes_) != 0; }
};

// A whole window in four vectors, for the line scan: the four comparisons
// of a byte value are summed into their 64 bits at once.
struct NeonWindowBlock {
  static constexpr std::size_t kBytes = 64;
  uint8x16x4_t bytes_;  // or, for add_equal, flags in the first vector

  void load(const char* at) { bytes_ = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(at)); }
  void clear() { bytes_.val[0] = vdupq_n_u8(0); }
  std::uint64_t equal_bits(char c) const {
    const uint8x16_t value = vdupq_n_u8(static_cast<std::uint8_t>(c));
    return bits64(vceqq_u8(bytes_.val[0], value), vceqq_u8(bytes_.val[1], value), vceqq_u8(bytes_.val[2], value),
                  vceqq_u8(bytes_.val[3], value));
  }
  std::uint64_t at_most_bits(char c) const {
    const uint8x16_t value = vdupq_n_u8(static_cast<std::uint8_t>(c));
    return bits64(vcleq_u8(bytes_.val[0], value), vcleq_u8(bytes_.val[1], value), vcleq_u8(bytes_.val[2], value),
                  vcleq_u8(bytes_.val[3], value));
  }
  void add_equal(const NeonWindowBlock& bytes, char a, char b) {
    const uint8x16_t first = vdupq_n_u8(static_cast<std::uint8_t>(a));
    const uint8x16_t second = vdupq_n_u8(static_cast<std::uint8_t>(b));
    uint8x16_t marks = bytes_.val[0];
    for (const uint8x16_t& part : bytes.bytes_.val) {
      marks = vorrq_u8(marks, vorrq_u8(vceqq_u8(part, first), vceqq_u8(part, second)));
    }
    bytes_.val[0] = marks;
  }
  bool any() const { return vmaxvq_u8(bytes_.val[0]) != 0; }
};

// The nibble tables of a pick, both bytes looked up a vector at a time.
struct NeonPickTest {
  uint8x16_t first_low;
  uint8x16_t first_high;
  uint8x16_t second_low;
  uint8x16_t second_high;

  explicit NeonPickTest(const LinePick& pick)
      : first_low(vld1q_u8(pick.first_tables.low.data())),
        first_high(vld1q_u8(pick.first_tables.high.data())),
        second_low(vld1q_u8(pick.second_tables.low.data())),
        second_high(vld1q_u8(pick.second_tables.high.data())) {}

  // 0xFF for each of the 16 bytes at `at` that may be in the set.
  static uint8x16_t may_be_in(const char* at, uint8x16_t low, uint8x16_t high) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
    const uint8x16_t lows = vqtbl1q_u8(low, vandq_u8(bytes, vdupq_n_u8(0x0F)));
    const uint8x16_t highs = vqtbl1q_u8(high, vshrq_n_u8(bytes, 4));
    return vtstq_u8(lows, highs);
  }
  // 0xFF for each of the 16 line starts at `at` the pick may pick.
  uint8x16_t may_pick(const char* at) const {
    return vandq_u8(may_be_in(at, first_low, first_high), may_be_in(at + 1, second_low, second_high));
  }
  std::uint64_t bits(const char* at, std::uint64_t starts) const {
    return starts & bits64(may_pick(at), may_pick(at + 16), may_pick(at + 32), may_pick(at + 48));
  }
};

bool always() { return true; }

}  // namespace

extern constinit const ScanKernel kNeonKernel = kernel_of<NeonBlock, NeonWindowBlock, NeonPickTest>("neon", always);

}  // namespace tullog::detail
