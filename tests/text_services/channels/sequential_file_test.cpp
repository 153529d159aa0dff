// Reading and appending on real files: the line-end rules, where appending
// starts, channel numbers and modes, names, and the failures real files show.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <random>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/channel_lines.h"
#include "support/fault_file_system.h"
#include "support/file_bytes.h"
#include "support/file_test_support.h"
#include "support/piece_file_system.h"
#include "support/test_platform.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

using namespace std::string_literals;

// ---- Reading: the line-end rules ----

struct LineCase {
  // Printed by SCOPED_TRACE with a failure. One loop runs all the cases, so this label is what
  // tells which of them went wrong.
  const char* what;
  // A std::string, so that it can hold NULs. A literal with a NUL in it needs the s suffix:
  // without it the text would end at the first NUL, and "A\0B\r\n" would be just "A".
  std::string bytes;
  // The texts without the bytes that end them. {} means that the file has no line at all, {""}
  // that it has one line with an empty text.
  Lines lines;
};

// A CR ends a line and takes an LF right after it along. A CR right after an LF is text: in
// "A\n\r\rB" the first CR stays and the second ends the line, which gives "A\n\r" and "B". NULs
// are dropped, yet they still part an LF from a CR and still begin a line, so NULs before an end
// mark give an empty text where the end mark alone gives none. Literals are split after \x1A
// because a hex escape would take in a following A, B or c.
const LineCase kLineCases[] = {
    {"empty file", "", {}},
    {"CR LF between, none at the end", "A\r\nB", {"A", "B"}},
    {"CR LF at the end", "A\r\nB\r\n", {"A", "B"}},
    {"CR alone at the end", "A\r\nB\r", {"A", "B"}},
    {"the byte after a lone CR begins the next line", "A\rB\r\n", {"A", "B"}},
    {"CR CR LF gives an empty line", "A\r\r\nB", {"A", "", "B"}},
    {"a lone LF stays in the text", "A\nB\r\n", {"A\nB"}},
    {"LF-only line ends make one line", "A\nB\nC\n", {"A\nB\nC\n"}},
    {"a CR right after LF stays in the text", "A\n\rB\r\n", {"A\n\rB"}},
    {"a CR right after several LFs stays", "A\n\n\rB\r", {"A\n\n\rB"}},
    {"only the first CR after LF is text", "A\n\r\rB", {"A\n\r", "B"}},
    {"text between LF and CR: the CR ends", "A\nx\rB", {"A\nx", "B"}},
    {"a NUL between LF and CR: the CR ends", "A\n\0\rB"s, {"A\n", "B"}},
    {"NUL is dropped", "A\0B\r\n"s, {"AB"}},
    {"NULs alone give an empty text", "\0\0"s, {""}},
    {"an end mark hides what follows", "A\r\n\x1A" "B\r\nC\r\n", {"A"}},
    {"an end mark in a line ends it", "A\x1A" "B\r\n", {"A"}},
    {"an end mark right after CR", "A\r\x1A" "B", {"A"}},
    {"a file that begins with an end mark is empty", "\x1A" "A\r\n", {}},
    {"CR LF LF: one more line of one LF", "A\r\n\n", {"A", "\n"}},
    {"CR LF alone: one empty line", "\r\n", {""}},
    {"LF alone", "\n", {"\n"}},
    {"other control bytes are text", "\t\x1B\x7F\xFF\r\n", {"\t\x1B\x7F\xFF"}},
    // Runs of NULs, as a file with holes or a padded log holds them, longer
    // than a scan window, a scan step and the channel's buffer.
    {"a NUL run across the buffer inside a line", "A" + std::string(70000, '\0') + "B\r\nC", {"AB", "C"}},
    {"a NUL run across windows at a line start", "A\r\n" + std::string(130, '\0') + "B\r\n", {"A", "B"}},
    {"a NUL run ending the last line", "A\r\nB" + std::string(4097, '\0'), {"A", "B"}},
    {"a NUL run between LF and CR: the CR ends", "A\n" + std::string(100, '\0') + "\rB", {"A\n", "B"}},
    {"a NUL run between CR and LF begins a line", "A\r" + std::string(65, '\0') + "\nB\r\n", {"A", "\nB"}},
    {"a NUL run before an end mark", "A\r\n" + std::string(5000, '\0') + "\x1A" "B\r\n", {"A", ""}},
    {"NULs alone across the buffer give one empty text", std::string(200000, '\0'), {""}},
    {"NUL runs between line ends give empty texts", "\r\n" + std::string(64, '\0') + "\r\n" + std::string(64, '\0'), {"", "", ""}},
};

// The rules must hold wherever the file's pieces happen to end: reads of one
// byte and of seven bytes put every byte at a piece boundary somewhere.
class LineEndTest : public ScratchDirectoryTest, public ::testing::WithParamInterface<std::size_t> {};

// Each case is read line by line and then through read_all_at_once, and both must give the same
// lines. The channel is closed in between: its number could not be opened again otherwise, and the
// second reading has to start at the first byte.
TEST_P(LineEndTest, ReadsEveryCase) {
  FaultFileSystem trickle;
  // Zero stands for no limit: the file system is then left as it is and no piece size is forced on
  // the reads.
  if (GetParam() != 0) {
    trickle.limit_reads(GetParam());
    use_file_system(&trickle);
  }
  for (const LineCase& line_case : kLineCases) {
    SCOPED_TRACE(line_case.what);
    put_file("case.txt", line_case.bytes);
    open_input("case.txt", 1);
    EXPECT_EQ(read_all(1), line_case.lines);
    EXPECT_TRUE(at_end(1)) << "asked twice";
    // Reading on must fail and not give one more empty text. For a file of NULs alone, whose one
    // line is empty, the text could not tell the two apart.
    EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kInputPastEndOfFile);
    close_channel(1);
    open_input("case.txt", 1);
    EXPECT_EQ(read_all_at_once(1), line_case.lines) << "read_lines";
    EXPECT_TRUE(at_end(1));
    close_channel(1);
  }
}

// GoogleTest wants these names unique and made of letters, digits and underscores. The sizes 0, 1
// and 7 give WholeFile, Reads1 and Reads7.
std::string piece_size_name(const ::testing::TestParamInfo<std::size_t>& piece) {
  return piece.param == 0 ? "WholeFile"s : "Reads" + std::to_string(piece.param);
}

// A TEST_P runs for the values listed here. A further piece size needs no more than its number:
// the test hands it to limit_reads, and piece_size_name makes its name.
INSTANTIATE_TEST_SUITE_P(PieceSizes, LineEndTest,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7}),
                         piece_size_name);

using ReadTest = ScratchDirectoryTest;

// Text with no CR, LF, NUL or end mark (the special bytes) is passed over
// many bytes at a time: each special byte must be found at every place in a
// long run.
TEST_F(ReadTest, SpecialBytesAnywhereInALongRun) {
  // The run has 24 letters, so `at` takes 25 values: at 0 the special byte stands before the first
  // letter, at 24 after the last. The loop therefore goes up to the size itself and not one short
  // of it.
  const std::string run = "abcdefghijklmnopqrstuvwx";
  for (std::size_t at = 0; at <= run.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string head = run.substr(0, at);
    const std::string tail = run.substr(at);
    // With at = 3 the file is "abc", the special byte, "defghijklmnopqrstuvwx" and CR LF. A NUL
    // leaves one line of 24 letters, an LF one line of 25 bytes, a CR gives two lines, and an end
    // mark leaves "abc" alone.
    const struct {
      char special;
      Lines lines;
    } cases[] = {
        {'\0', {head + tail}},
        {'\n', {head + "\n" + tail}},
        {'\r', {head, tail}},
        {'\x1A', {head}},
    };
    for (const auto& special_case : cases) {
      SCOPED_TRACE(static_cast<int>(special_case.special));
      // The special byte is added as a char, so a NUL goes into the file like any other byte.
      // Added as a C string it would be empty, and the NUL case would test nothing.
      put_file("run.txt", head + special_case.special + tail + "\r\n");
      open_input("run.txt", 1);
      Lines lines = read_all(1);
      Lines expected = special_case.lines;
      // A CR ending the run leaves an empty line before the final CR LF; an
      // LF ending it makes that CR LF text; an end mark at the very start
      // leaves no line at all.
      if (special_case.special == '\r' && tail.empty()) expected = {head, ""};
      // The file then ends in LF CR LF. The CR follows an LF and is text, so nothing ends the line
      // before the file does, and all three bytes belong to it.
      if (special_case.special == '\n' && tail.empty()) expected = {head + "\n\r\n"};
      if (special_case.special == '\x1A' && head.empty()) expected = {};
      EXPECT_EQ(lines, expected);
      close_channel(1);
    }
  }
}

// The NULs of a hole are passed without being read where the file system
// tells where data follows: the lines are still those of the rules, wherever
// a hole starts or ends, and the bytes after it are read from where they
// stand.
TEST_F(ReadTest, HolesReadAsTheirNuls) {
  // Longer than what is read ahead, so that each is worth passing.
  constexpr std::uintmax_t kHole = 3 * 1024 * 1024;
  // A piece is some bytes and the length of the hole that follows them. In the second case "A\r\n"
  // and its hole make 3 + (kHole - 3) bytes, so "B" stands at exactly 3 MiB and "C" at 6 MiB. In
  // the last case "D" stands at kHole + 17 and "E" at 2 * kHole + 17, away from any such round
  // place.
  const struct {
    const char* what;
    std::vector<FilePiece> pieces;
    Lines lines;
  } cases[] = {
      {"between lines", {{"A\r\n", kHole}, {"B\r\nC"}}, {"A", "B", "C"}},
      {"data right where a block starts", {{"A\r\n", kHole - 3}, {"B\r\n", kHole - 3}, {"C"}}, {"A", "B", "C"}},
      {"at the end", {{"A", kHole}}, {"A"}},
      {"the whole file", {{"", 2 * kHole}}, {""}},
      {"inside a line, twice", {{"A\r\n", kHole}, {"B", kHole + 5}, {"C\r\n"}}, {"A", "BC"}},
      {"between LF and CR: the CR ends", {{"x\n", kHole}, {"\rB"}}, {"x\n", "B"}},
      {"between CR and LF: a new line", {{"A\r", kHole}, {"\nB"}}, {"A", "\nB"}},
      {"before an end mark", {{"A\r\n", kHole}, {"\x1A" "B\r\n"}}, {"A", ""}},
      {"data at an odd place between holes", {{"", kHole + 17}, {"D\r\n", kHole - 3}, {"E"}}, {"D", "E"}},
  };
  for (const auto& hole_case : cases) {
    SCOPED_TRACE(hole_case.what);
    write_with_holes("holes.txt", hole_case.pieces);
    open_input("holes.txt", 1);
    EXPECT_EQ(read_all(1), hole_case.lines);
    close_channel(1);
    open_input("holes.txt", 1);
    EXPECT_EQ(read_all_at_once(1), hole_case.lines) << "read_picked_lines";
    close_channel(1);
  }
}

// A line too long to read is numbered as read_line counts lines, however
// the lines before it were passed: many at a time, through runs of NULs and
// holes, with LF-only or lone-CR line ends, across buffers.
TEST_F(ReadTest, ALineTooLongIsNumberedByTheLinesBeforeIt) {
  constexpr std::uintmax_t kHole = 3 * 1024 * 1024;
  // One byte over the limit. The line "after" must not be reached: a reader that passed over the
  // long line would go on to it instead of failing.
  const std::string too_long = std::string(kLongestLine + 1, 'x') + "\r\nafter\r\n";
  std::string many;  // 3000 lines: several buffers of lines taken whole
  // The lines are 38 to 41 bytes long, as the number in them grows, and come to about 120,000
  // bytes. Their ends thus do not fall at one fixed step.
  for (int line = 1; line <= 3000; ++line) many += "call " + std::to_string(line) + std::string(30, '.') + "\r\n";
  const struct {
    const char* what;
    std::vector<FilePiece> pieces;
    std::uint64_t line;
  } cases[] = {
      {"first", {{too_long}}, 1},
      {"after lines taken whole", {{many + too_long}}, 3001},
      {"after a NUL run longer than the buffer", {{"A\r\n" + std::string(70000, '\0') + "B\r\n" + too_long}}, 3},
      {"after NULs that begin each line", {{many + std::string(200, '\0') + "B\r\n" + std::string(9, '\0') + too_long}}, 3002},
      {"after a passed hole", {{"A\r\nB\r\n", kHole}, {"C\r\n" + too_long}}, 4},
      {"after a hole inside a line", {{many + "A", kHole}, {"B\r\n" + too_long}}, 3002},
      {"after LF-only line ends", {{"a\nb\nc\r\nd\n\re\r" + too_long}}, 3},
      {"after CR CR LF", {{"a\r\r\nb\r\n" + too_long}}, 4},
  };
  struct Reader {
    const char* what;
    void (*read)();
  };
  // The endless loop is left by the exception alone. If the long line were let through, read_line
  // would fail at the end of the file with another error number, which the check below catches;
  // read_all_at_once would return and meet ADD_FAILURE.
  const Reader readers[] = {
      {"line by line", [] { for (;;) read_line(1); }},
      {"many at a time", [] { read_all_at_once(1); }},
  };
  for (const auto& line_case : cases) {
    write_with_holes("long.txt", line_case.pieces);
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(line_case.what) + ", " + reader.what);
      open_input("long.txt", 1);
      // Stays 0 when the error carries no context. No case expects 0, so an error that does not
      // tell its line fails the check.
      std::uint64_t line = 0;
      try {
        reader.read();
        ADD_FAILURE() << "no failure";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
        if (error.context) line = error.context->line;
      }
      EXPECT_EQ(line, line_case.line);
      // Frees number 1 for the next reader. Closing is harmless even if the failed read has closed
      // the channel already.
      close_channel(1);
    }
  }
}

TEST_F(ReadTest, AFailedLookForDataIsAReadFailure) {
  // Where the file system cannot say where data follows, the place to read
  // from is not known: the line fails as a refused read does.
  write_with_holes("holes.txt", {{"A\r\n", 1024 * 1024}, {"B\r\n"}});
  FaultFileSystem files;
  use_file_system(&files);
  // Set before the open, yet neither the open nor the line ahead of the hole may suffer from it:
  // "A" is still given, and the failure comes with the line that has to get past the hole.
  files.fail(FaultFileSystem::Call::seek, 1, EIO);
  open_input("holes.txt", 1);
  EXPECT_EQ(read_line(1), "A");
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kDeviceIoError);
  // The channel is closed while the file system it was opened with is still in use. That one is a
  // local, so it is taken out of use before it goes out of scope.
  close_channel(1);
  use_file_system(nullptr);
}

// After "A" a single LF is left, which is a line of its own. If at_end took the byte it looks at,
// that line would be lost and the file would seem to end after "A".
TEST_F(ReadTest, AtEndNeverConsumes) {
  put_file("f.txt", "A\r\n\n");
  open_input("f.txt", 1);
  EXPECT_FALSE(at_end(1));
  EXPECT_FALSE(at_end(1));
  EXPECT_EQ(read_line(1), "A");
  EXPECT_FALSE(at_end(1));
  EXPECT_FALSE(at_end(1));
  EXPECT_EQ(read_line(1), "\n");
  EXPECT_TRUE(at_end(1));
  EXPECT_TRUE(at_end(1));
}

TEST_F(ReadTest, ReadsWithoutAskingAtEnd) {
  put_file("f.txt", "one\r\ntwo");
  open_input("f.txt", 1);
  EXPECT_EQ(read_line(1), "one");
  EXPECT_EQ(read_line(1), "two");
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kInputPastEndOfFile);
}

// An empty file has no line, not one empty line, so the first read fails just as a read after the
// last line does.
TEST_F(ReadTest, EmptyFileFailsAtOnce) {
  put_file("empty.txt", "");
  open_input("empty.txt", 1);
  EXPECT_TRUE(at_end(1));
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kInputPastEndOfFile);
}

TEST_F(ReadTest, LongLinesUpToTheTextLimit) {
  const std::string line300(300, 'x');
  const std::string longest(32766, 'y');
  // The longest line straddles the boundary of the first 64 KiB read.
  const std::string filler(32000, 'f');
  // The first three lines take 302 + 32002 + 32002 = 64306 bytes with their CR LF. The longest
  // line therefore runs from 64306 to 97072, with offset 65536 inside it, and has to be put
  // together from both sides of that boundary.
  put_file("long.txt", line300 + "\r\n" + filler + "\r\n" + filler + "\r\n" + longest + "\r\nend");
  open_input("long.txt", 1);
  EXPECT_EQ(read_line(1), line300);
  EXPECT_EQ(read_line(1), filler);
  EXPECT_EQ(read_line(1), filler);
  EXPECT_EQ(read_line(1), longest);
  EXPECT_EQ(read_line(1), "end");
}

// One byte more than the longest line that LongLinesUpToTheTextLimit reads. The CR LF does not
// count: there, 32766 bytes and their CR LF are accepted.
TEST_F(ReadTest, LineOfTheTextLimitFails) {
  put_file("long.txt", std::string(32767, 'z') + "\r\n");
  open_input("long.txt", 1);
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kIllegalFunctionCall);
}

// The line holds 32776 bytes in the file but 32766 in its text. The limit must be measured after
// the NULs are dropped, or this line would be refused.
TEST_F(ReadTest, DroppedNulsDoNotCountTowardTheLimit) {
  put_file("long.txt", std::string(32766, 'z') + std::string(10, '\0') + "\r\n");
  open_input("long.txt", 1);
  EXPECT_EQ(read_line(1).size(), 32766u);
}

// An open that is refused leaves the channel as it was, so the number has to be closed before it
// can be used again. The new open keeps nothing of the old place: "first" is read once more.
TEST_F(ReadTest, ReopenedChannelReadsFromTheStart) {
  put_file("f.txt", "first\r\nsecond\r\n");
  open_input("f.txt", 2);
  EXPECT_EQ(read_line(2), "first");
  EXPECT_EQ(error_of([] { open_input("f.txt", 2); }), ErrorNumber::kFileAlreadyOpen);
  close_channel(2);
  open_input("f.txt", 2);
  EXPECT_EQ(read_line(2), "first");
  EXPECT_EQ(read_line(2), "second");
}

// A closed input's buffer serves the next one opened: nothing of the bytes
// it held may show in a shorter file read after it, whose last line ends
// where the old bytes go on.
TEST_F(ReadTest, AShortFileReadAfterALongOneShowsNoneOfItsBytes) {
  // Each line is 17 bytes, 15 letters and CR LF. The loop stops at the first size of at least
  // 196608, which is 11566 lines or 196622 bytes, so dividing the size by 17 gives the exact count
  // of lines expected below.
  std::string lines;
  while (lines.size() < 3 * 64 * 1024) lines += "yyyyyyyyyyyyyyy\r\n";
  put_file("long.txt", lines);
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"last line without a line end", "a\r\nb", {"a", "b"}},
      {"a CR the last byte", "a\r", {"a"}},
      {"one byte", "x", {"x"}},
      {"NULs at the end", "ab\r\ncd\0\0"s, {"ab", "cd"}},
  };
  for (const auto& one : cases) {
    for (const bool at_once : {false, true}) {
      SCOPED_TRACE(std::string(one.what) + (at_once ? ", many lines at a time" : ", line by line"));
      // Read to its end again in each round, so that the short file always follows the long one.
      // Channel 3 is closed before channel 4 is opened; otherwise its buffer could not be handed
      // on.
      open_input("long.txt", 3);
      EXPECT_EQ(read_all(3).size(), lines.size() / 17);
      close_channel(3);
      put_file("short.txt", one.bytes);
      open_input("short.txt", 4);
      EXPECT_EQ(at_once ? read_all_at_once(4) : read_all(4), one.lines);
      close_channel(4);
    }
  }
}

// The file a.txt is open twice, and each channel keeps its own place: reading it on channel 1 does
// not use up the line for channel 7. The channels are read in another order than they were opened,
// and 255 is the highest number allowed.
TEST_F(ReadTest, ManyChannelsAtOnce) {
  put_file("a.txt", "a\r\n");
  put_file("b.txt", "b\r\n");
  open_input("a.txt", 1);
  open_input("b.txt", 255);
  open_input("a.txt", 7);
  EXPECT_EQ(read_line(255), "b");
  EXPECT_EQ(read_line(1), "a");
  EXPECT_EQ(read_line(7), "a");
}

// ---- Appending ----

using AppendTest = ScratchDirectoryTest;

// ---- Reading a whole file ----

TEST_F(ReadTest, AWholeFileReadGivesEveryByteAsItStands) {
  const std::string bytes = "A\r\n\x1A" "B\0\0C\rD\n" + std::string(3 * 1024 * 1024, 'x') + "\x1A";
  put_file("whole.txt", bytes);
  PieceFileSystem files;
  use_file_system(&files);
  // However the reads are cut up, the pieces joined must be the file. The end marks after the
  // first CR LF and at the very end are plain bytes here, where a channel opened for input would
  // stop at the first.
  for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 7, 4096}}) {
    files.use_pieces(pieces);
    std::string read;
    // The function returns true to be given the next piece and false to stop.
    read_whole_file("whole.txt", [&](std::string_view piece) {
      read += piece;
      return true;
    });
    EXPECT_EQ(read, bytes) << pieces.size();
  }
  // Asked to stop, it reads no more.
  files.use_pieces({3});
  // With pieces of three bytes the first is "A\r\n". A second call after the false would make the
  // text longer, so the comparison also shows that there was none.
  std::string first;
  read_whole_file("whole.txt", [&](std::string_view piece) {
    first += piece;
    return false;
  });
  EXPECT_EQ(first, "A\r\n");
  use_file_system(nullptr);
  // No channel is left open: the number is free.
  open_input("whole.txt", 1);
  close_channel(1);
}

TEST_F(ReadTest, AWholeFileReadFailsAsAnInputDoes) {
  const auto take_all = [](std::string_view) { return true; };
  EXPECT_EQ(error_of([&] { read_whole_file("missing.txt", take_all); }), ErrorNumber::kFileNotFound);
  put_file("whole.txt", "A\r\n");
  FaultFileSystem files;
  use_file_system(&files);
  // This failure hits the reading and not the opening, so it shows that an error in the middle of
  // the work reaches the caller too, with the number a channel would give.
  files.fail(FaultFileSystem::Call::read, 1, EIO);
  EXPECT_EQ(error_of([&] { read_whole_file("whole.txt", take_all); }), ErrorNumber::kDeviceIoError);
  use_file_system(nullptr);
}

TEST_F(AppendTest, WritesEachLineWithCrLf) {
  open_append("new.his", 3);
  write_line(3, "X");
  write_line(3, "");
  write_line(3, std::string(1000, 'w'));
  close_channel(3);
  EXPECT_EQ(read_file("new.his"), "X\r\n\r\n" + std::string(1000, 'w') + "\r\n");
}

// On a host that ignores letter case the second check would find the same file, so the test is
// skipped there. The file is created by the open itself and is there, empty, though no line was
// written.
TEST_F(AppendTest, CreatesAMissingFileWithTheNameAsGiven) {
  if (!test_platform::kNamesHaveLetterCase) GTEST_SKIP() << "names have no letter case on this host";
  open_append("tulma.his", 3);
  EXPECT_TRUE(std::filesystem::exists("tulma.his"));
  EXPECT_FALSE(std::filesystem::exists("TULMA.HIS"));
  close_channel(3);
  EXPECT_EQ(read_file("tulma.his"), "");
}

// This holds for a short text, which waits in memory until the close. A long one goes out earlier:
// the disk-full test at the end meets its error within write_line for a line of 600 bytes.
TEST_F(AppendTest, NothingReachesTheFileBeforeClose) {
  open_append("h.his", 3);
  write_line(3, "waiting");
  EXPECT_EQ(read_file("h.his"), "");
  close_channel(3);
  EXPECT_EQ(read_file("h.his"), "waiting\r\n");
}

TEST_F(AppendTest, NeverWritesAnEndMark) {
  open_append("h.his", 3);
  for (int i = 0; i < 100; ++i) write_line(3, "line " + std::to_string(i));
  close_channel(3);
  open_append("h.his", 3);
  write_line(3, "more");
  close_channel(3);
  const std::string bytes = read_file("h.his");
  EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("line 99\r\nmore\r\n"));
}

// One history before and after. `before` and `after` are the bytes of the whole file, and empty
// `lines` mean that the channel is opened and closed with nothing written.
struct AppendCase {
  const char* what;
  std::string before;
  Lines lines;
  std::string after;
};

// What a history holding `before` holds once the lines are appended to it.
std::string after_appending(const AppendCase& append_case) {
  // Written anew for each case, so that none starts from what the case before it left.
  put_file("h.his", append_case.before);
  open_append("h.his", 3);
  for (const std::string& line : append_case.lines) write_line(3, line);
  // The close must come before the file is read back, as the lines may still be waiting until
  // then.
  close_channel(3);
  return read_file("h.his");
}

// `mark` must be less than `size`. The filler is letters only, so the byte before the mark is no
// line end, and a line appended at the mark gets a CR LF ahead of it.
std::string bytes_with_mark_at(std::size_t size, std::size_t mark) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
  bytes[mark] = '\x1A';
  return bytes;
}

// The end mark is looked for in the last 128 bytes. In 300 bytes a mark at 172 is the first of
// those 128 and counts; at 171 it is just outside, and the lines go after the last byte. In
// "abc\x1A" "defghi" the new text "abc\r\nab\r\n" is 9 bytes against 10 old ones, so one old byte
// would stay behind if the file were not cut. With nothing written it must not be cut at all.
const AppendCase kAppendCases[] = {
    {"an empty file", "", {"ab"}, "ab\r\n"},
    {"no end mark: after the last byte", "old\r\n", {"ab"}, "old\r\nab\r\n"},
    {"the end mark after the last line is overwritten", "old\r\n\x1A", {"ab", "cd"},
     "old\r\nab\r\ncd\r\n"},
    // Before the end mark the line "abc" has no line end: the new lines
    // start on a line of their own.
    {"old bytes after the end mark are cut off", "abc\x1A" "defghi", {"ab"}, "abc\r\nab\r\n"},
    {"a longer text passes the old end", "abc\x1A" "defghi", {"0123456789"},
     "abc\r\n0123456789\r\n"},
    {"nothing written: the file stays as it was", "abc\x1A" "defghi", {}, "abc\x1A" "defghi"},
    {"the first of two end marks", "ab\x1A" "c\x1A" "d", {"x"}, "ab\r\nx\r\n"},
    {"an end mark 128 bytes before the end is found", bytes_with_mark_at(300, 172), {"x"},
     bytes_with_mark_at(300, 172).substr(0, 172) + "\r\nx\r\n"},
    {"an end mark 129 bytes before the end stays", bytes_with_mark_at(300, 171), {"x"},
     bytes_with_mark_at(300, 171) + "\r\nx\r\n"},
    {"an end mark early in a long file stays", bytes_with_mark_at(1000, 500), {"x"},
     bytes_with_mark_at(1000, 500) + "\r\nx\r\n"},
};

TEST_F(AppendTest, StartsAtTheEndMarkInTheLastBytes) {
  for (const AppendCase& append_case : kAppendCases) {
    SCOPED_TRACE(append_case.what);
    EXPECT_EQ(after_appending(append_case), append_case.after);
  }
}

// 300 bytes with an end mark where the last 128 begin, and `before` in the
// two bytes ahead of it, which lie outside those 128.
std::string mark_after_look_back(std::string_view before) {
  std::string bytes = bytes_with_mark_at(300, 172);
  // `before` must be two bytes long. Another length would shift the mark away from offset 172,
  // where the expected values cut the text.
  bytes.replace(170, 2, before);
  return bytes;
}

// A history whose end (or end mark) does not follow a line end, as a killed
// run or another program leaves it: the new lines start on a line of their
// own, and the file stays CR LF text.
const AppendCase kFreshLineCases[] = {
    {"a torn line", "old\r\nto", {"x"}, "old\r\nto\r\nx\r\n"},
    {"a line end torn after its CR gets its LF", "old\r\nto\r", {"x"}, "old\r\nto\r\nx\r\n"},
    {"an LF alone ends no line", "old\n", {"x"}, "old\n\r\nx\r\n"},
    {"one byte", "o", {"x"}, "o\r\nx\r\n"},
    {"a CR alone", "\r", {"x"}, "\r\nx\r\n"},
    {"an end mark first: nothing stands before it", "\x1A" "old", {"x"}, "x\r\n"},
    {"a torn line before an end mark", "old\r\nto\x1A" "stale", {"x", "y"}, "old\r\nto\r\nx\r\ny\r\n"},
    {"a CR before an end mark", "old\r\x1A" "stale", {"x"}, "old\r\nx\r\n"},
    {"a line end just before the last 128 bytes", mark_after_look_back("\r\n"), {"x"},
     mark_after_look_back("\r\n").substr(0, 172) + "x\r\n"},
    {"a torn line just before the last 128 bytes", mark_after_look_back("q?"), {"x"},
     mark_after_look_back("q?").substr(0, 172) + "\r\nx\r\n"},
    {"a CR just before the last 128 bytes", mark_after_look_back("q\r"), {"x"},
     mark_after_look_back("q\r").substr(0, 172) + "\nx\r\n"},
    {"nothing written: a torn line stays as it was", "old\r\nto", {}, "old\r\nto"},
    {"a long first line after a torn one", "to", {std::string(600, 'n')}, "to\r\n" + std::string(600, 'n') + "\r\n"},
};

// What is added depends on the bytes before the place where writing starts: nothing after CR LF or
// at the start of the file, an LF after a lone CR, and CR LF otherwise. With "q\r" at offsets 170
// and 171 the mark is at 172, so the CR lies outside the last 128 bytes and still has to be seen:
// the 172 bytes are kept, then come "\n" and "x\r\n".
TEST_F(AppendTest, NewLinesStartOnALineOfTheirOwn) {
  for (const AppendCase& append_case : kFreshLineCases) {
    SCOPED_TRACE(append_case.what);
    EXPECT_EQ(after_appending(append_case), append_case.after);
  }
}

TEST_F(AppendTest, AHistoryThatEndsItsLinesGetsNothingBeforeTheNewOnes) {
  put_file("h.his", "");
  // Three separate opens: the first finds an empty file, which has no line to finish, and the
  // others find a CR LF at the end. None of them may add an empty line.
  for (const char* line : {"first", "second", "third"}) {
    open_append("h.his", 3);
    write_line(3, line);
    close_channel(3);
  }
  EXPECT_EQ(read_file("h.his"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(AppendTest, AReaderStopsAtAnEarlyEndMarkThatStays) {
  // The mark is 201 bytes before the end, outside the last 128, so "new" goes after the last byte.
  // A reader stops at the mark and gets "kept" alone; the appended line is in the file but hidden
  // from it.
  put_file("h.his", "kept\r\n\x1A" + std::string(200, 'o'));
  open_append("h.his", 3);
  write_line(3, "new");
  close_channel(3);
  open_input("h.his", 1);
  EXPECT_EQ(read_all(1), Lines{"kept"});
}

// The old file has 106 bytes and the new one 713. Writing starts at offset 5, on the mark, and
// what follows must go on from where the last write stopped, past the old end, and not start at
// the mark again.
TEST_F(AppendTest, WritesOverTheEndMarkAcrossBufferFills) {
  put_file("h.his", "old\r\n\x1A" + std::string(100, 's'));
  open_append("h.his", 3);
  const std::string line(700, 'n');
  write_line(3, line);
  write_line(3, "tail");
  close_channel(3);
  EXPECT_EQ(read_file("h.his"), "old\r\n" + line + "\r\ntail\r\n");
}

// ---- Channel numbers and modes ----

using ChannelTest = ScratchDirectoryTest;

TEST_F(ChannelTest, RefusesNumbersOutOfRange) {
  put_file("f.txt", "x\r\n");
  // Valid numbers are 1 to 255, so 0 and 256 are the nearest wrong ones on either side. The number
  // is checked before the file is touched: open_append would otherwise have created g.his, which
  // the last check rules out. Closing is the one call that accepts such a number and does nothing.
  for (const Channel channel : {0, 256, -1, 1000}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(error_of([&] { open_input("f.txt", channel); }), ErrorNumber::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { open_append("g.his", channel); }), ErrorNumber::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { read_line(channel); }), ErrorNumber::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { at_end(channel); }), ErrorNumber::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { write_line(channel, "x"); }), ErrorNumber::kBadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { close_channel(channel); }), kNoError);
  }
  EXPECT_FALSE(std::filesystem::exists("g.his"));
}

TEST_F(ChannelTest, RefusesAnEmptyName) {
  EXPECT_EQ(error_of([] { open_input("", 1); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { open_append("", 1); }), ErrorNumber::kBadFileNameOrNumber);
}

// A number in range with nothing open on it gives the same error as one out of range, and closing
// it does nothing.
TEST_F(ChannelTest, ChannelsNotOpen) {
  EXPECT_EQ(error_of([] { read_line(5); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { at_end(5); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { write_line(5, "x"); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { close_channel(5); }), kNoError);
  EXPECT_EQ(error_of([] { close_all_channels(); }), kNoError);
}

TEST_F(ChannelTest, ClosingTwiceIsHarmless) {
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 2);
  close_channel(2);
  close_channel(2);
  EXPECT_EQ(error_of([] { read_line(2); }), ErrorNumber::kBadFileNameOrNumber);
}

TEST_F(ChannelTest, WrongModes) {
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 1);
  open_append("h.his", 3);
  EXPECT_EQ(error_of([] { write_line(1, "x"); }), ErrorNumber::kBadFileMode);
  // The two wrong uses of an append channel differ: reading a line fails as if the input were at
  // its end, while at_end reports the wrong mode.
  EXPECT_EQ(error_of([] { read_line(3); }), ErrorNumber::kInputPastEndOfFile);
  EXPECT_EQ(error_of([] { at_end(3); }), ErrorNumber::kBadFileMode);
  // Neither channel was harmed.
  EXPECT_EQ(read_line(1), "x");
  write_line(3, "y");
  close_all_channels();
  EXPECT_EQ(read_file("h.his"), "y\r\n");
}

// The number is checked before the file is opened, whichever mode holds it and whichever is asked
// for. Hence other.his is not created by the refused append.
TEST_F(ChannelTest, AnOpenNumberCannotBeOpenedAgain) {
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 1);
  open_append("h.his", 3);
  EXPECT_EQ(error_of([] { open_input("f.txt", 1); }), ErrorNumber::kFileAlreadyOpen);
  EXPECT_EQ(error_of([] { open_append("other.his", 1); }), ErrorNumber::kFileAlreadyOpen);
  EXPECT_EQ(error_of([] { open_input("f.txt", 3); }), ErrorNumber::kFileAlreadyOpen);
  EXPECT_FALSE(std::filesystem::exists("other.his"));
}

// The check goes by the file a name finds and not by its spelling: H.HIS and ./h.his both lead to
// h.his. An input on the file is enough to refuse the append, but not the other way round.
TEST_F(ChannelTest, AppendRefusesAFileOpenOnAnotherChannel) {
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 1);
  EXPECT_EQ(error_of([] { open_append("f.txt", 2); }), ErrorNumber::kFileAlreadyOpen);
  open_append("h.his", 3);
  EXPECT_EQ(error_of([] { open_append("H.HIS", 4); }), ErrorNumber::kFileAlreadyOpen);
  EXPECT_EQ(error_of([] { open_append("./h.his", 4); }), ErrorNumber::kFileAlreadyOpen);
  // Reading a file open for appending is allowed.
  open_input("h.his", 5);
  // The file was just created by open_append and is still empty, so its reader is at the end from
  // the start.
  EXPECT_TRUE(at_end(5));
}

// The lines still waiting on both channels must be written by the close, and both numbers must
// count as not open afterwards. The numbers lie far apart to show that the whole range is gone
// through.
TEST_F(ChannelTest, CloseAllClosesEveryChannel) {
  open_append("a.his", 1);
  open_append("b.his", 200);
  write_line(1, "a");
  write_line(200, "b");
  close_all_channels();
  EXPECT_EQ(read_file("a.his"), "a\r\n");
  EXPECT_EQ(read_file("b.his"), "b\r\n");
  EXPECT_EQ(error_of([] { write_line(1, "x"); }), ErrorNumber::kBadFileNameOrNumber);
}

// A failed open must not leave the number half taken: reading says that it is not open, and the
// next open with it works.
TEST_F(ChannelTest, AFailedOpenLeavesTheNumberFree) {
  EXPECT_EQ(error_of([] { open_input("missing.txt", 1); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kBadFileNameOrNumber);
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 1);
  EXPECT_EQ(read_line(1), "x");
}

// ---- Names ----

using NameTest = ScratchDirectoryTest;

struct NameCase {
  std::string name;
  ErrorNumber error;
};

TEST_F(NameTest, RefusedNames) {
  // A device name counts in any letter case and with anything after its colon, and a single drive
  // letter is treated the same; "ab:c" is merely a bad name. A component may hold one dot and may
  // not begin with one, apart from "." and "..". In "/a/../../x" the first ".." leads back to the
  // root and the second would climb above it.
  const NameCase cases[] = {
      {"COM1:", ErrorNumber::kDeviceUnavailable},
      {"lpt2:anything", ErrorNumber::kDeviceUnavailable},
      {"Kybd:", ErrorNumber::kDeviceUnavailable},
      {"C:tulma.log", ErrorNumber::kDeviceUnavailable},
      {"c:\\data\\tulma.log", ErrorNumber::kDeviceUnavailable},
      {"a+b", ErrorNumber::kBadFileName},
      {"a,b", ErrorNumber::kBadFileName},
      {"a;b", ErrorNumber::kBadFileName},
      {"a<b", ErrorNumber::kBadFileName},
      {"a=b", ErrorNumber::kBadFileName},
      {"a>b", ErrorNumber::kBadFileName},
      {"a[b", ErrorNumber::kBadFileName},
      {"a]b", ErrorNumber::kBadFileName},
      {"a|b", ErrorNumber::kBadFileName},
      {"a\"b", ErrorNumber::kBadFileName},
      {"ab:c", ErrorNumber::kBadFileName},
      {"a\x01" "b", ErrorNumber::kBadFileName},
      {"a\tb", ErrorNumber::kBadFileName},
      {"tul*.log", ErrorNumber::kBadFileName},
      {"tulma.?og", ErrorNumber::kBadFileName},
      {"sub/a+b/x", ErrorNumber::kBadFileName},
      {"tulma.log.old", ErrorNumber::kBadFileName},
      {"a..b", ErrorNumber::kBadFileName},
      {".hidden", ErrorNumber::kBadFileName},
      {"...", ErrorNumber::kBadFileName},
      {"sub/.cache/x", ErrorNumber::kBadFileName},
      {"/../x", ErrorNumber::kBadFileName},
      {"/a/../../x", ErrorNumber::kBadFileName},
      {std::string(5000, 'n'), ErrorNumber::kBadFileName},
  };
  for (const NameCase& name_case : cases) {
    // Shortened because one of the names is 5000 bytes long.
    SCOPED_TRACE(name_case.name.substr(0, 40));
    EXPECT_EQ(error_of([&] { open_input(name_case.name, 1); }), name_case.error);
    EXPECT_EQ(error_of([&] { open_append(name_case.name, 1); }), name_case.error);
  }
  // open_append creates missing files, so a name let through by mistake would leave one here.
  EXPECT_TRUE(std::filesystem::is_empty(directory()));
}

// The order of the checks: first the range of the number, then whether it is open, then the name.
// COM1: would fail either way, so the error number shows which check came first.
TEST_F(NameTest, ADeviceNameFailsAfterTheChannelChecks) {
  EXPECT_EQ(error_of([] { open_input("COM1:", 0); }), ErrorNumber::kBadFileNameOrNumber);
  put_file("f.txt", "");
  open_input("f.txt", 1);
  EXPECT_EQ(error_of([] { open_input("COM1:", 1); }), ErrorNumber::kFileAlreadyOpen);
}

TEST_F(NameTest, WildcardsOutsideTheLastComponentAreOrdinary) {
  if (!test_platform::kNamesMayHoldWildcards) GTEST_SKIP() << "no wildcards in names on this host";
  std::filesystem::create_directory("d*r");
  put_file("d*r/f.txt", "w\r\n");
  open_input("d*r/f.txt", 1);
  EXPECT_EQ(read_line(1), "w");
}

// The spellings all lead to one file. A ".." is accepted here because it does not climb above the
// root.
TEST_F(NameTest, DotComponentsAndBothSeparators) {
  std::filesystem::create_directory("sub");
  put_file("sub/f.txt", "s\r\n");
  for (const char* name : {"sub/f.txt", "sub\\f.txt", "./sub/./f.txt", "sub/../sub/f.txt",
                           "sub//f.txt"}) {
    SCOPED_TRACE(name);
    open_input(name, 1);
    EXPECT_EQ(read_line(1), "s");
    close_channel(1);
  }
}

// The two names differ in the blank at the end alone. If it were trimmed, the text read would be
// "plain".
TEST_F(NameTest, BlanksArePartOfTheName) {
  put_file("f.txt", "plain\r\n");
  put_file("f.txt ", "blank\r\n");
  open_input("f.txt ", 1);
  EXPECT_EQ(read_line(1), "blank");
}

TEST_F(NameTest, AbsoluteNames) {
  // From the root, without the drive that the program's names never carry.
  const std::filesystem::path here = std::filesystem::current_path();
  // Leaves out the root name, such as "C:", because a name with a drive letter is refused as a
  // device. Where paths have no drive this is simply the current directory.
  const std::string absolute = (here.root_directory() / here.relative_path() / "abs.txt").string();
  put_file("abs.txt", "abs\r\n");
  open_input(absolute, 1);
  EXPECT_EQ(read_line(1), "abs");
}

TEST_F(NameTest, CurrentDirectoryNamesAreNotChecked) {
  std::filesystem::create_directories("my.project/.cache/a.b.c");
  std::filesystem::current_path("my.project/.cache/a.b.c");
  // Called after the directory is changed and before the first open in it. The rest of the test
  // depends on it, so any other result ends the test.
  ASSERT_EQ(hold_run_directory(), 0);
  put_file("tulma.log", "inside\r\n");
  // In a given name a component such as .cache would be refused. Here those directories are only
  // where the program stands, and the name is just its last part.
  open_input("tulma.log", 2);
  EXPECT_EQ(read_line(2), "inside");
  open_append("tulma.his", 3);
  write_line(3, "h");
  close_all_channels();
  EXPECT_EQ(read_file("tulma.his"), "h\r\n");
  // ".." may climb out of them.
  put_file("../up.txt", "up\r\n");
  open_input("../up.txt", 1);
  EXPECT_EQ(read_line(1), "up");
}

TEST_F(NameTest, ANameInAnotherLetterCaseFindsTheFile) {
  if (!test_platform::kNamesHaveLetterCase) GTEST_SKIP() << "names have no letter case on this host";
  put_file("TULMA.FON", "dir\r\n");
  put_file("Tulma.Log", "log\r\n");
  open_input("TULMA.FON", 1);
  open_input("tulma.log", 2);
  EXPECT_EQ(read_line(1), "dir");
  EXPECT_EQ(read_line(2), "log");
  close_all_channels();

  put_file("TULMA.HIS", "old\r\n");
  // The file in the other letter case must be continued, not joined by a second one. Both checks
  // are needed: one for the text added to the old file, one for no new file.
  open_append("tulma.his", 3);
  write_line(3, "new");
  close_channel(3);
  EXPECT_EQ(read_file("TULMA.HIS"), "old\r\nnew\r\n");
  EXPECT_FALSE(std::filesystem::exists("tulma.his"));
}

TEST_F(NameTest, TheExactNameComesFirstThenTheSmallest) {
  if (!test_platform::kNamesHaveLetterCase) GTEST_SKIP() << "names have no letter case on this host";
  put_file("tulma.log", "exact\r\n");
  put_file("TULMA.LOG", "upper\r\n");
  put_file("Tulma.log", "mixed\r\n");
  open_input("tulma.log", 1);
  EXPECT_EQ(read_line(1), "exact");
  close_channel(1);
  // No file has exactly this name, and three match it in another letter case. The smallest in byte
  // order is taken: "TULMA.LOG" comes before "Tulma.log" because U is less than u. The choice so
  // does not hang on the order in which the directory lists its files.
  open_input("tulma.LOG", 1);
  EXPECT_EQ(read_line(1), "upper");
}

// Letter case is ignored for the last component alone. A directory in another case is not found,
// and the error is that of a missing path, not of a missing file.
TEST_F(NameTest, LetterCaseOfDirectoriesIsExact) {
  if (!test_platform::kNamesHaveLetterCase) GTEST_SKIP() << "names have no letter case on this host";
  std::filesystem::create_directory("Sub");
  put_file("Sub/f.txt", "x\r\n");
  EXPECT_EQ(error_of([] { open_input("sub/f.txt", 1); }), ErrorNumber::kPathNotFound);
}

// ---- Standard output on one of the files ----

using StandardOutputTest = ScratchDirectoryTest;

struct OutputCase {
  const char* what;
  const char* output;  // the file standard output is on
  const char* name;    // the name looked at
  bool refused;
};

TEST_F(StandardOutputTest, IsRefusedWhenItIsTheFileANameFinds) {
  const OutputCase cases[] = {
      {"the file itself", "tulma.his", "tulma.his", true},
      {"found in another letter case", "TULMA.LOG", "tulma.log", true},
      {"another file", "report.txt", "tulma.his", false},
      {"a name that finds no file", "report.txt", "missing.txt", false},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    put_file("tulma.his", "earlier\r\n");
    put_file("TULMA.LOG", "log\r\n");
    put_file("report.txt", "");
    ErrorNumber number = kNoError;
    bool named_output = false;
    {
      // This object lives for the inner block alone. The checks come after it, since GoogleTest
      // prints its messages to standard output, which is one of the compared files here.
      const test_platform::StandardOutputOn output(c.output);
      ASSERT_TRUE(output.moved());
      try {
        refuse_standard_output(c.name);
      } catch (const FatalError& error) {
        number = error.number;
        // The error must say that standard output is the reason and give the name as it was asked
        // for: in the second case "tulma.log", though the file is TULMA.LOG. The context is tested
        // first, as it may be missing.
        named_output = error.context && error.context->standard_output && error.context->file == c.name;
      }
    }
    EXPECT_EQ(number, c.refused ? ErrorNumber::kFileAlreadyOpen : kNoError);
    EXPECT_EQ(named_output, c.refused);
    // Looking at a name must neither empty the file nor write to it.
    EXPECT_EQ(read_file("tulma.his"), "earlier\r\n");
    EXPECT_EQ(read_file("TULMA.LOG"), "log\r\n");
    EXPECT_EQ(read_file("report.txt"), "");
  }
}

TEST_F(StandardOutputTest, EveryNameOfAListIsLookedAtAndTheFirstFoundNamed) {
  put_file("tulma.his", "earlier\r\n");
  put_file("tulma.log", "log\r\n");
  put_file("report.txt", "");
  const struct {
    const char* output;
    const char* refused;  // empty: none
  } cases[] = {
      {"report.txt", ""},
      {"tulma.log", "tulma.log"},
      {"tulma.his", "tulma.his"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::string named;
    {
      const test_platform::StandardOutputOn output(c.output);
      ASSERT_TRUE(output.moved());
      try {
        // TULMA.FON finds no file here and must be passed over without an error, and the search
        // must go on to the last name. `named` stays empty if nothing is refused.
        refuse_standard_output({"TULMA.FON", "tulma.log", "tulma.his"});
      } catch (const FatalError& error) {
        ASSERT_EQ(error.number, ErrorNumber::kFileAlreadyOpen);
        ASSERT_TRUE(error.context && error.context->standard_output);
        named = error.context->file;
      }
    }
    EXPECT_EQ(named, c.refused);
  }
}

TEST_F(StandardOutputTest, ANameTheOpensRefuseFailsAsItsOpenWould) {
  put_file("report.txt", "");
  const test_platform::StandardOutputOn output("report.txt");
  ASSERT_TRUE(output.moved());
  EXPECT_EQ(error_of([] { refuse_standard_output("a|b"); }), error_of([] { open_input("a|b", 1); }));
  // The line above compares two errors and would also pass if neither call failed. This one fixes
  // which error it is.
  EXPECT_EQ(error_of([] { refuse_standard_output("a|b"); }), ErrorNumber::kBadFileName);
}

// ---- Failures of real files ----

using RealFaultTest = ScratchDirectoryTest;

TEST_F(RealFaultTest, MissingFile) {
  EXPECT_EQ(error_of([] { open_input("missing.log", 2); }), ErrorNumber::kFileNotFound);
}

// A missing directory is told apart from a missing file, and open_append does not create
// directories as it does files.
TEST_F(RealFaultTest, MissingDirectory) {
  EXPECT_EQ(error_of([] { open_input("nowhere/tulma.log", 2); }), ErrorNumber::kPathNotFound);
  EXPECT_EQ(error_of([] { open_append("nowhere/tulma.his", 3); }), ErrorNumber::kPathNotFound);
}

TEST_F(RealFaultTest, AFileInPlaceOfADirectory) {
  put_file("plain", "x");
  EXPECT_EQ(error_of([] { open_input("plain/tulma.log", 2); }), ErrorNumber::kPathNotFound);
  EXPECT_EQ(error_of([] { open_append("plain/tulma.his", 3); }), ErrorNumber::kPathNotFound);
}

// The failed opens must leave number 2 not open. The name "." is well formed, so it gets past the
// name rules and fails as the directory it is.
TEST_F(RealFaultTest, ADirectoryInPlaceOfAFile) {
  std::filesystem::create_directory("tulma.log");
  EXPECT_EQ(error_of([] { open_input("tulma.log", 2); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(error_of([] { open_append("tulma.log", 3); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(error_of([] { open_input(".", 2); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(error_of([] { read_line(2); }), ErrorNumber::kBadFileNameOrNumber);
}

// The error open_append raises on a read-only file. Permission bits do not
// stop the superuser, so as root the open runs in a child that has given up
// its rights.
int append_error_without_rights(const char* name) {
  // The error comes back as an int, its code or kCannotDropRights. The caller has to look for the
  // second before it compares the first.
  return test_platform::without_rights([&] { return error_code(error_of([&] { open_append(name, 3); })); });
}

TEST_F(RealFaultTest, AReadOnlyFileForAppending) {
  put_file("tulma.his", "old\r\n");
  // Opens the directory to everyone, so that a refusal comes from the bits of the file and not
  // from a directory that the process without rights cannot enter.
  std::filesystem::permissions(directory(), std::filesystem::perms::all);
  std::filesystem::permissions("tulma.his", std::filesystem::perms::owner_read |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
  const int error = append_error_without_rights("tulma.his");
  if (error == test_platform::kCannotDropRights) GTEST_SKIP() << "cannot give up the superuser's rights here";
  EXPECT_EQ(error, error_code(ErrorNumber::kPathFileAccessError));
  EXPECT_EQ(read_file("tulma.his"), "old\r\n");
}

// Outside the test because note_lock_wait, a plain function, has no other way to hand over what it
// was told. Each case clears it first.
std::vector<std::string> lock_notices;

void note_lock_wait(std::string_view name) { lock_notices.emplace_back(name); }

struct LockCase {
  const char* name;
  // A limit of zero refuses at once. The limit of a minute is far more than the 200 ms after which
  // the lock is given up, so a slow host does not fail the case.
  LockWait wait;
  bool released;       // the other open gives the lock up while the open waits
  ErrorNumber number;  // kNoError: the file is opened
  // One notice for a whole wait, however often the lock is tried. There is none when the open does
  // not wait or when no function is set.
  std::size_t notices;
};

TEST_F(RealFaultTest, AFileLockedByAnotherOpenIsWaitedForUpToTheLimit) {
  using std::chrono::milliseconds;
  for (const LockCase& c : {
           LockCase{"refused at once", {milliseconds(0), milliseconds(0), note_lock_wait}, false,
                    ErrorNumber::kPermissionDenied, 0},
           LockCase{"held past the limit", {milliseconds(300), milliseconds(100), note_lock_wait}, false,
                    ErrorNumber::kPermissionDenied, 1},
           LockCase{"given up while waited for", {milliseconds(60'000), milliseconds(0), note_lock_wait}, true,
                    kNoError, 1},
           LockCase{"given up with no one to tell", {milliseconds(60'000), milliseconds(0), nullptr}, true, kNoError,
                    0},
       }) {
    SCOPED_TRACE(c.name);
    // A case that ends with the file opened leaves it on channel 3. It must be closed before the
    // next case writes the file and takes the lock on it.
    close_all_channels();
    lock_notices.clear();
    put_file("tulma.his", "old\r\n");
    set_lock_wait(c.wait);
    auto other = std::make_unique<test_platform::HeldLock>("tulma.his");
    ASSERT_TRUE(other->held());
    std::thread release;
    if (c.released) {
      // The thread uses `other` by reference. Until it is joined, this thread must neither touch
      // the pointer nor let it go out of scope.
      release = std::thread([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.reset();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([] { open_append("tulma.his", 3); }), c.number);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the reset below: two threads resetting one unique_ptr would be a data race. In
    // the cases without a thread there is nothing to join, and the reset is what gives the lock
    // up.
    if (release.joinable()) release.join();
    other.reset();
    // The setting outlives the case, so it is put back before a check can end the test or another
    // test begins.
    set_lock_wait(LockWait{});
    if (c.number != kNoError) {
      // The refusal may not come before the limit has passed. No upper bound is checked, as a busy
      // host may take longer.
      EXPECT_GE(waited, c.wait.limit);
      EXPECT_EQ(error_of([] { write_line(3, "x"); }), ErrorNumber::kBadFileNameOrNumber) << "nothing left open";
    } else {
      // While this run holds the file, another is refused.
      EXPECT_FALSE(test_platform::lock_is_free("tulma.his"));
    }
    // The count and the text build the expected list: 0 gives an empty one, 1 gives the single
    // name as it was passed to open_append.
    EXPECT_EQ(lock_notices, std::vector<std::string>(c.notices, "tulma.his"));
  }
}

TEST_F(RealFaultTest, DiskFullThroughALinkedHistoryFile) {
  const std::string full = test_platform::full_history_text();
  // Set to the exact size of the full text, so that put_file can still write it and any byte
  // beyond it is refused, much as on a full disk.
  const test_platform::FileSizeLimit limit(full.size());
  if (!limit.held()) GTEST_SKIP() << "no limit on the size of files on this host";
  put_file("full.his", full);
  std::filesystem::create_symlink("full.his", "tulma.his");
  open_append("tulma.his", 3);
  // The short line only waits in memory, so write_line succeeds and the error comes from the
  // close, which has to write it.
  write_line(3, "lost");
  EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kDiskFull);
  // Released before the error: the end of the run does not meet it again.
  EXPECT_EQ(error_of([] { close_all_channels(); }), kNoError);

  open_append("tulma.his", 3);
  // This line is too long to wait, so the error comes from write_line itself. That failure also
  // closes the channel, as the next write shows, and the file still holds just its old text.
  EXPECT_EQ(error_of([] { write_line(3, std::string(600, 'f')); }), ErrorNumber::kDiskFull);
  EXPECT_EQ(error_of([] { write_line(3, "x"); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_EQ(read_file("full.his"), full);
}

}  // namespace

}  // namespace tullog
