// The running sums against add_to_sum applied value by value, in order:
// every partial sum must have the same bits, across the limit where whole
// numbers stop being exact, below zero, and after a value that is none.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/single_sum.h"

namespace tullog {

namespace {

constexpr double kLimit = kExactWholeLimit;

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// `times` equal values in a row.
struct Values {
  double value;
  std::size_t times;
};

// Whether add_small takes `value`: a whole number from 0 to 99.
bool is_small(double value) { return value >= 0 && value <= 99 && value == static_cast<int>(value) && !std::signbit(value); }

// Adds the runs both ways, and with add_small for the values it takes, and
// compares after every value.
void expect_same_sums(const std::vector<Values>& runs, const std::string& what) {
  SingleSum total;
  SingleSum small_total;
  float one_by_one = 0;
  std::size_t added = 0;
  for (const Values& run : runs) {
    for (std::size_t k = 0; k < run.times; ++k, ++added) {
      add_value(total, run.value);
      if (is_small(run.value)) {
        add_small(small_total, static_cast<int>(run.value));
      } else {
        add_value(small_total, run.value);
      }
      one_by_one = add_to_sum(one_by_one, run.value);
      if (bits(value_of(total)) != bits(one_by_one) || bits(value_of(small_total)) != bits(one_by_one)) {
        ADD_FAILURE() << what << ": after " << added + 1 << " values, " << value_of(total) << " and "
                      << value_of(small_total) << " against " << one_by_one;
        return;
      }
    }
  }
}

TEST(SingleSum, AgreesWithAddingOneByOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<Values> runs;
  };
  const std::vector<Case> cases{
      {"nothing added", {}},
      {"minutes of two digits, past 2^24", {{99, 169471}, {7, 3}, {1, 5}}},
      {"an odd sum past 2^24 rounds", {{kLimit - 1, 1}, {2, 1}, {1, 3}, {3, 4}}},
      {"landing on 2^24, then ones that vanish", {{kLimit - 2, 1}, {2, 1}, {1, 4}, {-1, 2}}},
      {"negative minutes", {{5, 3}, {-9, 4}, {-1, 2}, {12, 1}}},
      {"below -2^24", {{-9, 1864136}, {-1, 3}, {-3, 2}, {2, 1}}},
      {"from past the limit back below it", {{kLimit, 1}, {1, 1}, {-2, 1}, {1, 3}}},
      {"a fraction first", {{0.5, 1}, {12, 5}, {0.25, 2}}},
      {"a fraction after whole numbers", {{12, 5}, {0.1, 3}, {7, 2}}},
      {"a tiny fraction a double sum would lose", {{3, 1}, {1e-30, 1}, {4, 1}}},
      {"negative zero", {{-0.0, 2}, {5, 1}, {-5, 1}, {-0.0, 1}}},
      {"sums to zero", {{7, 1}, {-7, 1}, {1, 1}}},
      {"one value past the limit", {{kLimit + 2, 1}, {1, 2}}},
      {"a value far past an int", {{3, 1}, {1e10, 1}, {-1e10, 1}, {3, 1}}},
      {"infinities and NaN", {{2, 1}, {infinity, 1}, {1, 1}, {-infinity, 1}, {3, 1}}},
      {"NaN", {{2, 1}, {nan, 1}, {1, 1}}},
  };
  for (const Case& c : cases) expect_same_sums(c.runs, c.what);
}

TEST(SingleSum, AgreesOnRandomMinutes) {
  // What a minutes field of two characters can be worth.
  const std::vector<double> values{0, 1, 7, 9, 12, 45, 99, -1, -3, -9, 0.5, 0.1, 0.3, 9e9, -0.0};
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    std::vector<Values> runs;
    // Mostly whole numbers, now and then one that is not.
    for (int k = 0; k < 50; ++k) {
      const std::size_t pick = random() % (random() % 8 == 0 ? values.size() : 8);
      runs.push_back({values[pick], 1 + random() % 20});
    }
    expect_same_sums(runs, "round " + std::to_string(round));
  }
}

TEST(SingleSum, CountsOfOnesAgreeWithAddingOneByOne) {
  const std::vector<std::uint64_t> checked{0, 1, 2, 1000, (1u << 24) - 1, 1u << 24, (1u << 24) + 1, (1u << 24) + 7,
                                           (1u << 24) + 1000};
  float one_by_one = 0;
  std::uint64_t count = 0;
  SingleCount counted;
  std::uint64_t added = 0;
  for (const std::uint64_t at : checked) {
    for (; count < at; ++count) one_by_one = add_to_sum(one_by_one, 1);
    EXPECT_EQ(bits(sum_of_ones(count)), bits(one_by_one)) << count << " ones";
    for (; added < count; ++added) add_one(counted);
    EXPECT_EQ(bits(value_of(counted)), bits(one_by_one)) << count << " ones counted";
  }
  EXPECT_EQ(sum_of_ones(std::numeric_limits<std::uint64_t>::max()), kLimit);
}

}  // namespace

}  // namespace tullog
