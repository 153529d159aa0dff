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

// Exercises the host's file calls against real entries in a scratch directory and compares the
// errno values, counts, offsets and file facts they return with what the tests set up. Most tests
// reach their entries by full paths built by the fixture, with kCurrentDirectory as the base; the
// held-directory test passes an open directory handle and relative names instead. A result's value
// is meaningful mainly when its error is 0, so tests assert the error before they use a handle.
// Handles depend on order: a lock lasts until its handle is closed, and each seek or read moves
// the position that the next call starts from.
class HostFileSystemTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test builds paths on an empty
  // directory name.
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }

  std::string path(const char* name) const { return (directory_ / name).string(); }
  void make_file(const char* name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file before the next host call looks.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  FileSystem& files = host_file_system();
  ScratchDirectory scratch_{"tullog-host"};
  // Initialised from scratch_, so it must stay declared after it: members are constructed in
  // declaration order.
  std::filesystem::path directory_ = scratch_.path();
};

TEST_F(HostFileSystemTest, TellsWhatIsMissing) {
  make_file("plain", "x");
  EXPECT_EQ(files.open_for_reading(kCurrentDirectory, path("missing")).error, ENOENT);
  EXPECT_EQ(files.open_for_update(kCurrentDirectory, path("missing")).error, ENOENT);
  // Here a parent of the name exists but is a regular file, which gives ENOTDIR; ENOENT is kept
  // for names that are not there at all.
  EXPECT_EQ(files.open_for_reading(kCurrentDirectory, path("plain/inner")).error, ENOTDIR);
  EXPECT_EQ(files.list_directory(kCurrentDirectory, path("missing")).error, ENOENT);
  EXPECT_EQ(files.list_directory(kCurrentDirectory, path("plain")).error, ENOTDIR);
  EXPECT_EQ(files.open_directory(path("missing")).error, ENOENT);
  EXPECT_EQ(files.open_directory(path("plain")).error, ENOTDIR);
}

TEST_F(HostFileSystemTest, ADirectoryIsNoFileToRead) {
  EXPECT_EQ(files.open_for_reading(kCurrentDirectory, directory_.string()).error, EISDIR);
  EXPECT_EQ(files.open_for_update(kCurrentDirectory, directory_.string()).error, EISDIR);
}

// Opening and describing in one gives what the two calls give apart.
TEST_F(HostFileSystemTest, AnOpenDescribedGivesWhatDescribeGives) {
  make_file("plain", "abc");
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"a file", path("plain"), 0},
      {"a directory", directory_.string(), EISDIR},
      {"nothing", path("missing"), ENOENT},
      {"under a file", path("plain/inner"), ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostResult<DescribedFile> opened = files.open_described_for_reading(kCurrentDirectory, c.path);
    EXPECT_EQ(opened.error, files.open_for_reading(kCurrentDirectory, c.path).error);
    ASSERT_EQ(opened.error, c.error);
    if (c.error != 0) continue;
    // The description carries an error of its own, apart from the open's, so both must be 0 before
    // the facts are read.
    ASSERT_EQ(opened.value.facts.error, 0);
    const HostResult<FileFacts> described = files.describe(opened.value.handle);
    ASSERT_EQ(described.error, 0);
    const FileFacts& facts = opened.value.facts.value;
    EXPECT_EQ(facts.kind, FileKind::regular);
    EXPECT_EQ(facts.size, 3);
    EXPECT_FALSE(facts.null_device);
    EXPECT_EQ(facts.device, described.value.device);
    EXPECT_EQ(facts.inode, described.value.inode);
    EXPECT_EQ(facts.links, described.value.links);
    char buffer[4] = {};
    // The buffer is one byte larger than the file, so a count of 3 shows that the read began at
    // the start and stopped at the end of the data.
    EXPECT_EQ(files.read(opened.value.handle, buffer, sizeof buffer).value, 3u);
    EXPECT_EQ(files.close(opened.value.handle).error, 0);
  }
}

TEST_F(HostFileSystemTest, ListsTheEntriesOfADirectory) {
  make_file("b", "");
  make_file("A", "");
  HostResult<std::vector<std::string>> listed = files.list_directory(kCurrentDirectory, directory_.string());
  ASSERT_EQ(listed.error, 0);
  std::vector<std::string>& names = listed.value;
  // A directory yields its entries in no set order, so they are sorted first; upper case sorts
  // before lower case, which puts "A" ahead of "b". The exact comparison also shows that "." and
  // ".." are not listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));
}

TEST_F(HostFileSystemTest, ReadsWritesSeeksAndCuts) {
  const HostResult<FileHandle> created = files.create_for_update(kCurrentDirectory, path("f"));
  ASSERT_EQ(created.error, 0);
  const auto handle = created.value;
  // Not handed on to programs the process might start.
  EXPECT_FALSE(test_platform::handed_to_children(handle));
  EXPECT_EQ(files.write(handle, "abcdef", 6).value, 6u);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, 6);
  EXPECT_EQ(files.seek(handle, 2, SeekFrom::start).value, 2);
  char buffer[8] = {};
  // From offset 2 of 6 bytes only 4 remain, so the count is short of the 8 asked for; the next
  // read, at the end, gives 0.
  EXPECT_EQ(files.read(handle, buffer, sizeof buffer).value, 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(files.read(handle, buffer, sizeof buffer).value, 0u);
  EXPECT_EQ(files.truncate(handle, 3).error, 0);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, 3);
  EXPECT_EQ(files.close(handle).error, 0);
  // The closed handle must not be used again: this holds because nothing is opened in between that
  // could be given the same descriptor.
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).error, EBADF);
}

// A log grown past 4 GiB is read to its end; a 32-bit host's calls take
// such offsets only where they are built for them. The file is sparse: only
// the byte at the far end is written.
TEST_F(HostFileSystemTest, OffsetsBeyond32BitsReachTheFile) {
  // 5 GiB plus 3 is 5368709123; cut to 32 bits it would become 1073741827, so a narrowed offset
  // shows up as a different number. The shift is done on a 64-bit value because 5 << 30 does not
  // fit a 32-bit int.
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3;
  const HostResult<FileHandle> created = files.create_for_update(kCurrentDirectory, path("far"));
  ASSERT_EQ(created.error, 0);
  auto handle = created.value;
  EXPECT_EQ(files.truncate(handle, kFar).error, 0);
  EXPECT_EQ(files.seek(handle, 0, SeekFrom::end).value, kFar);
  EXPECT_EQ(files.seek(handle, kFar - 1, SeekFrom::start).value, kFar - 1);
  // Written at kFar - 1, the byte fills the last position and leaves the size at kFar.
  EXPECT_EQ(files.write(handle, "z", 1).value, 1u);
  EXPECT_EQ(files.close(handle).error, 0);

  const HostResult<FileHandle> opened = files.open_for_reading(kCurrentDirectory, path("far"));
  ASSERT_EQ(opened.error, 0);
  handle = opened.value;
  const HostResult<FileFacts> facts = files.describe(handle);
  EXPECT_EQ(facts.error, 0);
  EXPECT_EQ(facts.value.kind, FileKind::regular);
  EXPECT_EQ(files.seek(handle, kFar - 1, SeekFrom::start).value, kFar - 1);
  char last[2] = {};
  // Two bytes are asked for and one comes, so the byte read is the last of the file.
  EXPECT_EQ(files.read(handle, last, sizeof last).value, 1u);
  EXPECT_EQ(last[0], 'z');
  EXPECT_EQ(files.close(handle).error, 0);
}

TEST_F(HostFileSystemTest, ALockHeldElsewhereIsReported) {
  make_file("h", "");
  const HostResult<FileHandle> first = files.open_for_update(kCurrentDirectory, path("h"));
  const HostResult<FileHandle> second = files.open_for_update(kCurrentDirectory, path("h"));
  ASSERT_EQ(first.error, 0);
  ASSERT_EQ(second.error, 0);
  EXPECT_EQ(files.lock(first.value).error, 0);
  // Both handles belong to this process, so the lock is tied to the separate open and not to the
  // process. The second attempt reports the conflict at once instead of waiting.
  EXPECT_EQ(files.lock(second.value).error, EWOULDBLOCK);
  files.close(first.value);
  // Closing the first handle released its lock; no separate unlock call is made.
  EXPECT_EQ(files.lock(second.value).error, 0);
  files.close(second.value);
}

TEST_F(HostFileSystemTest, AFullDeviceTakesNothing) {
  const std::filesystem::path device = test_platform::full_device();
  if (device.empty()) GTEST_SKIP() << "no full device on this host";
  const HostResult<FileHandle> full = files.open_for_update(kCurrentDirectory, device.string());
  // Opening works even though the device is full; the lack of room shows only when a byte is
  // written.
  ASSERT_EQ(full.error, 0);
  const HostResult<std::size_t> taken = files.write(full.value, "x", 1);
  EXPECT_EQ(taken.value, 0u);
  EXPECT_EQ(taken.error, ENOSPC);
  files.close(full.value);
}

// What is found from a held directory after it is renamed, replaced by
// another of the same name, or removed: the directory held, wherever it has
// gone, or nothing; never the one that took its place. Where a held
// directory stays, none of these can be done to it.
TEST_F(HostFileSystemTest, AHeldDirectoryIsFoundWhereverItGoes) {
  enum class Move { renamed, replaced, removed };
  int case_number = 0;
  for (const Move move : {Move::renamed, Move::replaced, Move::removed}) {
    SCOPED_TRACE(move == Move::renamed ? "renamed" : move == Move::replaced ? "replaced" : "removed");
    // Each case gets its own parent, "1" to "3", so nothing left by one case is found by the next.
    const std::filesystem::path parent = directory_ / std::to_string(++case_number);
    const std::filesystem::path held_path = parent / "held";
    const std::filesystem::path moved = parent / "moved";
    std::filesystem::create_directories(held_path);
    std::ofstream(held_path / "f", std::ios::binary) << "mine";
    const HostResult<DirectoryHandle> held = files.open_directory(held_path.string());
    ASSERT_EQ(held.error, 0);
    EXPECT_FALSE(test_platform::handed_to_children(held.value));

    std::error_code error;
    if (move == Move::removed) {
      // The file goes first because remove takes a directory only when it is empty. The next call
      // overwrites this error, so what is checked below is the outcome for the directory itself.
      std::filesystem::remove(held_path / "f", error);
      std::filesystem::remove(held_path, error);
    } else {
      std::filesystem::rename(held_path, moved, error);
    }
    EXPECT_EQ(static_cast<bool>(error), test_platform::kHeldDirectoriesStay) << error.message();
    // True where the host let the held directory be moved or removed; the expectations below
    // branch on this and not on the platform.
    const bool followed = !error;
    if (move == Move::replaced && followed) {
      std::filesystem::create_directory(held_path);
      // The newcomer has a file of the same name with other contents, so reading "f" tells which
      // directory a lookup reached: "mine" or "other".
      std::ofstream(held_path / "f", std::ios::binary) << "other";
    }
    // Where the held directory now is; nowhere once removed.
    const std::filesystem::path now = !followed ? held_path : move == Move::removed ? std::filesystem::path() : moved;

    // The file is created before the listing is taken, which is why "new" is among the names
    // expected below.
    const HostResult<FileHandle> created = files.create_for_update(held.value, "new");
    const HostResult<FileHandle> opened = files.open_for_reading(held.value, "f");
    const HostResult<std::vector<std::string>> listed = files.list_directory(held.value, ".");
    const HostResult<FileFacts> facts = files.describe(held.value);
    EXPECT_EQ(facts.error, 0);
    EXPECT_EQ(facts.value.kind, FileKind::directory);
    // The open handle keeps a removed directory describable, with a link count of 0, but names can
    // no longer be found or created in it.
    if (now.empty()) {
      EXPECT_EQ(created.error, ENOENT);
      EXPECT_EQ(opened.error, ENOENT);
      EXPECT_TRUE(listed.value.empty());
      EXPECT_EQ(facts.value.links, 0u);
    } else {
      // Its file was removed before it, where the directory stays.
      const bool file_kept = move != Move::removed;
      ASSERT_EQ(created.error, 0);
      EXPECT_TRUE(std::filesystem::exists(now / "new"));
      std::vector<std::string> names = listed.value;
      std::sort(names.begin(), names.end());
      const std::vector<std::string> expected =
          file_kept ? std::vector<std::string>{"f", "new"} : std::vector<std::string>{"new"};
      EXPECT_EQ(names, expected);
      EXPECT_NE(facts.value.links, 0u);
      files.close(created.value);
      EXPECT_EQ(opened.error, file_kept ? 0 : ENOENT);
      if (opened.error == 0) {
        char buffer[8] = {};
        EXPECT_EQ(files.read(opened.value, buffer, sizeof buffer).value, 4u);
        EXPECT_EQ(std::string(buffer, 4), "mine");
        files.close(opened.value);
      }
    }
    if (move == Move::replaced && followed) {
      // The file created through the handle must not have landed in the directory that now bears
      // the old name.
      EXPECT_FALSE(std::filesystem::exists(held_path / "new"));
    }
    // A path from the root is found from the root.
    const HostResult<FileFacts> rooted = files.describe_path(held.value, parent.string());
    // The parent exists in every case, so an absolute path works even when the directory behind
    // the handle is gone.
    EXPECT_EQ(rooted.error, 0);
    EXPECT_EQ(files.close(held.value).error, 0);
  }
}

TEST_F(HostFileSystemTest, TheCurrentDirectoryIsAbsolute) {
  const HostResult<std::string> name = files.current_directory();
  ASSERT_EQ(name.error, 0);
  EXPECT_EQ(name.value, std::filesystem::current_path().string());
}

TEST_F(HostFileSystemTest, EntersADirectoryOrTellsWhyNot) {
  make_file("plain", "x");
  std::filesystem::create_directory(directory_ / "inner");
  // The current directory belongs to the whole process, so it is remembered here and restored
  // below for the tests that follow.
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
    EXPECT_EQ(enter_directory(path(c.name)).error, c.error) << c.name;
    // A failed attempt leaves the process where it was, also for "missing/below", where the first
    // part of the path already fails.
    EXPECT_EQ(std::filesystem::current_path(), started_in) << c.name;
  }
  ASSERT_EQ(enter_directory(path("inner")).error, 0);
  const HostResult<std::string> name = files.current_directory();
  EXPECT_EQ(name.error, 0);
  // The name was read while still inside "inner"; going back comes before the comparison, so the
  // process has left the scratch directory before it is cleaned up.
  std::filesystem::current_path(started_in);
  EXPECT_EQ(std::filesystem::path(name.value), std::filesystem::path(path("inner")));
}

}  // namespace

}  // namespace tullog
