// What the tally's pass does with a line holding NULs, which the scan marks
// where they stand: whether a stretch holds one, where a byte of the line
// stands once they are dropped, the pick tested without them, the line
// copied without them; against the same worked out a byte at a time. And
// the line ends and picked starts read from a scan's marks at the edges
// of their windows.
#include "text_services/scan/line_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/reference_scan.h"

namespace tullog {

namespace {

using namespace std::string_literals;

// Bit n set in a word of random bits, found by a plain loop.
TEST(SelectBit, FindsTheNthSetBitOrCountsThem) {
  std::mt19937_64 random(30);
  std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x8080808080808080u,
                                      0x5555555555555555u, 0x00FF00FF00FF00FFu};
  for (int more = 0; more < 2000; ++more) {
    const std::uint64_t word = random();
    words.push_back(more % 3 == 0 ? word & random() & random() : more % 3 == 1 ? word | random() : word);
  }
  for (const std::uint64_t word : words) {
    std::vector<std::size_t> set;
    for (std::size_t bit = 0; bit < 64; ++bit) {
      if ((word >> bit & 1u) != 0) set.push_back(bit);
    }
    for (std::size_t n = 0; n <= 64; ++n) {
      std::size_t count = 0;
      const std::size_t got = detail::select_bit(word, n, count);
      if (n < set.size()) {
        EXPECT_EQ(got, set[n]) << std::hex << word << std::dec << ", bit " << n;
      } else {
        EXPECT_EQ(got, 64u) << std::hex << word << std::dec << ", bit " << n;
        EXPECT_EQ(count, set.size()) << std::hex << word;
      }
    }
  }
}

struct NulLine {
  std::string name;
  std::string text;  // the line's bytes before its CR
};

const std::vector<NulLine> kNulLines = {
    {"no NUL", "plain text of a log line, long enough for the name column"},
    {"empty", ""},
    {"NULs only", std::string(70, '\0')},
    {"a NUL first", "\0connect line text with its name at the column XY"s},
    {"a run of 64 first", std::string(64, '\0') + "text after a window of NULs, long enough, AB"},
    {"a NUL after every byte", [] {
       std::string text;
       for (const char byte : "a line whose every byte a NUL follows, up to the column and past"s) text += {byte, '\0'};
       return text;
     }()},
    {"NULs at the column", std::string(39, 'x') + "\0\0N\0A\0\0ME"s},
    {"runs across window edges", "ab" + std::string(100, '\0') + "cd" + std::string(3, '\0') + std::string(50, 'e')},
    {"a NUL last", "short\0"s},
    {"high bytes and NULs", "\x8D\0\x8A\x80\0\0\x9A \xFF"s + std::string(40, '\x8D') + "\0\x80"s},
};

TEST(NulLines, AreReadAsTheirBytesWithoutTheNuls) {
  ByteSet first;
  ByteSet second;
  for (const char byte : {'N', 'X', 'e', 'l', '\x8D'}) add_byte(first, byte);
  for (const char byte : {'A', 'Y', 'e', ' ', '\r', '\x8D', '\x80'}) add_byte(second, byte);
  for (const NulLine& line : kNulLines) {
    // At several places in the buffer, among other lines.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{60}, std::size_t{63}, std::size_t{64},
                                 std::size_t{127}}) {
      SCOPED_TRACE(line.name + ", at " + std::to_string(at));
      std::string data(at, 'z');
      if (at > 1) data[at - 2] = kCr;
      if (at > 1) data[at - 1] = kLf;
      data += line.text + "\r\n" + std::string(200, 'q');
      const std::size_t start = at;
      const std::size_t end = at + line.text.size();
      CleanLines found{};
      for (std::size_t byte = 0; byte < data.size() && byte < kCleanSpan; ++byte) {
        if (data[byte] == kNul) found.nuls[byte / kCleanWindow] |= std::uint64_t{1} << (byte % kCleanWindow);
      }
      found.nuls_found = true;
      const std::string bare = testing::reference_without_nuls(data, start, end);  // with its CR
      EXPECT_EQ(holds_nul(found, start, end), bare.size() - 1 != line.text.size());
      for (std::size_t n = 0; n <= bare.size(); ++n) {
        const std::size_t got = kept_byte(found, start, end, n);
        if (n + 1 < bare.size()) {
          ASSERT_LT(got, end) << "byte " << n;
          EXPECT_EQ(data[got], bare[n]) << "byte " << n;
          EXPECT_EQ(testing::reference_without_nuls(data, start, got).size() - 1, n) << "byte " << n;
        } else {
          EXPECT_EQ(got, end) << "byte " << n;
        }
      }
      for (const std::size_t column : {std::size_t{0}, std::size_t{2}, std::size_t{39}, std::size_t{47}, kPickReach - 2}) {
        const LinePick pick = line_pick(column, first, second);
        // Past its end the line has its CR, and past that any byte.
        const bool wanted = column < bare.size() && has_byte(first, bare[column]) &&
                            (column + 1 >= bare.size() || has_byte(second, bare[column + 1]));
        if (column + 1 < bare.size()) {
          EXPECT_EQ(picks_without_nuls(found, pick, data.data(), start, end), wanted) << "column " << column;
        } else if (!wanted) {
          EXPECT_FALSE(picks_without_nuls(found, pick, data.data(), start, end)) << "column " << column;
        }
      }
      std::vector<char> to(line.text.size() + kDropOverrun + 1, '#');
      const std::string_view kept = drop_nuls(found, data.data(), start, end, to.data());
      EXPECT_EQ(std::string(kept) + to[kept.size()], bare);
    }
  }
}

// The marks of a scan laid out by hand: bits of the words `ends` and
// `picks` at the positions given, counted from the span's start.
CleanLines marked(const std::vector<std::size_t>& ends, const std::vector<std::size_t>& picks) {
  CleanLines found{};
  for (const std::size_t end : ends) found.ends[end / kCleanWindow] |= std::uint64_t{1} << (end % kCleanWindow);
  for (const std::size_t pick : picks) found.picks[pick / kCleanWindow] |= std::uint64_t{1} << (pick % kCleanWindow);
  return found;
}

// A line's end is found wherever it stands against the windows: in the
// window of its start or the next, many windows on, and never among the
// marks of the span's first window when its start is in the last one.
TEST(LineEnd, IsTheFirstEndFromTheLineStart) {
  constexpr std::size_t kLast = kCleanSpan - kCleanWindow;  // the last window's first byte
  struct Case {
    const char* name;
    std::vector<std::size_t> ends;
    std::size_t start;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"at the start", {0, 5}, 0, 0},
      {"the window's last byte", {63, 64}, 0, 63},
      {"a start at the window's last byte", {63, 64}, 63, 63},
      {"the next window's first byte", {10, 64}, 11, 64},
      {"within 64 bytes, across windows", {5, 73}, 10, 73},
      {"64 bytes on exactly", {3, 67, 90}, 4, 67},
      {"a long line, windows on", {2, 200}, 3, 200},
      {"a line over many empty windows", {1, kLast + 3}, 2, kLast + 3},
      {"the last window, first window marked", {0, 1, kLast + 60}, kLast + 5, kLast + 60},
      {"the span's last byte", {0, kCleanSpan - 1}, kLast + 1, kCleanSpan - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_end(marked(c.ends, {}), c.start), c.end) << c.name;
  }
}

// The picked starts are listed in order, each once, wherever they stand in
// their windows, windows without one listing none.
TEST(ListPicks, ListsEveryPickedStartInOrder) {
  std::vector<std::size_t> every(kCleanSpan);
  for (std::size_t at = 0; at < kCleanSpan; ++at) every[at] = at;
  struct Case {
    const char* name;
    std::vector<std::size_t> picks;
    std::size_t windows;
  };
  const std::vector<Case> cases = {
      {"none", {}, kCleanWindows},
      {"a window's first and last byte", {0, 63}, 1},
      {"either side of a window edge", {63, 64}, 2},
      {"after windows without one", {700, 701, 1500}, 24},
      {"the span's last byte", {5, kCleanSpan - 1}, kCleanWindows},
      {"every byte of the span", every, kCleanWindows},
      {"only the windows asked for", {3, 70, 130}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint16_t, kCleanSpan> starts{};
    const std::size_t count = list_picks(marked({}, c.picks), c.windows, starts);
    std::vector<std::size_t> expected;
    for (const std::size_t pick : c.picks) {
      if (pick < c.windows * kCleanWindow) expected.push_back(pick);
    }
    EXPECT_EQ(std::vector<std::size_t>(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(count)), expected);
  }
}

}  // namespace

}  // namespace tullog
