// Failures a real file cannot be made to show, through a file system that
// fails chosen calls: what reaches the file before a failure, which failures
// release their channel before they are raised, and the numbers raised.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/channel_lines.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "support/test_platform.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

using Call = FaultFileSystem::Call;
class FailureTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
    // A lock refused is refused for good here: the fault is met once.
    set_lock_wait(LockWait{.limit = std::chrono::milliseconds(0)});
  }

  void TearDown() override {
    files_.clear_faults();
    set_lock_wait(LockWait{});
    ScratchDirectoryTest::TearDown();
  }

  // Whether `channel` is still open, asked without touching it.
  static bool is_open(Channel channel) {
    return error_of([&] { at_end(channel); }) != ErrorNumber::kBadFileNameOrNumber;
  }

  FaultFileSystem files_;
};

// ---- Append buffering ----

TEST_F(FailureTest, AppendWritesWhole512ByteTransfers) {
  open_append("h.his", 3);
  write_line(3, std::string(510, 'a'));  // 512 bytes: they wait
  EXPECT_TRUE(files_.write_sizes().empty());
  write_line(3, "b");  // the next byte sends them
  EXPECT_EQ(files_.write_sizes(), std::vector<std::size_t>{512});
  write_line(3, std::string(1000, 'c'));
  close_channel(3);
  EXPECT_EQ(files_.write_sizes(), (std::vector<std::size_t>{512, 512, 493}));
  EXPECT_EQ(read_file("h.his"),
            std::string(510, 'a') + "\r\nb\r\n" + std::string(1000, 'c') + "\r\n");
}

TEST_F(FailureTest, AFailedTransferLosesItsBytesAndKeepsTheChannel) {
  open_append("h.his", 3);
  files_.fail(Call::write, 2, EIO);
  write_line(3, "whole");
  write_line(3, std::string(600, 'a'));  // first transfer: "whole", CR LF and 505 'a'
  EXPECT_EQ(error_of([] { write_line(3, std::string(600, 'b')); }), ErrorNumber::kDeviceIoError);
  EXPECT_EQ(read_file("h.his"), "whole\r\n" + std::string(505, 'a'));
  // The channel stays open; the lost transfer is not sent again.
  write_line(3, "after");
  close_channel(3);
  EXPECT_EQ(files_.write_sizes(), (std::vector<std::size_t>{512, 512, 7}));
  // A line written after the loss is no whole line: it would follow the torn
  // one. The file ends with the last line whole before the loss.
  EXPECT_EQ(read_file("h.his"), "whole\r\n");
}

TEST_F(FailureTest, AShortWriteIsDiskFullAndReleasesTheChannel) {
  const std::string line(600, 'a');
  open_append("h.his", 3);
  files_.fail(Call::write, 2, 0, 100);
  write_line(3, line);
  EXPECT_EQ(error_of([&] { write_line(3, line); }), ErrorNumber::kDiskFull);
  // The second transfer's first 100 bytes end the first line and start the
  // second, which is cut off again.
  EXPECT_EQ(read_file("h.his"), line + "\r\n");
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(error_of([] { close_all_channels(); }), kNoError);
}

TEST_F(FailureTest, NoSpaceWhileWritingIsDiskFull) {
  for (const int error : {ENOSPC, kQuotaExceeded}) {
    SCOPED_TRACE(error);
    open_append("h.his", 3);
    files_.fail(Call::write, 1, error, 10);
    write_line(3, "x");
    EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kDiskFull);
    EXPECT_FALSE(is_open(3));
  }
  EXPECT_EQ(read_file("h.his"), "x\r\nx\r\n");
}

TEST_F(FailureTest, AFailedFinalWriteReleasesTheChannel) {
  open_append("a.his", 1);
  open_append("b.his", 2);
  write_line(1, "a");
  write_line(2, "b");
  files_.fail(Call::write, 1, EIO);
  EXPECT_EQ(error_of([] { close_all_channels(); }), ErrorNumber::kDeviceIoError);
  // The end sequence starts again with one channel fewer and comes to its end.
  EXPECT_FALSE(is_open(1));
  EXPECT_EQ(error_of([] { close_all_channels(); }), kNoError);
  EXPECT_EQ(read_file("a.his"), "");
  EXPECT_EQ(read_file("b.his"), "b\r\n");
}

TEST_F(FailureTest, AFailedCloseReleasesTheChannel) {
  put_file("f.txt", "x\r\n");
  open_input("f.txt", 1);
  open_append("h.his", 3);
  write_line(3, "kept");
  files_.fail(Call::close, 1, EIO);
  files_.fail(Call::close, 2, EBADF);
  EXPECT_EQ(error_of([] { close_channel(1); }), ErrorNumber::kDeviceIoError);
  EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(error_of([] { read_line(1); }), ErrorNumber::kBadFileNameOrNumber);
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(read_file("h.his"), "kept\r\n");
}

TEST_F(FailureTest, AFailedSeekAtCloseReleasesTheChannel) {
  open_append("h.his", 3);
  write_line(3, "x");
  files_.fail(Call::seek, 1, EINVAL);
  EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kBadRecordNumber);
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(read_file("h.his"), "x\r\n");
}

TEST_F(FailureTest, AFailedCutReleasesTheChannel) {
  put_file("h.his", "abc\x1A" "defghi");
  open_append("h.his", 3);
  write_line(3, "x");
  files_.fail(Call::truncate, 1, EIO);
  EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kDeviceIoError);
  EXPECT_FALSE(is_open(3));
}

// ---- Closing an append that started at an end mark ----

// The line "abc", an end mark, and twenty old bytes that must never read as
// history.
const std::string kMarkedHistory = "abc\r\n\x1A" "0123456789ABCDEFGHIJ";

struct CloseFault {
  const char* what;
  Call call;
  int error;
  std::size_t taken;      // for a write: the bytes the file takes before failing
  ErrorNumber number;             // what the close raises
  std::string after;      // the file's bytes afterwards
  Lines lines;            // what a reader of the file then sees
};

// The lines "xy" and "zw" wait as the 8 bytes "xy\r\nzw\r\n" and go at close.
const CloseFault kCloseFaults[] = {
    {"the write takes part of the first line", Call::write, EIO, 2, ErrorNumber::kDeviceIoError, "abc\r\n", {"abc"}},
    {"the write takes the first line and part of the second", Call::write, EIO, 6, ErrorNumber::kDeviceIoError,
     "abc\r\nxy\r\n", {"abc", "xy"}},
    {"no room after the first line", Call::write, ENOSPC, 5, ErrorNumber::kDiskFull, "abc\r\nxy\r\n", {"abc", "xy"}},
    {"a short write", Call::write, 0, 7, ErrorNumber::kDiskFull, "abc\r\nxy\r\n", {"abc", "xy"}},
    {"the file size limit", Call::write, EFBIG, 4, ErrorNumber::kDiskFull, "abc\r\nxy\r\n", {"abc", "xy"}},
    {"the write takes nothing: the file stays as it was", Call::write, EIO, 0, ErrorNumber::kDeviceIoError,
     kMarkedHistory, {"abc"}},
    {"the cut fails: an end mark hides the old bytes", Call::truncate, EIO, 0, ErrorNumber::kDeviceIoError,
     "abc\r\nxy\r\nzw\r\n\x1A" "89ABCDEFGHIJ", {"abc", "xy", "zw"}},
    {"the seek after the cut fails", Call::seek, EINVAL, 0, ErrorNumber::kBadRecordNumber, "abc\r\nxy\r\nzw\r\n",
     {"abc", "xy", "zw"}},
    {"the close fails", Call::close, EIO, 0, ErrorNumber::kDeviceIoError, "abc\r\nxy\r\nzw\r\n", {"abc", "xy", "zw"}},
};

TEST_F(FailureTest, AFailedCloseOverAnEndMarkLeavesNoOldBytesAfterTheNewText) {
  for (const CloseFault& fault : kCloseFaults) {
    SCOPED_TRACE(fault.what);
    put_file("h.his", kMarkedHistory);
    open_append("h.his", 3);
    write_line(3, "xy");
    write_line(3, "zw");
    files_.fail(fault.call, 1, fault.error, fault.taken);
    EXPECT_EQ(error_of([] { close_channel(3); }), fault.number);
    files_.clear_faults();
    EXPECT_FALSE(is_open(3));
    EXPECT_EQ(read_file("h.his"), fault.after);
    open_input("h.his", 1);
    EXPECT_EQ(read_all(1), fault.lines);
    close_all_channels();
  }
}

TEST_F(FailureTest, DiskFullWhileWritingOverAnEndMarkCutsAfterTheLastWholeLine) {
  put_file("h.his", kMarkedHistory);
  open_append("h.his", 3);
  write_line(3, "xy");
  files_.fail(Call::write, 1, ENOSPC, 100);
  // The waiting "xy" CR LF and 508 bytes of this line go, and 100 reach the file.
  EXPECT_EQ(error_of([] { write_line(3, std::string(600, 'a')); }), ErrorNumber::kDiskFull);
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(read_file("h.his"), "abc\r\nxy\r\n");
}

TEST_F(FailureTest, ALineEndAcrossTransfersCountsOnlyWhenItsLastByteIsIn) {
  put_file("h.his", kMarkedHistory);
  open_append("h.his", 3);
  write_line(3, std::string(511, 'a'));  // its CR is byte 512, its LF waits
  write_line(3, "b");
  files_.fail(Call::write, 1, EIO, 1);
  EXPECT_EQ(error_of([] { close_channel(3); }), ErrorNumber::kDeviceIoError);
  EXPECT_EQ(read_file("h.his"), "abc\r\n" + std::string(511, 'a') + "\r\n");
}

// ---- Any failed write leaves whole lines ----

struct OldHistory {
  const char* what;
  std::string bytes;
  std::string_view fresh;  // the line end the new lines wait behind
};

const OldHistory kOldHistories[] = {
    {"lines", "old\r\nlines\r\n", ""},
    {"a torn line", "old\r\nli", "\r\n"},
    {"a line end torn after its CR", "old\r\nli\r", "\n"},
    {"lines and an end mark", "old\r\n\x1A" "stale bytes", ""},
    {"a torn line and an end mark", "old\r\nli\x1A" "stale bytes", "\r\n"},
};

struct WriteFailure {
  const char* what;
  int error;  // 0: the file takes fewer bytes than given, with no error
  ErrorNumber number;
};

const WriteFailure kWriteFailures[] = {
    {"no space", ENOSPC, ErrorNumber::kDiskFull},       {"quota", kQuotaExceeded, ErrorNumber::kDiskFull},
    {"size limit", EFBIG, ErrorNumber::kDiskFull},      {"device", EIO, ErrorNumber::kDeviceIoError},
    {"short write", 0, ErrorNumber::kDiskFull},
};

// Lines of the length of the history's entry lines: 62 bytes with the line
// end, so that transfers end inside lines and, now and then, just after a CR.
std::vector<std::string> entry_lines() {
  std::vector<std::string> lines;
  for (int entry = 0; entry < 25; ++entry) {
    std::string line = "Entry " + std::to_string(entry);
    line.resize(60, '.');
    lines.push_back(line);
  }
  return lines;
}

TEST_F(FailureTest, AFailedWriteLeavesOnlyWholeLinesAfterTheOldContent) {
  const std::vector<std::string> lines = entry_lines();
  for (const OldHistory& old : kOldHistories) {
    std::string text(old.fresh);
    for (const std::string& line : lines) text += line + "\r\n";
    // Writing starts at the end mark, or at the end.
    const std::size_t kept = std::min(old.bytes.find('\x1A'), old.bytes.size());
    const std::size_t transfers = (text.size() + 511) / 512;
    for (const WriteFailure& failure : kWriteFailures) {
      for (const std::size_t failing : {std::size_t{1}, std::size_t{2}, transfers}) {
        const std::size_t size = failing < transfers ? 512 : text.size() - 512 * (transfers - 1);
        for (const std::size_t taken : {0, 1, 2, 61, 62, 63, 300, 511}) {
          if (taken >= size) continue;
          SCOPED_TRACE(testing::Message() << old.what << ", " << failure.what << ", transfer " << failing
                                          << " takes " << taken);
          put_file("h.his", old.bytes);
          open_append("h.his", 3);
          files_.fail(Call::write, static_cast<int>(failing), failure.error, taken);
          ErrorNumber number = kNoError;
          for (const std::string& line : lines) {
            number = error_of([&] { write_line(3, line); });
            if (number != kNoError) break;
          }
          if (number == kNoError) number = error_of([] { close_channel(3); });
          EXPECT_EQ(number, failure.number);
          files_.clear_faults();
          close_every_channel();
          // What reached the file, back to its last whole line; the file as
          // it was when nothing reached it.
          const std::size_t reached = 512 * (failing - 1) + taken;
          const std::string written = old.bytes.substr(0, kept) + text.substr(0, reached);
          const std::size_t line_end = written.rfind("\r\n");
          const std::size_t whole = line_end == std::string::npos ? 0 : line_end + 2;
          EXPECT_EQ(read_file("h.his"), reached == 0 ? old.bytes : written.substr(0, std::max(whole, kept)));
        }
      }
    }
  }
}

TEST_F(FailureTest, ACutThatFailsLeavesAnEndMarkTheNextAppendStartsAt) {
  put_file("h.his", "old\r\n");
  const std::vector<std::string> lines = entry_lines();
  open_append("h.his", 3);
  files_.fail(Call::write, 2, EIO, 100);
  files_.fail(Call::truncate, 1, EIO);
  ErrorNumber number = kNoError;
  for (const std::string& line : lines) {
    if ((number = error_of([&] { write_line(3, line); })) != kNoError) break;
  }
  EXPECT_EQ(number, ErrorNumber::kDeviceIoError);
  // The cut that fails is the failure of the transfer again: not raised twice.
  EXPECT_EQ(error_of([] { close_channel(3); }), kNoError);
  EXPECT_FALSE(is_open(3));
  files_.clear_faults();
  // 612 bytes reached the file; the last whole line ends at 5 + 9 * 62.
  std::string whole = "old\r\n";
  for (std::size_t line = 0; line < 9; ++line) whole += lines[line] + "\r\n";
  const std::string torn = read_file("h.his");
  ASSERT_EQ(torn.size(), 5u + 612u);
  EXPECT_EQ(torn.substr(0, whole.size() + 1), whole + "\x1A");
  open_input("h.his", 1);
  Lines expected{"old"};
  expected.insert(expected.end(), lines.begin(), lines.begin() + 9);
  EXPECT_EQ(read_all(1), expected);
  close_channel(1);
  // The next run writes over the end mark and cuts what followed it.
  open_append("h.his", 3);
  write_line(3, "next");
  close_channel(3);
  EXPECT_EQ(read_file("h.his"), whole + "next\r\n");
}

// ---- Finding where appending starts ----

TEST_F(FailureTest, AFailedSeekWhileLookingForTheEndMarkKeepsTheChannel) {
  put_file("h.his", "old\r\n");
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    files_.fail(Call::seek, nth, EINVAL);
    EXPECT_EQ(error_of([] { open_append("h.his", 3); }), ErrorNumber::kBadRecordNumber);
    EXPECT_TRUE(is_open(3));
    close_channel(3);
  }
}

TEST_F(FailureTest, AFailedReadWhileLookingForTheEndMarkReleasesTheChannel) {
  put_file("h.his", "old\r\n");
  files_.fail(Call::read, 1, EIO);
  EXPECT_EQ(error_of([] { open_append("h.his", 3); }), ErrorNumber::kDeviceIoError);
  EXPECT_FALSE(is_open(3));
  EXPECT_EQ(files_.count(Call::close), 1);
  open_append("h.his", 3);
  write_line(3, "new");
  close_channel(3);
  EXPECT_EQ(read_file("h.his"), "old\r\nnew\r\n");
}

TEST_F(FailureTest, TheLookBackReadsOnlyTheLastBytes) {
  put_file("h.his", std::string(5000, 'o'));
  open_append("h.his", 3);
  close_channel(3);
  ASSERT_FALSE(files_.read_sizes().empty());
  EXPECT_EQ(files_.read_sizes().front(), 512u);
  EXPECT_EQ(files_.read_sizes().size(), 2u);  // 128 bytes, then the end
}

TEST_F(FailureTest, TheEndMarkIsFoundInShortReads) {
  files_.limit_reads(1);
  put_file("h.his", "old\r\n\x1A" "stale");
  open_append("h.his", 3);
  write_line(3, "x");
  close_channel(3);
  EXPECT_EQ(read_file("h.his"), "old\r\nx\r\n");
}

TEST_F(FailureTest, TheBytesBeforeWhereWritingStartsAreFoundInShortReads) {
  for (const std::size_t piece : {1, 2, 3}) {
    SCOPED_TRACE(piece);
    files_.limit_reads(piece);
    for (const auto& [before, after] : {std::pair<std::string, std::string>{"old\r\nto\x1A" "stale", "old\r\nto\r\nx\r\n"},
                                        {"old\r\x1A" "stale", "old\r\nx\r\n"},
                                        {"old\r\n\x1A" "stale", "old\r\nx\r\n"}}) {
      put_file("h.his", before);
      open_append("h.his", 3);
      write_line(3, "x");
      close_channel(3);
      EXPECT_EQ(read_file("h.his"), after);
    }
  }
}

// ---- Reading ----

TEST_F(FailureTest, InputIsReadInLargePieces) {
  std::string log;
  for (int i = 0; i < 10000; ++i) log += "0123456789abcdefghi\r\n";
  put_file("big.log", log);
  open_input("big.log", 2);
  int lines = 0;
  for (; !at_end(2); ++lines) EXPECT_EQ(read_line(2), "0123456789abcdefghi");
  EXPECT_EQ(lines, 10000);
  // 210000 bytes: four pieces, and one read that finds the end.
  EXPECT_EQ(files_.read_sizes(), std::vector<std::size_t>(5, 64 * 1024));
}

TEST_F(FailureTest, AFailedReadKeepsTheChannel) {
  put_file("f.txt", "one\r\ntwo\r\n");
  open_input("f.txt", 2);
  files_.fail(Call::read, 1, EIO);
  files_.fail(Call::read, 2, EISDIR);
  EXPECT_EQ(error_of([] { read_line(2); }), ErrorNumber::kDeviceIoError);
  EXPECT_EQ(error_of([] { at_end(2); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(read_line(2), "one");
  close_channel(2);
}

// What a batch read gets without a raise: the lines at_end and read_line
// give, then the end or, as a value, the very failure they raise.
struct LineReadCase {
  const char* name;
  std::string bytes;         // of f.txt, opened on channel 2
  bool append = false;       // opened for appending instead
  Channel channel = 2;       // the channel read
  Call fails = Call::read;   // the call that fails, when `nth` is set
  int nth = 0;
  int error = 0;
  std::size_t read_limit = 0;  // each read gives at most this many bytes
};

struct ReadOutcome {
  std::vector<std::string> lines;
  std::optional<FatalError> failure;
};

TEST_F(FailureTest, ReadLineOrFailureGivesWhatAtEndAndReadLineRaise) {
  const std::string too_long(kLongestLine + 1, 'x');
  const LineReadCase cases[] = {
      {.name = "lines to the end", .bytes = "A\r\nB\r\n\x1a" "after"},
      {.name = "an empty file", .bytes = ""},
      {.name = "a channel not open", .bytes = "A\r\n", .channel = 5},
      {.name = "a channel out of range", .bytes = "A\r\n", .channel = 0},
      {.name = "an append channel", .bytes = "A\r\n", .append = true},
      {.name = "the first read fails", .bytes = "A\r\n", .nth = 1, .error = EIO},
      {.name = "a read within a line fails", .bytes = "one\r\ntwo and more\r\n", .nth = 3, .error = EACCES,
       .read_limit = 8},
      {.name = "a read after a CR fails", .bytes = "one\r\ntwo\r\n", .nth = 2, .error = EIO, .read_limit = 4},
      {.name = "a line too long", .bytes = "one\r\n" + too_long + "\r\nafter\r\n"},
  };
  const auto read_all = [](const LineReadCase& c, bool as_values) {
    ReadOutcome outcome;
    for (;;) {
      if (as_values) {
        LineRead read = read_line_or_failure(c.channel, CallSite{0x0042});
        if (read.failure || read.end) {
          outcome.failure = std::move(read.failure);
          return outcome;
        }
        outcome.lines.emplace_back(read.line);
        continue;
      }
      std::string line;
      bool end = false;
      outcome.failure = raised_failure([&] {
        end = at_end(c.channel, CallSite{0x0042});
        if (!end) line = read_line(c.channel, CallSite{0x0042});
      });
      if (outcome.failure || end) return outcome;
      outcome.lines.push_back(line);
    }
  };
  for (const LineReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    put_file("f.txt", c.bytes);
    ReadOutcome outcomes[2];
    for (const bool as_values : {false, true}) {
      files_.limit_reads(c.read_limit == 0 ? std::size_t(-1) : c.read_limit);
      if (c.append) {
        open_append("f.txt", 2);
      } else {
        open_input("f.txt", 2);
      }
      if (c.nth > 0) files_.fail(c.fails, c.nth, c.error);
      outcomes[as_values] = read_all(c, as_values);
      files_.clear_faults();
      close_every_channel();
    }
    const ReadOutcome& raised = outcomes[0];
    const ReadOutcome& held = outcomes[1];
    EXPECT_EQ(held.lines, raised.lines);
    ASSERT_EQ(held.failure.has_value(), raised.failure.has_value());
    EXPECT_EQ(held.failure.has_value(), c.nth > 0 || c.channel != 2 || c.append || c.bytes.size() > kLongestLine);
    if (!held.failure) continue;
    EXPECT_EQ(held.failure->number, raised.failure->number);
    EXPECT_EQ(held.failure->site, raised.failure->site);
    ASSERT_EQ(held.failure->context != nullptr, raised.failure->context != nullptr);
    if (!held.failure->context) continue;
    EXPECT_EQ(held.failure->context->file, raised.failure->context->file);
    EXPECT_EQ(held.failure->context->line, raised.failure->context->line);
    EXPECT_EQ(held.failure->context->host_error, raised.failure->context->host_error);
  }
}

// A file of many buffers is read ahead: a failed read still comes where
// reading line by line meets it, after every line of the buffers before,
// and the channel goes on from the file's place then, the read tried again:
// the line begun before it has lost its first part, as without reading
// ahead, and no byte is read twice.
TEST_F(FailureTest, AFailedReadAheadComesInItsPlace) {
  constexpr std::size_t kBuffer = 64 * 1024;
  std::string text;
  std::vector<std::string> lines;
  for (int line = 0; text.size() < 40 * kBuffer; ++line) {
    lines.push_back("line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 97), '.'));
    text += lines.back() + "\r\n";
  }
  put_file("big.txt", text);
  for (const int failing : {2, 3, 20, 38}) {
    SCOPED_TRACE("read " + std::to_string(failing));
    open_input("big.txt", 2);
    files_.fail(Call::read, failing, EIO);
    std::vector<std::string> read;
    ErrorNumber error = kNoError;
    while (error == kNoError && !at_end(2)) {
      error = error_of([&] { read.emplace_back(read_line(2)); });
    }
    EXPECT_EQ(error, ErrorNumber::kDeviceIoError);
    // Every line whose line end lies in the buffers before the failed read.
    const std::size_t before = static_cast<std::size_t>(failing - 1) * kBuffer;
    std::size_t whole = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos && end < before; end = text.find('\n', end + 1)) ++whole;
    EXPECT_EQ(read.size(), whole);
    std::vector<std::string> expected(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(whole));
    for (std::size_t start = before; start < text.size();) {
      const std::size_t end = text.find("\r\n", start);
      expected.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    while (!at_end(2)) read.emplace_back(read_line(2));
    EXPECT_EQ(read, expected);
    close_channel(2);
  }
}

// ---- Opening ----

struct OpenFault {
  Call call;
  int error;
  ErrorNumber input_number;   // open_input of an existing file
  ErrorNumber append_number;  // open_append of an existing file
};

TEST_F(FailureTest, HostFailuresWhileOpening) {
  put_file("f.txt", "x\r\n");
  // Names found from the current directory as it is at each open, so that
  // it is learned there.
  release_run_directory();
  const OpenFault faults[] = {
      {Call::open_for_reading, EIO, ErrorNumber::kDeviceIoError, kNoError},
      {Call::open_for_update, EIO, kNoError, ErrorNumber::kDeviceIoError},
      {Call::open_for_reading, ENXIO, ErrorNumber::kDeviceUnavailable, kNoError},
      {Call::open_for_update, ENODEV, kNoError, ErrorNumber::kDeviceUnavailable},
      {Call::open_for_update, EROFS, kNoError, ErrorNumber::kPermissionDenied},
      {Call::open_for_reading, EACCES, ErrorNumber::kPathFileAccessError, kNoError},
      {Call::open_for_update, EPERM, kNoError, ErrorNumber::kPathFileAccessError},
      {Call::open_for_reading, EMFILE, ErrorNumber::kTooManyFiles, kNoError},
      {Call::open_for_update, ENFILE, kNoError, ErrorNumber::kTooManyFiles},
      {Call::open_for_reading, ENOMEM, ErrorNumber::kOutOfMemory, kNoError},
      {Call::open_for_reading, ELOOP, ErrorNumber::kBadFileName, kNoError},
      {Call::open_for_update, ELOOP, kNoError, ErrorNumber::kBadFileName},
      {Call::describe, EIO, ErrorNumber::kDeviceIoError, ErrorNumber::kDeviceIoError},
      {Call::lock, EWOULDBLOCK, kNoError, ErrorNumber::kPermissionDenied},
      {Call::lock, EBADF, kNoError, ErrorNumber::kPathFileAccessError},
      {Call::lock, ENOLCK, kNoError, kNoError},
      // The current directory, when no directory is held: removed, or not to be learned.
      {Call::current_directory, ENOENT, ErrorNumber::kFileNotFound, ErrorNumber::kFileNotFound},
      {Call::current_directory, EACCES, ErrorNumber::kDeviceUnavailable, ErrorNumber::kDeviceUnavailable},
  };
  for (const OpenFault& fault : faults) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(fault.call) << " errno "
                                    << fault.error);
    files_.fail(fault.call, 1, fault.error);
    EXPECT_EQ(error_of([] { open_input("f.txt", 1); }), fault.input_number);
    files_.clear_faults();
    close_all_channels();
    files_.fail(fault.call, 1, fault.error);
    EXPECT_EQ(error_of([] { open_append("f.txt", 3); }), fault.append_number);
    files_.clear_faults();
    close_all_channels();
  }
  EXPECT_EQ(read_file("f.txt"), "x\r\n");
}

TEST_F(FailureTest, AFailedLockClosesTheFile) {
  put_file("h.his", "");
  files_.fail(Call::lock, 1, EWOULDBLOCK);
  EXPECT_EQ(error_of([] { open_append("h.his", 3); }), ErrorNumber::kPermissionDenied);
  EXPECT_EQ(files_.count(Call::close), 1);
  EXPECT_FALSE(is_open(3));
}

TEST_F(FailureTest, HostFailuresWhileCreating) {
  const struct {
    int error;
    ErrorNumber number;
  } faults[] = {
      {ENOSPC, ErrorNumber::kTooManyFiles}, {kQuotaExceeded, ErrorNumber::kTooManyFiles},   {EACCES, ErrorNumber::kPathFileAccessError},
      {EMFILE, ErrorNumber::kTooManyFiles}, {EROFS, ErrorNumber::kPermissionDenied}, {EIO, ErrorNumber::kDeviceIoError},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.error);
    files_.fail(Call::create_for_update, 1, fault.error);
    EXPECT_EQ(error_of([] { open_append("new.his", 3); }), fault.number);
    EXPECT_FALSE(is_open(3));
  }
}

TEST_F(FailureTest, AnUnreadableDirectoryHidesOtherLetterCases) {
  if (!test_platform::kNamesHaveLetterCase) GTEST_SKIP() << "names have no letter case on this host";
  put_file("TULMA.LOG", "x\r\n");
  files_.fail(Call::list_directory, 1, EACCES);
  EXPECT_EQ(error_of([] { open_input("tulma.log", 2); }), ErrorNumber::kFileNotFound);
  files_.fail(Call::list_directory, 1, EIO);
  EXPECT_EQ(error_of([] { open_input("tulma.log", 2); }), ErrorNumber::kDeviceIoError);
  open_input("tulma.log", 2);
  EXPECT_EQ(read_line(2), "x");
}

}  // namespace

}  // namespace tullog
