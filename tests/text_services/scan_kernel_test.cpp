// Every kernel this processor runs gives what the portable kernel gives, on
// data laid out to take each path of the scans: runs of CR LF lines, lone
// CRs and LFs, NULs and end marks, long lines, data ending inside a line
// end, at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text_services/line_scan.h"
#include "text_services/scan_kernel.h"

namespace tullog {

namespace {

const ScanKernel& portable() {
  const std::span<const ScanKernel> kernels = scan_kernels();
  return kernels.back();
}

// Lines of `alphabet` bytes, mostly CR LF ended; `odd` in a thousand bytes
// are one of the bytes with rules of their own instead.
std::string log_like(std::mt19937& random, std::size_t size, const std::string& alphabet, int odd) {
  const std::string specials = {kCr, kLf, kNul, kEndMark};
  std::string text;
  std::uniform_int_distribution<int> per_mille(0, 999);
  std::uniform_int_distribution<std::size_t> line_length(0, 90);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> special(0, specials.size() - 1);
  while (text.size() < size) {
    const std::size_t length = per_mille(random) < 20 ? 300 : line_length(random);
    for (std::size_t i = 0; i < length; ++i) {
      text += per_mille(random) < odd ? specials[special(random)] : alphabet[letter(random)];
    }
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

struct DataCase {
  std::string name;
  std::size_t size;
  int odd;  // special bytes in a thousand
};

const std::vector<DataCase> kDataCases = {
    {"empty", 0, 0},
    {"a few bytes", 7, 0},
    {"just under a window", 63, 0},
    {"CR LF lines only", 9000, 0},
    {"CR LF lines past one span", 20000, 0},
    {"now and then a special byte", 9000, 2},
    {"many special bytes", 9000, 60},
    {"special bytes everywhere", 3000, 400},
};

// The line starts of `data` that `found` marks the ends before.
std::vector<std::size_t> line_starts(const std::string& data, const CleanLines& found, std::size_t windows) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t window = 0; window < windows; ++window) {
    for (std::uint64_t ends = found.ends[window]; ends != 0; ends &= ends - 1) {
      const std::size_t cr = window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(ends));
      starts.push_back(cr + 1 + (cr + 1 < data.size() && data[cr + 1] == kLf ? 1 : 0));
    }
  }
  return starts;
}

void expect_same_lines(const ScanKernel& kernel, const std::string& data, const LinePick& pick) {
  CleanLines want{};
  CleanLines got{};
  const std::size_t want_windows = portable().clean_lines(data.data(), data.size(), pick, want);
  const std::size_t got_windows = kernel.clean_lines(data.data(), data.size(), pick, got);
  ASSERT_EQ(got_windows, want_windows);
  const std::vector<std::size_t> starts = line_starts(data, want, want_windows);
  for (std::size_t window = 0; window < want_windows; ++window) {
    SCOPED_TRACE("window " + std::to_string(window));
    EXPECT_EQ(got.ends[window], want.ends[window]);
    EXPECT_EQ(got.ends_before[window], want.ends_before[window]);
    // The portable kernel picks exactly; a vector kernel's lookup may let
    // other line starts through, never anything else, and drops none. Past
    // the last line with its end marked nothing is promised.
    EXPECT_EQ(want.picks[window] & ~got.picks[window], 0u);
    for (std::uint64_t extra = got.picks[window] & ~want.picks[window]; extra != 0; extra &= extra - 1) {
      const std::size_t at = window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(extra));
      EXPECT_TRUE(at >= starts.back() || std::binary_search(starts.begin(), starts.end(), at)) << "a pick at " << at;
    }
  }
  // With no line found, nothing is filled.
  if (want_windows > 0) {
    EXPECT_EQ(got.ends_before[want_windows], want.ends_before[want_windows]);
  }
}

class EveryKernel : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryKernel, ScansAsThePortableKernelDoes) {
  const ScanKernel& kernel = scan_kernels()[GetParam()];
  if (!kernel.supported()) GTEST_SKIP() << "this processor does not run the " << kernel.name << " kernel";
  const std::string alphabet = "ABCabc 0123456789:/\t";
  ByteSet first;
  ByteSet second;
  for (const char byte : {'A', 'b', '7', '\t'}) add_byte(first, byte);
  for (const char byte : {'B', 'c', ' ', kCr, kNul}) add_byte(second, byte);
  std::mt19937 random(20261226);
  for (const DataCase& data_case : kDataCases) {
    for (std::size_t shift : {0, 1, 31, 63}) {
      SCOPED_TRACE(data_case.name + ", " + std::to_string(shift) + " bytes in");
      const std::string text = log_like(random, data_case.size + shift, alphabet, data_case.odd);
      // Exactly the bytes scanned, so that a read past them is a fault the
      // sanitizers see.
      const std::vector<char> bytes(text.begin() + static_cast<std::ptrdiff_t>(shift), text.end());
      const std::string data(bytes.begin(), bytes.end());
      for (std::size_t from = 0; from < bytes.size(); from += 1 + from / 3) {
        EXPECT_EQ(kernel.ordinary_prefix(bytes.data() + from, bytes.size() - from),
                  portable().ordinary_prefix(bytes.data() + from, bytes.size() - from));
        EXPECT_EQ(kernel.nul_prefix(bytes.data() + from, bytes.size() - from),
                  portable().nul_prefix(bytes.data() + from, bytes.size() - from));
      }
      for (const std::size_t column : {std::size_t{0}, std::size_t{39}, kPickReach - 2}) {
        SCOPED_TRACE("column " + std::to_string(column));
        expect_same_lines(kernel, data, line_pick(column, first, second));
      }
    }
  }
}

// NUL runs of every length around the window, and a NUL run that ends the data.
TEST_P(EveryKernel, PassesNulRunsAsThePortableKernelDoes) {
  const ScanKernel& kernel = scan_kernels()[GetParam()];
  if (!kernel.supported()) GTEST_SKIP() << "this processor does not run the " << kernel.name << " kernel";
  for (const std::size_t run : {0, 1, 15, 63, 64, 65, 127, 128, 1000, 4096}) {
    for (const std::string after : {"", "x", "\r\n"}) {
      SCOPED_TRACE(std::to_string(run) + " NULs then " + std::to_string(after.size()) + " bytes");
      std::string text(run, kNul);
      text += after;
      const std::vector<char> bytes(text.begin(), text.end());
      EXPECT_EQ(kernel.nul_prefix(bytes.data(), bytes.size()), run);
      EXPECT_EQ(kernel.ordinary_prefix(bytes.data(), bytes.size()), portable().ordinary_prefix(bytes.data(), bytes.size()));
    }
  }
}

std::vector<std::size_t> kernel_indexes() {
  std::vector<std::size_t> indexes;
  for (std::size_t at = 0; at < scan_kernels().size(); ++at) indexes.push_back(at);
  return indexes;
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, ::testing::ValuesIn(kernel_indexes()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(scan_kernels()[param.param].name);
                         });

// The kernel asked for by name, when this processor runs it; else the
// widest it runs, whatever the name.
TEST(KernelChoice, TakesTheNamedKernelOnlyWhereItRuns) {
  const ScanKernel* widest = nullptr;
  for (const ScanKernel& kernel : scan_kernels()) {
    if (kernel.supported() && widest == nullptr) widest = &kernel;
  }
  ASSERT_NE(widest, nullptr);
  EXPECT_EQ(&choose_kernel(""), widest);
  EXPECT_EQ(&choose_kernel("no-such-kernel"), widest);
  EXPECT_EQ(&choose_kernel("PORTABLE"), widest);
  for (const ScanKernel& kernel : scan_kernels()) {
    SCOPED_TRACE(std::string(kernel.name));
    EXPECT_EQ(&choose_kernel(kernel.name), kernel.supported() ? &kernel : widest);
  }
  EXPECT_EQ(choose_kernel("portable").name, "portable");
  EXPECT_TRUE(portable().supported());
}

}  // namespace

}  // namespace tullog
