// The tally's lines picked from a file's buffer, many bytes at a time,
// against the same file read line by line.
#include "analysis/log_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/channel_lines.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/sequential_file.h"

namespace tullog {

namespace {

using namespace std::string_literals;

// read_picked_lines finds line ends many bytes at a time and hands over the
// lines the pick picks, and the next line when asked, where they stand: on
// files of short and long lines and every special byte, in pieces that end
// anywhere, every line it hands over must be what read_line gives for that
// line number, none it must hand over may be missing, and it must leave the
// channel at the line after the one where `take` stopped.
using ReadPickedLinesTest = ScratchDirectoryTest;

TEST_F(ReadPickedLinesTest, GivesWhatReadLineGives) {
  std::mt19937 random(5);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  FaultFileSystem trickle;
  use_file_system(&trickle);
  for (int file = 0; file < 60; ++file) {
    std::string bytes;
    while (bytes.size() < 9000) {
      // Mostly lines of plain text with CR LF; now and then a long line, or a
      // special byte anywhere.
      std::size_t length = below(10) == 0 ? below(5000) : below(90);
      for (; length > 0; --length) {
        bytes += below(300) == 0 ? "\0\n\r\x1A"s[below(file % 3 == 0 ? 4 : 3)] : "abcdefgh\xC1\x41"[below(10)];
      }
      bytes += below(12) == 0 ? "\r" : "\r\n";
    }
    put_file("mixed.txt", bytes);
    ByteSet set;
    ByteSet after;
    for (std::size_t n = below(3); n > 0; --n) add_byte(set, "abcdefghA"[below(9)]);
    for (std::size_t n = below(4); n > 0; --n) add_byte(after, "abcdefgh\r\0"s[below(10)]);
    if (below(3) == 0) {
      for (int byte = 0; byte < 256; ++byte) add_byte(after, static_cast<char>(byte));
    }
    const LinePick pick = line_pick(below(kPickReach - 1), set, after);
    for (const std::size_t pieces : {std::size_t{100000}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                     std::size_t{4097}}) {
      SCOPED_TRACE("file " + std::to_string(file) + ", pieces of " + std::to_string(pieces) + ", column " +
                   std::to_string(pick.column));
      trickle.limit_reads(pieces);
      open_input("mixed.txt", 1);
      const Lines expected = read_all(1);
      close_channel(1);
      open_input("mixed.txt", 1);
      EXPECT_EQ(read_all_at_once(1), expected);
      close_channel(1);
      // Picked lines, the next one now and then, stopped after a line: the
      // channel stands at the next one.
      const std::size_t stop = below(expected.size() + 1);
      open_input("mixed.txt", 1);
      std::vector<bool> handed(expected.size());
      std::vector<bool> must(expected.size());
      const NextLine first = below(2) == 0 ? NextLine::kFollowing : NextLine::kPicked;
      if (first == NextLine::kFollowing && !must.empty()) must[0] = true;
      std::uint64_t last = 0;
      bool stopped = false;
      read_picked_lines(input_view(1), pick, first, [&](std::string_view line, const auto& number_of) {
        const std::uint64_t number = number_of();
        EXPECT_GT(number, last);
        EXPECT_LE(number, expected.size());
        if (number <= last || number > expected.size()) return NextLine::kStop;
        // Within the lines, so a size_t even where that is 32 bits.
        const auto index = static_cast<std::size_t>(number - 1);
        EXPECT_EQ(std::string(line), expected[index]) << "line " << number;
        handed[index] = true;
        last = number;
        if (number >= stop) {
          stopped = true;
          return NextLine::kStop;
        }
        if (below(3) != 0) return NextLine::kPicked;
        if (number < expected.size()) must[index + 1] = true;
        return NextLine::kFollowing;
      });
      const std::size_t reached = stopped ? static_cast<std::size_t>(last) : expected.size();
      for (std::size_t line = 0; line < reached; ++line) {
        const std::string& text = expected[line];
        // The byte after a line given where it stands is its CR; the
        // lines read one by one are all handed over.
        const char next = text.size() > pick.column + 1 ? text[pick.column + 1] : '\r';
        if (text.size() > pick.column && has_byte(set, text[pick.column]) && has_byte(after, next)) must[line] = true;
        EXPECT_TRUE(handed[line] || !must[line]) << "line " << line + 1 << " not handed over";
      }
      const Lines rest = read_all(1);
      EXPECT_EQ(rest, Lines(expected.begin() + static_cast<std::ptrdiff_t>(reached), expected.end()));
      close_channel(1);
    }
  }
}

}  // namespace

}  // namespace tullog
