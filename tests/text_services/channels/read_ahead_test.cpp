// Transfers made ahead on a thread of their own: the same transfers, in the
// same order, as reading without it, none after the end or a failure, and
// none waited for when they are dropped.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/channels/read_ahead.h"

namespace tullog {

namespace {

using detail::kReadAheadDepth;
using detail::ReadAhead;

using Call = FaultFileSystem::Call;

constexpr std::size_t kSize = 4096;
constexpr std::size_t kRoom = kSize + 64;

// Bytes that differ from one run of seven to the next, so that a transfer
// out of place shows.
std::string numbered_bytes(std::size_t bytes) {
  std::string text(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + (i / 7) % 26);
  return text;
}

class ReadAheadTest : public ScratchDirectoryTest {
 protected:
  FileHandle open_file(const std::string& text) {
    put_file("data.bin", text);
    const HostResult<FileHandle> opened = files_.open_for_reading(kCurrentDirectory, "data.bin");
    EXPECT_EQ(opened.error, 0);
    return opened.value;
  }
  FaultFileSystem files_;
};

TEST_F(ReadAheadTest, GivesTheTransfersInOrderAndNoneAfterTheEnd) {
  for (const std::size_t bytes : {std::size_t{0}, kSize / 2, kSize, 5 * kSize + kSize / 2, 80 * kSize}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::string text = numbered_bytes(bytes);
    const FileHandle handle = open_file(text);
    std::string read;
    std::size_t transfers = 0;
    {
      ReadAhead ahead(files_, handle, kSize, kRoom);
      auto buffer = std::make_unique<char[]>(kRoom);
      for (;;) {
        const HostResult<std::size_t> got = ahead.collect(buffer).value();
        ++transfers;
        ASSERT_EQ(got.error, 0);
        if (got.value == 0) break;
        read.append(buffer.get(), got.value);
      }
    }
    files_.close(handle);
    EXPECT_EQ(read, text);
    EXPECT_EQ(files_.count(Call::read), static_cast<int>(transfers));
    files_ = FaultFileSystem();
  }
}

TEST_F(ReadAheadTest, AFailedTransferIsTheLast) {
  const FileHandle handle = open_file(numbered_bytes(50 * kSize));
  files_.fail(Call::read, 3, EIO);
  {
    ReadAhead ahead(files_, handle, kSize, kRoom);
    auto buffer = std::make_unique<char[]>(kRoom);
    EXPECT_EQ(ahead.collect(buffer)->value, kSize);
    EXPECT_EQ(ahead.collect(buffer)->value, kSize);
    EXPECT_EQ(ahead.collect(buffer)->error, EIO);
  }
  files_.close(handle);
  EXPECT_EQ(files_.count(Call::read), 3);
}

TEST_F(ReadAheadTest, DroppedWithTransfersNotTaken) {
  const FileHandle handle = open_file(numbered_bytes(200 * kSize));
  {
    ReadAhead ahead(files_, handle, kSize, kRoom);
    auto buffer = std::make_unique<char[]>(kRoom);
    EXPECT_EQ(ahead.collect(buffer)->value, kSize);
  }
  files_.close(handle);
  EXPECT_GE(files_.count(Call::read), 1);
  EXPECT_LE(files_.count(Call::read), static_cast<int>(1 + kReadAheadDepth));
}

}  // namespace

}  // namespace tullog
