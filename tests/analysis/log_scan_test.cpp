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
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

using namespace std::string_literals;

// read_picked_lines finds line ends many bytes at a time and hands over the
// lines the pick picks, and the next line when asked, where they stand: on
// files of short and long lines and every special byte, in pieces that end
// anywhere, every line it hands over must be what read_line gives for that
// line number, none it must hand over may be missing, and it must leave the
// channel at the line after the one where `take` stopped.
class ReadPickedLinesTest : public ScratchDirectoryTest {
 protected:
  // The file of `bytes` read by read_picked_lines with `pick` (of `set` and
  // `after`), in pieces of several sizes, against reading it line by line.
  void expect_as_read_line(const std::string& bytes, const LinePick& pick, const ByteSet& set, const ByteSet& after,
                           std::mt19937& random, const std::string& what);
};

TEST_F(ReadPickedLinesTest, GivesWhatReadLineGives) {
  std::mt19937 random(5);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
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
    ByteSet set;
    ByteSet after;
    for (std::size_t n = below(3); n > 0; --n) add_byte(set, "abcdefghA"[below(9)]);
    for (std::size_t n = below(4); n > 0; --n) add_byte(after, "abcdefgh\r\0"s[below(10)]);
    if (below(3) == 0) {
      for (int byte = 0; byte < 256; ++byte) add_byte(after, static_cast<char>(byte));
    }
    const LinePick pick = line_pick(below(kPickReach - 1), set, after);
    expect_as_read_line(bytes, pick, set, after, random, "file " + std::to_string(file));
  }
}

void ReadPickedLinesTest::expect_as_read_line(const std::string& bytes, const LinePick& pick, const ByteSet& set,
                                              const ByteSet& after, std::mt19937& random, const std::string& what) {
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  FaultFileSystem trickle;
  use_file_system(&trickle);
  put_file("mixed.txt", bytes);
  {
    for (const std::size_t pieces : {std::size_t{100000}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                     std::size_t{4097}}) {
      SCOPED_TRACE(what + ", pieces of " + std::to_string(pieces) + ", column " +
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

// Lines holding NULs are found with the others and handed over without
// them: NULs after every line end, after every byte, in runs of every
// length, and next to CRs, LFs and end marks, in log lines whose name
// column the pick tests.
struct NulPattern {
  std::string name;
  std::string (*lines)(std::mt19937& random);
};

std::string log_lines(std::mt19937& random, std::size_t count) {
  std::string lines;
  for (std::size_t line = 0; line < count; ++line) {
    const std::size_t length = random() % 4 == 0 ? 20 : 38 + random() % 30;
    for (std::size_t at = 0; at < length; ++at) lines += "abcdefgh \xC1\x8D"[random() % 11];
    lines += "\r\n";
  }
  return lines;
}

// `text` with `run` NULs after each byte for which `where` says so.
template <typename Where>
std::string with_nuls(const std::string& text, Where where) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    out += text[at];
    out.append(where(text, at), '\0');
  }
  return out;
}

bool line_end_at(const std::string& text, std::size_t at) { return text[at] == '\n' && at > 0 && text[at - 1] == '\r'; }

const std::vector<NulPattern> kNulPatterns = {
    {"a NUL after every line end",
     [](std::mt19937& random) {
       return with_nuls(log_lines(random, 300), [](const std::string& text, std::size_t at) { return line_end_at(text, at) ? 1 : 0; });
     }},
    {"a NUL after every byte",
     [](std::mt19937& random) {
       return with_nuls(log_lines(random, 200), [](const std::string&, std::size_t) { return 1; });
     }},
    {"a NUL after every byte but a CR before its LF",
     [](std::mt19937& random) {
       return with_nuls(log_lines(random, 200),
                        [](const std::string& text, std::size_t at) { return text[at] == '\r' ? 0 : 1; });
     }},
    {"runs of 1 to 4096 after line ends",
     [](std::mt19937& random) {
       std::size_t run = 0;
       return with_nuls(log_lines(random, 200), [&run](const std::string& text, std::size_t at) {
         if (!line_end_at(text, at)) return std::size_t{0};
         run = run >= 4096 ? 1 : run * 2 + 1;
         return run;
       });
     }},
    {"runs within lines, before and after CRs and LFs",
     [](std::mt19937& random) {
       std::string text = log_lines(random, 300);
       for (std::size_t at = 0; at < text.size(); at += 1 + random() % 90) {
         text.insert(at, random() % 5 == 0 ? 64 + random() % 200 : 1 + random() % 8, '\0');
       }
       return text;
     }},
    {"NULs among lone CRs, LFs and an end mark",
     [](std::mt19937& random) {
       std::string text = log_lines(random, 200);
       for (std::size_t at = 0; at < text.size(); at += 1 + random() % 50) {
         text.insert(at, std::string("\0\0\r\0\n\0\r\n\0\n\r\0"s).substr(random() % 6, 1 + random() % 6));
       }
       text.insert(text.size() - random() % 200, "\0\0\x1A\0more\r\n"s);
       return text;
     }},
};

TEST_F(ReadPickedLinesTest, DropsNulsFromTheLinesItFindsAsReadLineDoes) {
  std::mt19937 random(11);
  ByteSet set;
  ByteSet after;
  for (const char byte : {'a', 'c', '\xC1'}) add_byte(set, byte);
  for (const char byte : {'b', ' ', '\x8D', '\r'}) add_byte(after, byte);
  for (const NulPattern& pattern : kNulPatterns) {
    const std::string bytes = pattern.lines(random);
    for (const std::size_t column : {std::size_t{0}, std::size_t{39}, kPickReach - 2}) {
      expect_as_read_line(bytes, line_pick(column, set, after), set, after, random,
                          pattern.name + ", column " + std::to_string(column));
    }
  }
}

}  // namespace

}  // namespace tullog
