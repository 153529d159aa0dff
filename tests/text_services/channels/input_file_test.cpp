// The input file's view on its own: the bytes it shows, its explicit
// refill, the lines its take counts, and where reading goes on after a
// take; with reads cut into small pieces, so that the buffer ends where a
// case needs it to.
#include "text_services/channels/input_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/channel_lines.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/channels/input_view.h"
#include "text_services/scan/line_scan.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

using namespace std::string_literals;

// The context of the failure `work` raises, which must be error 5.
template <typename Work>
ErrorContext context_of_long_line(Work&& work) {
  try {
    work();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
    if (error.context) return *error.context;
    ADD_FAILURE() << "a failure that names nothing";
    return {};
  }
  ADD_FAILURE() << "no failure";
  return {};
}

class InputViewTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
  }

  // Opens `bytes` as a file on channel 1, each read giving at most `piece`
  // bytes, and gives its view.
  InputView open(std::string_view bytes, std::size_t piece) {
    files_.limit_reads(piece);
    put_file("input.txt", bytes);
    open_input("input.txt", 1);
    return input_view(1);
  }

  FaultFileSystem files_;
};

// Takes the first `count` bytes the view buffers, with the marks a scan of
// them gives; they must be clean lines.
void take(InputView view, std::size_t count) {
  CleanLines found;
  const std::string_view data = buffered_input(view);
  clean_lines(data.data(), data.size(), LinePick{}, found);
  take_buffered(view, count, found);
}

// Takes the whole clean lines the view buffers, a scan's span at a time,
// as the tally's pass does; gives how many it took.
std::uint64_t take_clean_lines(InputView view) {
  std::uint64_t taken = 0;
  for (;;) {
    CleanLines found;
    const std::string_view data = buffered_input(view);
    const std::size_t windows = clean_lines(data.data(), data.size(), LinePick{}, found);
    if (windows == 0) return taken;
    const std::size_t last_end =
        windows * kCleanWindow - 1 - static_cast<std::size_t>(std::countl_zero(found.ends[windows - 1]));
    const std::size_t count = last_end + 1 + (data[last_end + 1] == '\n' ? 1 : 0);
    take_buffered(view, count, found);
    taken += found.ends_before[windows];
  }
}

// A take counts each whole line in the bytes taken as read_line would
// deliver it, whichever line end it has, and reading goes on right after
// them: the lines delivered and the next line read tell both.
TEST_F(InputViewTest, ATakeCountsTheLinesItTakes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t take;
    std::uint64_t lines;
    std::string next;  // the line read after the take
  };
  const std::vector<Case> cases = {
      {"nothing taken", "ab\r\ncd\r\n", 0, 0, "ab"},
      {"a line with CR LF", "ab\r\ncd\r\n", 4, 1, "cd"},
      {"a line with a CR alone", "ab\rcd\r\n", 3, 1, "cd"},
      {"an empty line", "\r\nab\r\n", 2, 1, "ab"},
      {"lines of each end", "a\r\nb\rc\r\n\rd\r\n", 9, 4, "d"},
      {"bytes with line rules after the lines", "a\r\nb\n\rc\r\n", 3, 1, "b\n\rc"},
      {"the lines before an end mark", "a\r\nb\r\n\x1A" "c\r\n", 6, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputView view = open(c.bytes, 100000);
    ASSERT_TRUE(refill(view));
    EXPECT_EQ(buffered_input(view), c.bytes);
    take(view, c.take);
    EXPECT_EQ(lines_delivered(view), c.lines);
    if (c.next.empty()) {
      EXPECT_FALSE(refill(view)) << "the data ends at the end mark";
      EXPECT_TRUE(at_end(1));
    } else {
      EXPECT_EQ(read_line(view), c.next);
      EXPECT_EQ(lines_delivered(view), c.lines + 1);
    }
    close_channel(1);
  }
}

// A failure met after lines were taken names its line as reading line by
// line would: the lines taken counted, in whichever buffer they stood.
TEST_F(InputViewTest, AFailureAfterATakeNumbersItsLine) {
  struct Case {
    const char* name;
    std::string line_end;
    int lines_before;
    std::size_t piece;
  };
  const std::vector<Case> cases = {
      {"CR LF, one buffer", "\r\n", 3, 100000},
      {"CR alone, one buffer", "\r", 3, 100000},
      {"CR LF, many buffers", "\r\n", 40, 64},
      {"CR LF, a line and a byte a buffer", "\r\n", 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (int line = 1; line <= c.lines_before; ++line) bytes += "line " + std::to_string(line) + c.line_end;
    bytes += std::string(kLongestLine + 1, 'x') + "\r\n";
    const InputView view = open(bytes, c.piece);
    // Takes each buffer's whole lines, as the tally's pass does.
    std::uint64_t taken = 0;
    while (refill(view) && lines_delivered(view) < static_cast<std::uint64_t>(c.lines_before)) {
      const std::uint64_t more = take_clean_lines(view);
      if (more == 0) break;
      taken += more;
      EXPECT_EQ(lines_delivered(view), taken);
    }
    // The line ends the last buffer cut through are read line by line.
    while (lines_delivered(view) < static_cast<std::uint64_t>(c.lines_before)) read_line(view);
    const ErrorContext context = context_of_long_line([&] { read_line(view); });
    EXPECT_EQ(context.line, static_cast<std::uint64_t>(c.lines_before) + 1);
    close_channel(1);
  }
}

// A refill reads the next piece only when every byte buffered has been
// delivered, delivers nothing, and says false for good at the end of the
// data, an end mark ending it wherever it stands.
TEST_F(InputViewTest, ARefillReadsOnlyWhenTheBufferIsUsedUp) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t piece;
    std::vector<std::string> buffers;  // what each refill after a take of all shows
  };
  const std::vector<Case> cases = {
      {"an empty file", "", 100000, {}},
      {"an end mark first", "\x1A" "ab\r\n", 100000, {}},
      {"one piece", "ab\r\ncd\r\n", 100000, {"ab\r\ncd\r\n"}},
      {"pieces of four", "ab\r\ncd\r\n", 4, {"ab\r\n", "cd\r\n"}},
      {"a piece cut after a CR", "ab\r\ncd\r\n", 3, {"ab\r", "\ncd", "\r\n"}},
      {"an end mark in the second piece", "ab\r\ncd\x1A" "ef", 4, {"ab\r\n", "cd\x1A" "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputView view = open(c.bytes, c.piece);
    std::vector<std::string> shown;
    while (refill(view)) {
      const std::string_view data = buffered_input(view);
      shown.emplace_back(data);
      // Asked again, nothing more is read and nothing is delivered.
      EXPECT_TRUE(refill(view));
      EXPECT_EQ(buffered_input(view), data);
      const std::size_t plain = data.find('\x1A');
      if (plain != std::string_view::npos) {
        // Passed over as delivered bytes, the end mark ends the data.
        view.input->position += plain;
        break;
      }
      view.input->position += data.size();
    }
    EXPECT_EQ(shown, c.buffers);
    EXPECT_FALSE(refill(view));
    EXPECT_FALSE(refill(view)) << "the end is for good";
    EXPECT_TRUE(buffered_input(view).empty());
    EXPECT_EQ(lines_delivered(view), 0u);
    close_channel(1);
  }
}

// Reading through the view and through the channel read the same data on,
// whichever way each line is read.
TEST_F(InputViewTest, TheViewAndTheChannelReadOn) {
  const InputView view = open("a\r\nb\r\nc\r\nd\r\n", 100000);
  ASSERT_TRUE(refill(view));
  take(view, 3);
  EXPECT_EQ(read_line(1), "b");
  EXPECT_EQ(read_line(view), "c");
  EXPECT_EQ(lines_delivered(view), 3u);
  EXPECT_EQ(read_all(1), Lines{"d"});
  EXPECT_EQ(error_of([&] { read_line(view); }), ErrorNumber::kInputPastEndOfFile);
}

// Input takes a regular file or the null device, nothing else.
TEST(InputAccepts, ARegularFileOrTheNullDevice) {
  struct Case {
    FileKind kind;
    bool null_device;
    bool accepted;
  };
  for (const Case& c : {Case{FileKind::regular, false, true}, Case{FileKind::character_device, true, true},
                        Case{FileKind::character_device, false, false}, Case{FileKind::directory, false, false},
                        Case{FileKind::fifo, false, false}, Case{FileKind::socket, false, false},
                        Case{FileKind::other, false, false}}) {
    FileFacts facts;
    facts.kind = c.kind;
    facts.null_device = c.null_device;
    EXPECT_EQ(detail::input_accepts(facts), c.accepted) << static_cast<int>(c.kind);
  }
}

}  // namespace

}  // namespace tullog
