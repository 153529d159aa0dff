// Skipping the lines that do not hold a text: the lines read after skips
// are the lines read without them, less only lines that do not hold the
// text, wherever the file's pieces end; and the failures are read_line's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "file_test_support.h"
#include "text_services/sequential_file.h"

namespace {

using namespace std::string_literals;

using Lines = std::vector<std::string>;

constexpr std::size_t kWholeBuffer = std::numeric_limits<std::size_t>::max();

Lines read_all(Channel channel) {
  Lines lines;
  while (!at_end(channel)) lines.emplace_back(read_line(channel));
  return lines;
}

// Every line read, with a skip before each read.
Lines read_skipping(Channel channel, std::string_view needle) {
  Lines lines;
  for (;;) {
    skip_lines_without(channel, needle);
    if (at_end(channel)) return lines;
    lines.emplace_back(read_line(channel));
  }
}

// Whether `after_skips` is `all` less some lines that do not hold `needle`.
// Taking each line as early as it can be matched is safe: a line passed
// over for a later equal one could itself have been passed over.
::testing::AssertionResult less_only_lines_without(const Lines& all, const Lines& after_skips,
                                                   std::string_view needle) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (next < after_skips.size() && after_skips[next] == all[i]) {
      ++next;
    } else if (all[i].find(needle) != std::string::npos) {
      return ::testing::AssertionFailure() << "line " << i << " holds the text but was skipped";
    }
  }
  if (next < after_skips.size()) {
    return ::testing::AssertionFailure() << "line " << next << " after the skips was never read without them";
  }
  return ::testing::AssertionSuccess();
}

class SkipTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
  }

  // Compares the lines of `bytes` read with and without skips for
  // `needle`, in pieces of each size; gives the lines after skips of the
  // last.
  Lines expect_only_lines_without(const std::string& bytes, std::string_view needle,
                                  const std::vector<std::size_t>& pieces) {
    put_file("f.txt", bytes);
    Lines after_skips;
    for (const std::size_t piece : pieces) {
      SCOPED_TRACE("pieces of " + (piece == kWholeBuffer ? "the whole buffer"s : std::to_string(piece)));
      files_.limit_reads(piece);
      open_input("f.txt", 1);
      const Lines all = read_all(1);
      close_channel(1);
      open_input("f.txt", 1);
      after_skips = read_skipping(1, needle);
      EXPECT_TRUE(at_end(1));
      close_channel(1);
      EXPECT_TRUE(less_only_lines_without(all, after_skips, needle));
    }
    files_.limit_reads(kWholeBuffer);
    return after_skips;
  }

  FaultFileSystem files_;
};

const std::vector<std::size_t> kPieces{kWholeBuffer, 1, 2, 3, 5, 16, 17};

TEST_F(SkipTest, CraftedFiles) {
  const std::vector<std::string> files{
      "",
      "ab\r\n",
      "x\r\nab\r\ny\r\nab",
      "x\rab\ry\r",
      "x\r\r\nab\r\n\r\n",
      "x\nab\r\n",          // LF is text: the line holds the text
      "x\n\rab\r\ny\r\n",   // the CR after the LF is text as well
      "\nab\r\n",           // a lone LF at the start
      "x\r\n\nab\r\n",      // and after a line end
      "a\0b\r\nab\r\n"s,    // the NUL is dropped: "ab"
      "x\r\n\0\r\nab\r\n"s,
      "x\r\nab\r\n\x1A" "ab\r\n",
      "x\r\n\x1A",
      "\x1A" "ab\r\n",
      "x\r\x1A\n",
      "ab\r\nab\r\nab\r\n",
      "aab\r\nba\r\nb\r\na\r\nabab\r\n",
      "x\r\n\n\n\r\r\r\nab\n\r\n",
  };
  for (const std::string& bytes : files) {
    for (const std::string& needle : {"ab"s, "a"s, "b"s, "xy"s, "\r"s, "\n"s, "a\nb"s, "\0"s, ""s}) {
      SCOPED_TRACE(::testing::PrintToString(bytes) + " skipping for " + ::testing::PrintToString(needle));
      expect_only_lines_without(bytes, needle, kPieces);
    }
  }
}

TEST_F(SkipTest, PlainFileInOneBufferGivesTheLinesHoldingTheText) {
  // Lines ended by CR or CR LF, without NUL, end mark or lone LF: every line
  // without the text is skipped, except a last line without a line end.
  std::string bytes;
  Lines holding;
  for (int i = 0; i < 200; ++i) {
    const std::string line = i % 7 == 3 ? "call to ALPHA " + std::to_string(i) : "line " + std::to_string(i);
    bytes += line + (i % 5 == 0 ? "\r" : "\r\n");
    if (line.find("ALPHA") != std::string::npos) holding.push_back(line);
  }
  EXPECT_EQ(expect_only_lines_without(bytes, "ALPHA", {kWholeBuffer}), holding);
  EXPECT_EQ(expect_only_lines_without(bytes + "tail", "ALPHA", {kWholeBuffer}).back(), "tail");
}

TEST_F(SkipTest, GeneratedFiles) {
  static const std::vector<std::string> kPiecesOfText{"a", "b", "ab", "ba", " ", "xyz", "\r", "\n", "\r\n", "\r\n",
                                                      "\r\n", "\0"s, "\t", "\n\r"};
  std::mt19937 random(7);
  for (int file = 0; file < 300; ++file) {
    std::string bytes;
    const std::size_t pieces = random() % 120;
    for (std::size_t i = 0; i < pieces; ++i) bytes += kPiecesOfText[random() % kPiecesOfText.size()];
    if (random() % 4 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\x1A');
    for (const std::string& needle : {"ab"s, "a"s, "b a"s, "xyz"s}) {
      SCOPED_TRACE("file " + std::to_string(file) + " skipping for " + needle);
      expect_only_lines_without(bytes, needle, {kWholeBuffer, 1, 3, 8});
    }
  }
}

TEST_F(SkipTest, LinesAcrossManyBuffers) {
  // Lines of every length, so that the 64 KiB buffers end everywhere in
  // them; the text stands in a few of them.
  std::string bytes;
  for (std::size_t length = 0; bytes.size() < 300 * 1024; length = (length + 1) % 150) {
    bytes += std::string(length, 'x') + (length % 37 == 5 ? "ALPHA" : "") + "\r\n";
  }
  expect_only_lines_without(bytes, "ALPHA", {kWholeBuffer, 4093});
}

TEST_F(SkipTest, NeverSkipsALineTooLongToRead) {
  for (const std::size_t length : {32766, 32767, 40000}) {
    SCOPED_TRACE(length);
    put_file("f.txt", "x\r\n" + std::string(length, 'y') + "\r\nALPHA\r\n");
    open_input("f.txt", 1);
    const int error = error_of([] {
      skip_lines_without(1, "ALPHA");
      read_line(1);
      skip_lines_without(1, "ALPHA");
      read_line(1);
    });
    EXPECT_EQ(error, length > 32766 ? kIllegalFunctionCall : 0);
    close_channel(1);
  }
}

TEST_F(SkipTest, AtTheEndNothingHappens) {
  put_file("f.txt", "x\r\n\x1A" "ALPHA\r\n");
  open_input("f.txt", 1);
  skip_lines_without(1, "ALPHA");
  EXPECT_TRUE(at_end(1));
  skip_lines_without(1, "ALPHA");
  EXPECT_TRUE(at_end(1));
  EXPECT_EQ(error_of([] { read_line(1); }), kInputPastEndOfFile);
  close_channel(1);
}

TEST_F(SkipTest, FailsAsReadLineDoes) {
  EXPECT_EQ(error_of([] { skip_lines_without(1, "ALPHA"); }), kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { skip_lines_without(0, "ALPHA"); }), kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { skip_lines_without(256, "ALPHA"); }), kBadFileNameOrNumber);
  open_append("h.his", 3);
  EXPECT_EQ(error_of([] { skip_lines_without(3, "ALPHA"); }), kInputPastEndOfFile);
  close_channel(3);

  // A refill that fails during the skip raises what the read raised and
  // leaves the channel open. The first piece ends right after a line end,
  // so the skip goes on into the second.
  const std::string line = "line of the file\r\n";
  std::string bytes;
  while (bytes.size() < 3 * 50 * line.size()) bytes += line;
  put_file("f.txt", bytes);
  files_.limit_reads(50 * line.size());
  open_input("f.txt", 1);
  files_.fail(FaultFileSystem::Call::read, 2, EIO);
  EXPECT_EQ(error_of([] { skip_lines_without(1, "ALPHA"); }), kDeviceIoError);
  EXPECT_FALSE(at_end(1));
  close_channel(1);
}

}  // namespace
