// The host's file calls report the host's facts: what the sequential files
// tell apart depends on these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"

namespace tullog {

namespace {

class HostFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }

  std::string path(const char* name) const { return (directory_ / name).string(); }
  void make_file(const char* name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  FileSystem& files = host_file_system();
  ScratchDirectory scratch_{"tullog-host"};
  std::filesystem::path directory_ = scratch_.path();
};

TEST_F(HostFileSystemTest, TellsWhatIsMissing) {
  make_file("plain", "x");
  EXPECT_EQ(files.open_for_reading(path("missing")).error, ENOENT);
  EXPECT_EQ(files.open_for_update(path("missing")).error, ENOENT);
  EXPECT_EQ(files.open_for_reading(path("plain/inner")).error, ENOTDIR);
  std::vector<std::string> names;
  EXPECT_EQ(files.list_directory(path("missing"), names), ENOENT);
  EXPECT_EQ(files.list_directory(path("plain"), names), ENOTDIR);
}

TEST_F(HostFileSystemTest, ADirectoryIsNoFileToRead) {
  EXPECT_EQ(files.open_for_reading(directory_.string()).error, EISDIR);
  EXPECT_EQ(files.open_for_update(directory_.string()).error, EISDIR);
}

TEST_F(HostFileSystemTest, ListsTheEntriesOfADirectory) {
  make_file("b", "");
  make_file("A", "");
  std::vector<std::string> names;
  ASSERT_EQ(files.list_directory(directory_.string(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));
}

TEST_F(HostFileSystemTest, ReadsWritesSeeksAndCuts) {
  const HostResult created = files.create_for_update(path("f"));
  ASSERT_EQ(created.error, 0);
  const auto handle = static_cast<FileHandle>(created.value);
  // Not handed on to programs the process might start.
  EXPECT_FALSE(test_platform::handed_to_children(handle));
  EXPECT_EQ(files.write(handle, "abcdef", 6).value, 6);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, 6);
  EXPECT_EQ(files.seek(handle, 2, SeekFrom::start).value, 2);
  char buffer[8] = {};
  EXPECT_EQ(files.read(handle, buffer, sizeof buffer).value, 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(files.read(handle, buffer, sizeof buffer).value, 0);
  EXPECT_EQ(files.truncate(handle, 3), 0);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, 3);
  EXPECT_EQ(files.close(handle), 0);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).error, EBADF);
}

// A log grown past 4 GiB is read to its end; a 32-bit host's calls take
// such offsets only where they are built for them. The file is sparse: only
// the byte at the far end is written.
TEST_F(HostFileSystemTest, OffsetsBeyond32BitsReachTheFile) {
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3;
  const HostResult created = files.create_for_update(path("far"));
  ASSERT_EQ(created.error, 0);
  auto handle = static_cast<FileHandle>(created.value);
  EXPECT_EQ(files.truncate(handle, kFar), 0);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, kFar);
  EXPECT_EQ(files.seek(handle, kFar - 1, SeekFrom::start).value, kFar - 1);
  EXPECT_EQ(files.write(handle, "z", 1).value, 1);
  EXPECT_EQ(files.close(handle), 0);

  const HostResult opened = files.open_for_reading(path("far"));
  ASSERT_EQ(opened.error, 0);
  handle = static_cast<FileHandle>(opened.value);
  FileFacts facts;
  EXPECT_EQ(files.describe(handle, facts), 0);
  EXPECT_EQ(facts.kind, FileKind::regular);
  EXPECT_EQ(files.seek(handle, kFar - 1, SeekFrom::start).value, kFar - 1);
  char last[2] = {};
  EXPECT_EQ(files.read(handle, last, sizeof last).value, 1);
  EXPECT_EQ(last[0], 'z');
  EXPECT_EQ(files.close(handle), 0);
}

TEST_F(HostFileSystemTest, ALockHeldElsewhereIsReported) {
  make_file("h", "");
  const HostResult first = files.open_for_update(path("h"));
  const HostResult second = files.open_for_update(path("h"));
  ASSERT_EQ(first.error, 0);
  ASSERT_EQ(second.error, 0);
  EXPECT_EQ(files.lock(static_cast<FileHandle>(first.value)), 0);
  EXPECT_EQ(files.lock(static_cast<FileHandle>(second.value)), EWOULDBLOCK);
  files.close(static_cast<FileHandle>(first.value));
  EXPECT_EQ(files.lock(static_cast<FileHandle>(second.value)), 0);
  files.close(static_cast<FileHandle>(second.value));
}

TEST_F(HostFileSystemTest, AFullDeviceTakesNothing) {
  const std::filesystem::path device = test_platform::full_device();
  if (device.empty()) GTEST_SKIP() << "no full device on this host";
  const HostResult full = files.open_for_update(device.string());
  ASSERT_EQ(full.error, 0);
  const HostResult taken = files.write(static_cast<FileHandle>(full.value), "x", 1);
  EXPECT_EQ(taken.value, 0);
  EXPECT_EQ(taken.error, ENOSPC);
  files.close(static_cast<FileHandle>(full.value));
}

TEST_F(HostFileSystemTest, TheCurrentDirectoryIsAbsolute) {
  std::string name;
  ASSERT_EQ(files.current_directory(name), 0);
  EXPECT_EQ(name, std::filesystem::current_path().string());
}

TEST_F(HostFileSystemTest, EntersADirectoryOrTellsWhyNot) {
  make_file("plain", "x");
  std::filesystem::create_directory(directory_ / "inner");
  const std::filesystem::path started_in = std::filesystem::current_path();
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {
           Case{"missing", ENOENT},
           Case{"missing/below", ENOENT},
           Case{"plain", ENOTDIR},
           Case{"plain/below", ENOTDIR},
       }) {
    EXPECT_EQ(enter_directory(path(c.name)), c.error) << c.name;
    EXPECT_EQ(std::filesystem::current_path(), started_in) << c.name;
  }
  ASSERT_EQ(enter_directory(path("inner")), 0);
  std::string name;
  EXPECT_EQ(files.current_directory(name), 0);
  std::filesystem::current_path(started_in);
  EXPECT_EQ(std::filesystem::path(name), std::filesystem::path(path("inner")));
}

}  // namespace

}  // namespace tullog
