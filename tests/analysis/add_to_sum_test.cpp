#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/extended_sum.h"
#include "analysis/single_sum.h"
#include "text_services/numbers/text_value.h"
#include "text_services/numbers/text_value_detail.h"

namespace tullog {

namespace {

using detail::text_value;

using detail::extended_sum_native;
using detail::extended_sum_portable;

using SumFunction = float (*)(float, double);

struct SumPath {
  const char* name;
  SumFunction add;
};

// Every way of adding that this host can run: the integer emulation always,
// long double where it is the extended type, and add_to_sum itself.
std::vector<SumPath> sum_paths() {
  std::vector<SumPath> paths{{"add_to_sum", add_to_sum}, {"portable", extended_sum_portable}};
#if LDBL_MANT_DIG == 64
  paths.push_back({"native", extended_sum_native<long double>});
#endif
  return paths;
}

bool same_result(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string described(float sum, double value) {
  char text[96];
  std::snprintf(text, sizeof text, "sum %a (%08X) value %a (%016llX)", static_cast<double>(sum),
                std::bit_cast<std::uint32_t>(sum), value,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

TEST(AddToSum, TenTenthsMakeASingleJustAboveOne) {
  for (const SumPath& path : sum_paths()) {
    float sum = 0;
    for (int i = 0; i < 10; ++i) sum = path.add(sum, text_value(".1"));
    EXPECT_EQ(static_cast<double>(sum), 1.0000001192092896) << path.name;
  }
}

TEST(AddToSum, KnownSums) {
  struct Case {
    float sum;
    double value;
    float expected;
  };
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases{
      {16777216.0f, 1.0, 16777216.0f},
      {16777216.0f, 2.0, 16777218.0f},
      {16777216.0f, 3.0, 16777220.0f},  // halfway: to the even neighbour
      {12.0f, 7.0, 19.0f},
      {12.0f, -3.0, 9.0f},
      // 1 + 2^-24 + 2^-70: the first rounding takes it to the halfway point
      // 1 + 2^-24, the second to the even neighbour 1.
      {1.0f, 0x1p-24 + 0x1p-70, 1.0f},
      // 1 + 2^-24 + 2^-60 keeps its last bit in 64 bits (not in a double),
      // so it is above halfway and rounds up.
      {1.0f, 0x1p-24 + 0x1p-60, 1.0f + 0x1p-23f},
      {0.0f, 0.0, 0.0f},
      {-0.0f, -0.0, -0.0f},
      {0.0f, -0.0, 0.0f},
      {-0.0f, 0.0, 0.0f},
      {5.0f, -5.0, 0.0f},   // exact cancellation is a positive zero
      {-5.0f, 5.0, 0.0f},
      {0.0f, 0x1p-149, 0x1p-149f},
      {0.0f, 0x1p-150, 0.0f},              // halfway to the smallest subnormal: even is 0
      {0.0f, 0x1p-150 + 0x1p-200, 0x1p-149f},
      {0x1p-149f, -0x1p-149, 0.0f},
      {FLT_MAX, 0x1p103, kInfinity},       // halfway to 2^128 rounds to even, which overflows
      {FLT_MAX, 0x1p102, FLT_MAX},
      {-FLT_MAX, -0x1p104, -kInfinity},
      {1.0f, 1e300, kInfinity},
      {kInfinity, -1e300, kInfinity},
      {0.0f, -std::numeric_limits<double>::infinity(), -kInfinity},
  };
  for (const SumPath& path : sum_paths()) {
    for (const Case& c : cases) {
      EXPECT_TRUE(same_result(path.add(c.sum, c.value), c.expected))
          << path.name << ": " << described(c.sum, c.value) << " gives " << path.add(c.sum, c.value);
    }
  }
}

TEST(AddToSum, NotANumber) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (const SumPath& path : sum_paths()) {
    EXPECT_TRUE(std::isnan(path.add(kInfinity, -std::numeric_limits<double>::infinity()))) << path.name;
    EXPECT_TRUE(std::isnan(path.add(1.0f, std::numeric_limits<double>::quiet_NaN()))) << path.name;
    EXPECT_TRUE(std::isnan(path.add(std::numeric_limits<float>::quiet_NaN(), 1.0))) << path.name;
  }
}

// The integer emulation against long double, pair by pair. A generator
// gives one (sum, value) pair per call.
class PortableAgainstNative : public ::testing::Test {
 protected:
  static constexpr int kPairs = 200000;

  void compare(const std::function<std::pair<float, double>()>& next_pair) {
#if LDBL_MANT_DIG == 64
    int failures = 0;
    for (int i = 0; i < kPairs; ++i) {
      const auto [sum, value] = next_pair();
      const float native = extended_sum_native<long double>(sum, value);
      const float portable = extended_sum_portable(sum, value);
      if (!same_result(native, portable) && ++failures <= 10) {
        ADD_FAILURE() << described(sum, value) << ": native " << native << " ("
                      << std::hexfloat << native << "), portable " << portable;
      }
    }
    EXPECT_EQ(failures, 0);
#else
    (void)next_pair;
    GTEST_SKIP() << "long double has no 64-bit significand on this host";
#endif
  }

  std::uint64_t bits() { return random_(); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool coin() { return (random_() & 1u) != 0; }
  double sign() { return coin() ? -1.0 : 1.0; }

  // A finite float with random sign, fraction and exponent field.
  float any_finite_float() {
    for (;;) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
      if (std::isfinite(f)) return f;
    }
  }

  // A nonzero finite normal float whose exponent lies in [low, high].
  float normal_float(int low, int high) {
    const std::uint32_t fraction = static_cast<std::uint32_t>(bits()) & 0x7FFFFFu;
    const auto biased = static_cast<std::uint32_t>(between(low, high) + 127);
    const std::uint32_t sign_bit = coin() ? 0x80000000u : 0u;
    return std::bit_cast<float>(sign_bit | (biased << 23) | fraction);
  }

  // A double with random fraction and sign and the given binary exponent of
  // its leading bit.
  double double_with_exponent(int exponent) {
    const double fraction = 1.0 + std::ldexp(static_cast<double>(bits() >> 12), -52);
    return sign() * std::ldexp(fraction, exponent);
  }

  std::mt19937_64 random_{20240611};
};

TEST_F(PortableAgainstNative, RandomBitPatterns) {
  compare([&] {
    const float sum = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
    const double value = std::bit_cast<double>(bits());
    return std::pair{sum, value};
  });
}

TEST_F(PortableAgainstNative, CloseMagnitudes) {
  compare([&] {
    const float sum = any_finite_float();
    const int exponent = std::ilogb(sum == 0 ? 1.0f : sum);
    return std::pair{sum, double_with_exponent(exponent + between(-70, 70))};
  });
}

TEST_F(PortableAgainstNative, FarApartMagnitudes) {
  compare([&] {
    const float sum = any_finite_float();
    const int exponent = std::ilogb(sum == 0 ? 1.0f : sum);
    const int apart = between(60, 1000) * (coin() ? 1 : -1);
    const int value_exponent = std::clamp(exponent + apart, -1022, 1023);
    return std::pair{sum, double_with_exponent(value_exponent)};
  });
}

// Values that put the exact sum on or right beside a halfway point of the
// single result, and on or beside a halfway point of the 64-bit rounding.
TEST_F(PortableAgainstNative, HalfwayPoints) {
  compare([&] {
    const float sum = normal_float(-100, 100);
    const int exponent = std::ilogb(sum);
    const double halves = std::ldexp(2 * between(0, 64) + 1, exponent - 24);
    double nudge = 0;
    switch (between(0, 3)) {
      case 0: break;
      case 1: nudge = std::ldexp(1.0, exponent - 64 + between(-3, 0)); break;
      case 2: nudge = std::ldexp(static_cast<double>(between(1, 7)), exponent - 66); break;
      default: nudge = std::ldexp(1.0, exponent - between(25, 52)); break;
    }
    return std::pair{sum, sign() * (halves + sign() * nudge)};
  });
}

TEST_F(PortableAgainstNative, Cancellation) {
  compare([&] {
    const float sum = normal_float(-126, 127);
    const int exponent = std::ilogb(sum);
    double value = -static_cast<double>(sum);
    if (coin()) value += sign() * std::ldexp(static_cast<double>(between(1, 1 << 20)), exponent - between(20, 80));
    return std::pair{sum, value};
  });
}

TEST_F(PortableAgainstNative, SubnormalResults) {
  compare([&] {
    float sum = 0;
    switch (between(0, 2)) {
      case 0: sum = std::bit_cast<float>(static_cast<std::uint32_t>(bits()) & 0x807FFFFFu); break;
      case 1: sum = normal_float(-126, -120); break;
      default: sum = coin() ? 0.0f : -0.0f; break;
    }
    return std::pair{sum, double_with_exponent(between(-175, -118))};
  });
}

TEST_F(PortableAgainstNative, ZerosAndSigns) {
  compare([&] {
    const float zeros[] = {0.0f, -0.0f};
    const double double_zeros[] = {0.0, -0.0};
    float sum = any_finite_float();
    double value = double_with_exponent(between(-1074 + 52, 1023));
    if (coin()) sum = zeros[between(0, 1)];
    else value = double_zeros[between(0, 1)];
    if (coin()) value = static_cast<double>(sum) * (coin() ? 1.0 : -1.0);
    return std::pair{sum, value};
  });
}

TEST_F(PortableAgainstNative, NearOverflow) {
  compare([&] {
    const float sum = normal_float(120, 127);
    return std::pair{sum, sign() * std::ldexp(static_cast<double>(between(1, 1 << 10)), between(95, 118))};
  });
}

}  // namespace

}  // namespace tullog
