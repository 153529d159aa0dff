// The file system behind the sequential files: the few host calls they make,
// each reporting the host's own error number (errno) and deciding nothing.
// The host's implementation is POSIX or Win32; tests put fakes in its place.
//
// Every call, and enter_directory, gives a HostResult<T> (host_result.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_result.h"

namespace tullog {

// An exhausted disk quota; a host without the number reports a full disk.
#ifdef EDQUOT
inline constexpr int kQuotaExceeded = EDQUOT;
#else
inline constexpr int kQuotaExceeded = ENOSPC;
#endif

// An open file as the host knows it.
using FileHandle = int;

// A directory held open (by open_directory) that the paths given with it
// are found from, or kCurrentDirectory. A path from the root is found from
// the root whatever directory is given with it.
using DirectoryHandle = FileHandle;

// Paths given with it are found from the current directory as it is then.
inline constexpr DirectoryHandle kCurrentDirectory = -1;

// Where a seek counts from.
enum class SeekFrom { start, end };

// How the host spells a path.
struct PathForm {
  char separator = '/';  // between the components of a path; '/' separates them on every host
  bool drives = false;   // an absolute path starts with a drive ("C:")
};

// What kind of file a handle holds.
enum class FileKind { regular, directory, character_device, block_device, fifo, socket, other };

// What an open file is, and which one: two handles hold the same file when
// `device` and `inode` are the same.
struct FileFacts {
  FileKind kind = FileKind::other;
  bool null_device = false;  // the device that reads as empty and discards what it is given
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 1;  // the names it has in directories; 0 once it has been removed
  std::int64_t size = 0;  // bytes, for a regular file
};

// A file just opened and what it is, as describe gives it (its error too).
struct DescribedFile {
  FileHandle handle = -1;
  HostResult<FileFacts> facts;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // How the paths given to and taken from the other calls are spelt.
  virtual PathForm path_form() const { return PathForm{}; }
  // The absolute name of the current directory.
  virtual HostResult<std::string> current_directory() = 0;
  // Holds the directory at `path` open, to find paths from; closed with
  // close. POSIX: the handle follows the directory wherever it is renamed
  // or moved, and a removed one finds nothing. Windows: the directory
  // cannot be renamed or removed while it is held, and paths are found
  // from the absolute path it had when opened.
  virtual HostResult<DirectoryHandle> open_directory(const std::string& path) = 0;
  // The entries of a directory, without "." and "..".
  virtual HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& directory) = 0;
  // The opens never wait for another program (a FIFO without a writer):
  // special files are told apart with describe once open.
  // Opens an existing file for reading; a directory fails with EISDIR.
  virtual HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) = 0;
  // Opens as open_for_reading does and describes the file opened, in one:
  // a host that learns what the file is as it opens it asks only once.
  virtual HostResult<DescribedFile> open_described_for_reading(DirectoryHandle from, const std::string& path) {
    const HostResult<FileHandle> opened = open_for_reading(from, path);
    if (opened.error != 0) return HostResult<DescribedFile>{DescribedFile{opened.value, {}}, opened.error};
    return HostResult<DescribedFile>{DescribedFile{opened.value, describe(opened.value)}, 0};
  }
  // Opens an existing file for reading and writing.
  virtual HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) = 0;
  // Opens a file for reading and writing, creating it empty when missing.
  virtual HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) = 0;
  // What the open file (or held directory) is.
  virtual HostResult<FileFacts> describe(FileHandle handle) = 0;
  // What the file at `path` is (links followed).
  virtual HostResult<FileFacts> describe_path(DirectoryHandle from, const std::string& path) = 0;
  // Takes an exclusive advisory lock without waiting; EWOULDBLOCK when
  // another open file holds one.
  virtual HostResult<> lock(FileHandle handle) = 0;
  // Reads up to `size` bytes at the current offset; the count read, 0 at the
  // end of the file. EINTR when a terminating signal ended a read that
  // blocked.
  virtual HostResult<std::size_t> read(FileHandle handle, char* buffer, std::size_t size) = 0;
  // Reads up to `size` bytes from `offset` on, whatever the current offset,
  // on any thread at once with other such reads of the handle; the count
  // read, 0 at the end of the file. The current offset is left where it was
  // on POSIX and may move on Windows: reading at the current offset
  // afterwards seeks first. ENOSYS where the file system has no such read.
  virtual HostResult<std::size_t> read_at(FileHandle handle, std::int64_t offset, char* buffer, std::size_t size) {
    (void)handle, (void)offset, (void)buffer, (void)size;
    return HostResult<std::size_t>{0, ENOSYS};
  }
  // Writes `size` bytes at the current offset; the count the file took,
  // fewer than `size` only with an error or when the file took no more (the
  // count holds with an error too).
  virtual HostResult<std::size_t> write(FileHandle handle, const char* data, std::size_t size) = 0;
  // Moves the current offset; the new offset.
  virtual HostResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) = 0;
  // Moves the current offset to `offset`, or past a hole that starts there
  // (bytes the file holds no data for, which read as NULs): to the next data,
  // or to the file's end when none follows; the new offset. A host that
  // cannot tell goes to `offset`.
  virtual HostResult<std::int64_t> seek_data(FileHandle handle, std::int64_t offset) {
    return seek(handle, offset, SeekFrom::start);
  }
  // Cuts the file to `length` bytes.
  virtual HostResult<> truncate(FileHandle handle, std::int64_t length) = 0;
  // Closes the file or held directory; the handle is gone whatever the result.
  virtual HostResult<> close(FileHandle handle) = 0;
};

// The host's file system (POSIX calls, interrupted ones retried unless a
// terminating signal has arrived; or Win32 calls, their errors given as the
// POSIX numbers).
FileSystem& host_file_system();

// The host's longest path name in bytes.
std::size_t host_path_limit();

// How the host spells its paths, as the user types them.
PathForm host_path_form();

// Makes `path` the process's current directory; ENOENT when it does not
// exist, ENOTDIR when it is no directory.
HostResult<> enter_directory(const std::string& path);

}  // namespace tullog
