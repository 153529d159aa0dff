// Every kernel this processor runs, the portable one included, gives what a
// byte-by-byte scan gives, and the others what the portable kernel gives, on
// data laid out to take each path of the scans: runs of CR LF lines, lone
// CRs and LFs, NULs and end marks alone and in runs, bytes from 0x80 up (the
// top-bit twins of the special bytes among them), long lines, data ending
// inside a line end, at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text_services/scan/line_scan.h"
#include "support/reference_scan.h"
#include "text_services/scan/scan_kernel.h"

namespace tullog {

namespace {

const ScanKernel& portable() {
  const std::span<const ScanKernel> kernels = scan_kernels();
  return kernels.back();
}

// Bytes that differ from CR, LF, NUL or the end mark in their top bit alone:
// a word or vector test that drops that bit takes them for those.
const std::string kHighTwins = "\x8D\x8A\x80\x9A";

// Text bytes: letters, digits, a tab, and the high twins.
const std::string kLogAlphabet = "ABCabc 0123456789:/\t" + kHighTwins;

// Every byte from 0x80 up, and a few letters.
std::string high_alphabet() {
  std::string alphabet = "Aa ";
  for (int byte = 0x80; byte <= 0xFF; ++byte) alphabet += static_cast<char>(byte);
  return alphabet;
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

// CR LF lines of `length` bytes of `fill`, then `nuls` NULs after each
// line end (`after_each_byte`: after every byte), to `size` bytes.
std::string nul_lines(std::size_t size, std::size_t length, char fill, std::size_t nuls, bool after_each_byte) {
  std::string line(length, fill);
  line += "\r\n";
  std::string text;
  while (text.size() < size) {
    for (const char byte : line) {
      text += byte;
      if (after_each_byte) text.append(nuls, kNul);
    }
    if (!after_each_byte) text.append(nuls, kNul);
  }
  text.resize(size);
  return text;
}

// Lines of a high twin pair and CR LF laid across each window edge, the
// edge before each of the four bytes in turn.
std::string twins_at_window_edges(std::size_t size) {
  std::string text;
  for (std::size_t group = 0; text.size() < size; ++group) {
    const char twin = kHighTwins[group % kHighTwins.size()];
    const std::size_t before_edge = group % 4;  // the group's bytes before the edge
    std::size_t edge = (text.size() / kCleanWindow + 1) * kCleanWindow;
    if (edge - text.size() < before_edge) edge += kCleanWindow;
    text.append(edge - before_edge - text.size(), 'x');
    text += {twin, twin, kCr, kLf};
  }
  text.resize(size);
  return text;
}

struct DataCase {
  std::string name;
  std::size_t size;
  int odd;  // special bytes in a thousand
  std::string alphabet = kLogAlphabet;
  // When set, the data's bytes, instead of random lines.
  std::string (*fixed)(std::size_t size) = nullptr;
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
    {"bytes from 0x80 up", 9000, 0, high_alphabet()},
    {"bytes from 0x80 up and special bytes", 9000, 60, high_alphabet()},
    {"high twins at the window edges", 9000, 0, "", twins_at_window_edges},
    {"a NUL after every line end", 9000, 0, "", [](std::size_t size) { return nul_lines(size, 40, 'a', 1, false); }},
    {"a NUL after every byte", 9000, 0, "", [](std::size_t size) { return nul_lines(size, 40, 'a', 1, true); }},
    {"runs of 7 NULs in high-byte lines", 9000, 0, "",
     [](std::size_t size) { return nul_lines(size, 30, '\x8D', 7, false); }},
    {"runs of 64 NULs", 9000, 0, "", [](std::size_t size) { return nul_lines(size, 50, 'b', 64, false); }},
    {"runs of 4096 NULs", 20000, 0, "", [](std::size_t size) { return nul_lines(size, 70, 'c', 4096, false); }},
};

// The line starts of `data` that `found` marks the ends before; with
// `past_nuls`, where the lines are picked from, past the NULs they begin with.
std::vector<std::size_t> line_starts(const std::string& data, const CleanLines& found, std::size_t windows,
                                     bool past_nuls) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t window = 0; window < windows; ++window) {
    for (std::uint64_t ends = found.ends[window]; ends != 0; ends &= ends - 1) {
      const std::size_t cr = window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(ends));
      starts.push_back(cr + 1 + (cr + 1 < data.size() && data[cr + 1] == kLf ? 1 : 0));
    }
  }
  if (past_nuls) {
    for (std::size_t& start : starts) {
      while (start < data.size() && data[start] == kNul) ++start;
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
  const std::vector<std::size_t> starts = line_starts(data, want, want_windows, pick.nuls_in_lines);
  for (std::size_t window = 0; window < want_windows; ++window) {
    SCOPED_TRACE("window " + std::to_string(window));
    EXPECT_EQ(got.ends[window], want.ends[window]);
    EXPECT_EQ(got.ends_before[window], want.ends_before[window]);
    if (pick.nuls_in_lines) {
      EXPECT_EQ(got.nuls[window], want.nuls[window]);
    }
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

// The picks the tests scan with: their sets hold high bytes too.
std::vector<LinePick> test_picks() {
  ByteSet first;
  ByteSet second;
  for (const char byte : {'A', 'b', '7', '\t', '\x8D', '\xE9'}) add_byte(first, byte);
  for (const char byte : {'B', 'c', ' ', kCr, kNul, '\x80', '\xFF'}) add_byte(second, byte);
  std::vector<LinePick> picks;
  for (const bool nuls_in_lines : {false, true}) {
    for (const std::size_t column : {std::size_t{0}, std::size_t{39}, kPickReach - 2}) {
      picks.push_back(line_pick(column, first, second));
      picks.back().nuls_in_lines = nuls_in_lines;
    }
  }
  return picks;
}

// Calls `check` with each case's data, as exactly the bytes scanned (a read
// past them is a fault the sanitizers see), at several alignments.
template <typename Check>
void for_each_data(Check check) {
  std::mt19937 random(20261226);
  for (const DataCase& data_case : kDataCases) {
    for (std::size_t shift : {0, 1, 31, 63}) {
      SCOPED_TRACE(data_case.name + ", " + std::to_string(shift) + " bytes in");
      const std::string text = data_case.fixed != nullptr
                                   ? data_case.fixed(data_case.size + shift)
                                   : log_like(random, data_case.size + shift, data_case.alphabet, data_case.odd);
      const std::vector<char> bytes(text.begin() + static_cast<std::ptrdiff_t>(shift), text.end());
      check(bytes);
    }
  }
}

TEST_P(EveryKernel, ScansAsThePortableKernelDoes) {
  const ScanKernel& kernel = scan_kernels()[GetParam()];
  if (!kernel.supported()) GTEST_SKIP() << "this processor does not run the " << kernel.name << " kernel";
  const std::vector<LinePick> picks = test_picks();
  for_each_data([&](const std::vector<char>& bytes) {
    const std::string data(bytes.begin(), bytes.end());
    for (std::size_t from = 0; from < bytes.size(); from += 1 + from / 3) {
      EXPECT_EQ(kernel.ordinary_prefix(bytes.data() + from, bytes.size() - from),
                portable().ordinary_prefix(bytes.data() + from, bytes.size() - from));
      EXPECT_EQ(kernel.nul_prefix(bytes.data() + from, bytes.size() - from),
                portable().nul_prefix(bytes.data() + from, bytes.size() - from));
    }
    for (const LinePick& pick : picks) {
      SCOPED_TRACE("column " + std::to_string(pick.column) + (pick.nuls_in_lines ? ", NULs in lines" : ""));
      expect_same_lines(kernel, data, pick);
    }
  });
}

// What a kernel's clean_lines gives, held against the lines a byte at a
// time: a run of the lines that scan finds, from the first on, its ends
// counted, and all of them but those the last two windows of the span may
// hold (which the next call finds); each line the scan picks is picked (the
// portable kernel picks no other where lines hold no NULs), and no pick is
// set but where a line is picked from. Where lines may hold NULs, a line is
// picked by its bytes without them, and its NULs are marked.
void expect_reference_lines(const ScanKernel& kernel, std::string_view data, const LinePick& pick) {
  CleanLines found{};
  const std::size_t windows = kernel.clean_lines(data.data(), data.size(), pick, found);
  const std::vector<testing::ReferenceLine> lines = testing::reference_clean_lines(data, pick.nuls_in_lines);
  std::vector<std::size_t> crs;
  for (std::size_t window = 0; window < windows; ++window) {
    EXPECT_EQ(found.ends_before[window], crs.size()) << "window " << window;
    for (std::uint64_t ends = found.ends[window]; ends != 0; ends &= ends - 1) {
      crs.push_back(window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(ends)));
    }
  }
  if (windows > 0) {
    EXPECT_EQ(found.ends_before[windows], crs.size());
    EXPECT_NE(found.ends[windows - 1], 0u);
  }
  ASSERT_LE(crs.size(), lines.size()) << "more line ends than there are";
  for (std::size_t line = 0; line < crs.size(); ++line) {
    ASSERT_EQ(crs[line], lines[line].cr) << "line " << line;
  }
  const std::size_t span = std::min(data.size(), kCleanSpan);
  const std::size_t sure = span > 2 * kCleanWindow ? span - 2 * kCleanWindow : 0;
  for (std::size_t line = crs.size(); line < lines.size(); ++line) {
    EXPECT_GE(lines[line].cr, sure) << "line " << line << " not found";
  }
  if (!lines.empty()) {
    EXPECT_FALSE(crs.empty());
  }
  std::vector<bool> is_start(windows * kCleanWindow + 1, false);
  bool any_nul = false;
  for (std::size_t line = 0; line < crs.size(); ++line) {
    const std::size_t start = lines[line].pick_start;
    is_start[start] = true;
    for (std::size_t at = lines[line].start; at < lines[line].cr; ++at) {
      const bool nul = data[at] == kNul;
      any_nul = any_nul || nul;
      ASSERT_EQ((found.nuls[at / kCleanWindow] >> (at % kCleanWindow) & 1u) != 0, nul) << "the NUL mark at " << at;
    }
    const bool picked = (found.picks[start / kCleanWindow] >> (start % kCleanWindow) & 1u) != 0;
    const std::string text = testing::reference_without_nuls(data, start, lines[line].cr);
    // A line too short for the pick's bytes may be picked or not.
    if (pick.column + 2 >= text.size()) continue;
    const bool wanted = has_byte(pick.first, text[pick.column]) && has_byte(pick.second, text[pick.column + 1]);
    if (wanted) {
      EXPECT_TRUE(picked) << "line at " << start << " not picked";
    }
    if (kernel.name == "portable" && !pick.nuls_in_lines) {
      EXPECT_EQ(picked, wanted) << "line at " << start;
    }
  }
  if (any_nul) {
    EXPECT_TRUE(found.nuls_found);
  }
  // The start of the line after the last one marked.
  const std::size_t last_start = crs.empty() ? 0 : crs.back() + 1 + (data[crs.back() + 1] == kLf ? 1 : 0);
  for (std::size_t window = 0; window < windows; ++window) {
    for (std::uint64_t bits = found.picks[window]; bits != 0; bits &= bits - 1) {
      const std::size_t at = window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(bits));
      EXPECT_TRUE(at >= last_start || is_start[at]) << "a pick at " << at;
    }
  }
}

TEST_P(EveryKernel, ScansAsAByteAtATimeDoes) {
  const ScanKernel& kernel = scan_kernels()[GetParam()];
  if (!kernel.supported()) GTEST_SKIP() << "this processor does not run the " << kernel.name << " kernel";
  const std::vector<LinePick> picks = test_picks();
  for_each_data([&](const std::vector<char>& bytes) {
    const std::string_view data(bytes.data(), bytes.size());
    for (std::size_t from = 0; from < bytes.size(); ++from) {
      ASSERT_EQ(kernel.ordinary_prefix(bytes.data() + from, bytes.size() - from),
                testing::reference_ordinary_prefix(data.substr(from)))
          << "from " << from;
      ASSERT_EQ(kernel.nul_prefix(bytes.data() + from, bytes.size() - from),
                testing::reference_nul_prefix(data.substr(from)))
          << "from " << from;
    }
    // A stretch's bytes but its NULs, the stretch of every length up to a
    // few blocks, ending where the data ends (the copy may read past it).
    std::vector<char> room(bytes.size() + kDropOverrun, '#');
    for (std::size_t from = 0; from < bytes.size(); from += 1 + from / 5) {
      const std::size_t size = std::min<std::size_t>(bytes.size() - from, from % 67);
      std::vector<char> padded(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
      padded.resize(size + kDropOverrun, '\xAA');
      std::string want;
      for (std::size_t at = 0; at < size; ++at) {
        if (padded[at] != kNul) want += padded[at];
      }
      const std::size_t kept = kernel.drop_nul_bytes(padded.data(), size, room.data());
      ASSERT_EQ(std::string(room.data(), kept), want) << "from " << from << ", " << size << " bytes";
    }
    // From the start, around the first window edge, and from bytes spread
    // over the data, line starts or not.
    std::vector<std::size_t> starts = {0, 1, 2, 63, 64, 65};
    for (std::size_t at = 66; at < data.size(); at += 61) starts.push_back(at);
    for (const std::size_t start : starts) {
      if (start > data.size()) continue;
      SCOPED_TRACE("from " + std::to_string(start));
      for (const LinePick& pick : picks) {
        SCOPED_TRACE("column " + std::to_string(pick.column) + (pick.nuls_in_lines ? ", NULs in lines" : ""));
        expect_reference_lines(kernel, data.substr(start), pick);
      }
    }
  });
}

// Each window's marks of a byte, for the line ends and for a byte with its
// top-bit twin in the data, from every start: a vector kernel that drops a
// byte's top bit, or shifts a block into the wrong bits, marks others.
TEST_P(EveryKernel, MarksBytesAsAByteAtATimeDoes) {
  const ScanKernel& kernel = scan_kernels()[GetParam()];
  if (!kernel.supported()) GTEST_SKIP() << "this processor does not run the " << kernel.name << " kernel";
  for_each_data([&](const std::vector<char>& bytes) {
    for (std::size_t from = 0; from < bytes.size(); from += 1 + from / 7) {
      const std::size_t windows = (bytes.size() - from) / kByteMarksWindow;
      for (const char byte : {kCr, kLf, kNul, '\x8D', 'A'}) {
        std::vector<std::uint64_t> marks(windows, 0xA5A5A5A5A5A5A5A5);
        kernel.byte_marks(bytes.data() + from, windows, byte, marks.data());
        for (std::size_t window = 0; window < windows; ++window) {
          std::uint64_t want = 0;
          for (std::size_t b = 0; b < kByteMarksWindow; ++b) {
            if (bytes[from + window * kByteMarksWindow + b] == byte) want |= std::uint64_t{1} << b;
          }
          ASSERT_EQ(marks[window], want) << "from " << from << ", window " << window << ", byte "
                                         << static_cast<int>(static_cast<unsigned char>(byte));
        }
      }
    }
  });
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
// widest it runs of those not kept for being named, whatever the name.
TEST(KernelChoice, TakesTheNamedKernelOnlyWhereItRuns) {
  const ScanKernel* widest = nullptr;
  for (const ScanKernel& kernel : scan_kernels()) {
    if (kernel.supported() && !kernel.by_name_only && widest == nullptr) widest = &kernel;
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
