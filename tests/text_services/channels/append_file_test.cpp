// The append file on its own: where writing starts in what a file already
// holds, the line end the first line waits behind, what is cut so that only
// whole lines stay, and which failure gives the file up.
#include "text_services/channels/append_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_file_system.h"
#include "support/file_test_support.h"

namespace tullog {

namespace {

using namespace std::string_literals;
using Call = FaultFileSystem::Call;

class AppendFileTest : public ScratchDirectoryTest {
 protected:
  // `bytes` as the file "history.txt", opened for appending as the
  // channels open it.
  detail::AppendFile open(const std::string& bytes) {
    put_file("history.txt", bytes);
    const HostResult<FileHandle> handle = files_.open_for_update(kCurrentDirectory, "history.txt");
    EXPECT_EQ(handle.error, 0);
    detail::OpenFile file;
    file.files = &files_;
    file.handle = handle.value;
    file.name = "history.txt";
    file.full_name = "HISTORY.TXT";
    file.facts = files_.describe(handle.value).value;
    return detail::new_append_file(std::move(file));
  }

  void close(detail::AppendFile& append) { EXPECT_EQ(files_.close(append.file.handle).error, 0); }

  FaultFileSystem files_;
};

// Writing starts at the first end mark in the last 128 bytes, else at the
// end; a line the file leaves without its line end gets one before the
// first new line; what stood after the end mark is cut off at the end.
TEST_F(AppendFileTest, WritingStartsAtTheEndMarkOrTheEnd) {
  const std::string long_line(300, 'L');
  struct Case {
    const char* name;
    std::string old_bytes;
    std::vector<std::string> lines;
    std::int64_t start;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a new file", "", {"ab"}, 0, "ab\r\n"},
      {"an empty line", "", {""}, 0, "\r\n"},
      {"after a line end", "x\r\n", {"ab"}, 3, "x\r\nab\r\n"},
      {"after a lone CR", "x\r", {"ab"}, 2, "x\r\nab\r\n"},
      {"after a torn line", "x", {"ab", "cd"}, 1, "x\r\nab\r\ncd\r\n"},
      {"at an end mark after a line end", "x\r\n\x1A", {"ab"}, 3, "x\r\nab\r\n"},
      {"at an end mark with old bytes after it", "abc\x1A" "defghi", {"ab"}, 3, "abc\r\nab\r\n"},
      {"an end mark before the last 128 bytes", std::string(20, 'a') + "\x1A" + std::string(179, 'b') + "\r\n",
       {"ab"}, 202, std::string(20, 'a') + "\x1A" + std::string(179, 'b') + "\r\nab\r\n"},
      {"an end mark where the last 128 begin", "xy\x1A" + std::string(125, 'z') + "\r\n", {"ab"}, 2,
       "xy\r\nab\r\n"},
      {"lines over several transfers", "", {long_line, long_line, long_line}, 0,
       long_line + "\r\n" + long_line + "\r\n" + long_line + "\r\n"},
      {"nothing written over old bytes", "abc\x1A" "def", {}, 3, "abc\x1A" "def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::AppendFile append = open(c.old_bytes);
    ASSERT_FALSE(detail::find_append_start(append));
    EXPECT_EQ(append.write_start, c.start);
    for (const std::string& line : c.lines) ASSERT_FALSE(detail::add_line(append, line));
    EXPECT_FALSE(detail::end_appending(append));
    close(append);
    EXPECT_EQ(read_file("history.txt"), c.after);
  }
}

// A transfer the file takes only in part (a disk full) gives the file up;
// what it took of a line that did not reach the file whole is cut off, so
// that the file holds its old bytes and the lines that reached it whole.
TEST_F(AppendFileTest, AShortTransferLeavesOnlyWholeLines) {
  const std::string line(100, 'a');  // 102 bytes with its line end
  struct Case {
    const char* name;
    std::size_t taken;
    std::size_t whole_lines;
  };
  for (const Case& c : {Case{"nothing taken", 0, 0}, Case{"part of the first line", 50, 0},
                        Case{"one line and part of the next", 150, 1}, Case{"four lines and a part", 500, 4}}) {
    SCOPED_TRACE(c.name);
    detail::AppendFile append = open("old\r\n");
    ASSERT_FALSE(detail::find_append_start(append));
    files_.fail(Call::write, 1, 0, c.taken);
    bool failed = false;
    for (int count = 0; count < 6 && !failed; ++count) {
      const auto failure = detail::add_line(append, line);
      failed = failure.has_value();
      if (failed) {
        EXPECT_EQ(failure->number, ErrorNumber::kDiskFull);
        EXPECT_TRUE(failure->gives_up);
      }
    }
    ASSERT_TRUE(failed) << "the transfer of 512 bytes comes with the sixth line";
    EXPECT_FALSE(detail::cut_after_new_text(append));
    close(append);
    std::string expected = "old\r\n";
    for (std::size_t kept = 0; kept < c.whole_lines; ++kept) expected += line + "\r\n";
    EXPECT_EQ(read_file("history.txt"), expected);
  }
}

// A failure of the last transfer as appending ends is given back, not a
// give-up, and the steps after it are still taken: a file the transfer put
// nothing into keeps its old bytes, the end mark and what follows it.
TEST_F(AppendFileTest, AFailedLastTransferIsGivenBackAndTheFileKeepsItsOldBytes) {
  const std::string old_bytes = "abc\x1A" + std::string(20, 'o');
  detail::AppendFile append = open(old_bytes);
  ASSERT_FALSE(detail::find_append_start(append));
  ASSERT_FALSE(detail::add_line(append, "new"));
  files_.fail(Call::write, 1, EIO);
  const auto failure = detail::end_appending(append);
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->gives_up);
  close(append);
  EXPECT_EQ(read_file("history.txt"), old_bytes);
}

// Appending takes a regular file or the null device, nothing else.
TEST(AppendAccepts, ARegularFileOrTheNullDevice) {
  struct Case {
    FileKind kind;
    bool null_device;
    bool accepted;
  };
  for (const Case& c : {Case{FileKind::regular, false, true}, Case{FileKind::character_device, true, true},
                        Case{FileKind::character_device, false, false}, Case{FileKind::block_device, false, false},
                        Case{FileKind::directory, false, false}, Case{FileKind::fifo, false, false},
                        Case{FileKind::socket, false, false}, Case{FileKind::other, false, false}}) {
    FileFacts facts;
    facts.kind = c.kind;
    facts.null_device = c.null_device;
    EXPECT_EQ(detail::append_accepts(facts), c.accepted) << static_cast<int>(c.kind);
  }
}

}  // namespace

}  // namespace tullog
