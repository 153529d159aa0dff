// The host's files read in pieces of chosen sizes, so that short inputs
// still meet the refills wherever they can happen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/file_system.h"

namespace tullog {

// Reads give at most the sizes given, in turn; none given: whole reads.
class PieceFileSystem final : public FileSystem {
 public:
  void use_pieces(std::vector<std::size_t> pieces) {
    pieces_ = std::move(pieces);
    // Starts again at the first size, so the same pieces cut the same sequence of reads in the
    // same way.
    next_ = 0;
  }

  PathForm path_form() const override { return host().path_form(); }
  HostResult<std::string> current_directory() override { return host().current_directory(); }
  HostResult<DirectoryHandle> open_directory(const std::string& path) override {
    return host().open_directory(path);
  }
  HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& directory) override {
    return host().list_directory(from, directory);
  }
  HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) override {
    return host().open_for_reading(from, path);
  }
  HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) override {
    return host().open_for_update(from, path);
  }
  HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) override {
    return host().create_for_update(from, path);
  }
  HostResult<FileFacts> describe(FileHandle handle) override { return host().describe(handle); }
  HostResult<FileFacts> describe_path(DirectoryHandle from, const std::string& path) override {
    return host().describe_path(from, path);
  }
  HostResult<> lock(FileHandle handle) override { return host().lock(handle); }
  HostResult<std::size_t> read(FileHandle handle, char* buffer, std::size_t size) override {
    // The empty check also keeps the remainder from dividing by zero. With pieces {2, 5}, three
    // reads of 64 bytes ask the host for 2, 5 and 2. The turn is shared by all handles and moves
    // on with each read, even one that gets less than its piece. A piece of 0 would look like the
    // end of the file, so sizes must be at least 1.
    if (!pieces_.empty()) size = std::min(size, pieces_[next_++ % pieces_.size()]);
    return host().read(handle, buffer, size);
  }
  HostResult<std::size_t> write(FileHandle handle, const char* bytes, std::size_t size) override {
    return host().write(handle, bytes, size);
  }
  // Seeking leaves the turn alone: the next read takes the next size, wherever it starts.
  HostResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    return host().seek(handle, offset, from);
  }
  HostResult<std::int64_t> seek_data(FileHandle handle, std::int64_t offset) override {
    return host().seek_data(handle, offset);
  }
  HostResult<> truncate(FileHandle handle, std::int64_t length) override { return host().truncate(handle, length); }
  HostResult<> close(FileHandle handle) override { return host().close(handle); }

 private:
  static FileSystem& host() { return host_file_system(); }
  std::vector<std::size_t> pieces_;
  std::size_t next_ = 0;
};

// Whole buffers (none), fixed sizes, or sizes that vary from read to read,
// chosen by one byte.
inline std::vector<std::size_t> pieces_for(std::uint8_t choice) {
  static const std::size_t kFixed[] = {1, 2, 3, 5, 7, 16, 31, 64, 100};
  // An empty list makes read pass sizes on unchanged.
  if (choice < 64) return {};
  // One size for every read: a choice of 66 leaves remainder 3 of 9 and gives 5.
  if (choice < 192) return {kFixed[choice % std::size(kFixed)]};
  std::vector<std::size_t> sizes;
  std::uint32_t state = choice;
  for (int i = 0; i < 8; ++i) {
    // Unsigned arithmetic wraps, so a choice gives the same eight sizes on every run.
    state = state * 1103515245u + 12345u;
    // Takes the high bits, as the low ones of such a generator repeat after few steps. The result
    // lies between 1 and 80, never 0: for a choice of 192 the first state is 1421541881, shifted
    // 21691, remainder 11, size 12.
    sizes.push_back(1 + (state >> 16) % 80);
  }
  return sizes;
}

}  // namespace tullog
