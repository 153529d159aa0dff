#include "host/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/signals.h"

namespace tullog {

// Offsets are 64-bit in the interface; a build whose file calls take fewer
// bits (32-bit hosts without _FILE_OFFSET_BITS=64) would cut them.
static_assert(sizeof(off_t) == sizeof(std::int64_t), "the file calls need 64-bit offsets");

namespace {

template <typename T = Done>
HostResult<T> failed() {
  const int error = errno;
  return HostResult<T>{T{}, error};
}

// What `call` gives, the call made again while it fails (gives less than 0)
// and taken_up_again says so; errno tells why a failure failed.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || !taken_up_again(errno)) return result;
  }
}

// What a call that only acts gives (0 when it did), the call made again
// whenever it is interrupted, whether or not a terminating signal came.
template <typename Call>
HostResult<> acted(Call call) {
  while (call() != 0) {
    if (errno != EINTR) return failed();
  }
  return {};
}

int at(DirectoryHandle from) { return from == kCurrentDirectory ? AT_FDCWD : from; }

// A held directory is only searched and listed: where the host can hold one
// for searching alone, a directory the user may search but not read still
// holds the run.
#if defined(O_PATH)
constexpr int kHoldDirectory = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int kHoldDirectory = O_SEARCH | O_DIRECTORY;
#else
constexpr int kHoldDirectory = O_RDONLY | O_DIRECTORY;
#endif

// Opens without waiting: a FIFO opens at once whether or not another program
// holds its other end. The handle blocks as usual afterwards.
HostResult<FileHandle> open_file(DirectoryHandle from, const std::string& path, int flags) {
  const int fd = retried([&] { return ::openat(at(from), path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666); });
  if (fd < 0) return failed<FileHandle>();
  // The status flags set are those of `flags` (F_SETFL leaves the access
  // mode, the creation flags and O_LARGEFILE as they are): O_NONBLOCK is
  // cleared with no call to read the flags first.
  if (fcntl(fd, F_SETFL, flags) == -1) {
    const int error = errno;
    ::close(fd);
    return HostResult<FileHandle>{-1, error};
  }
  return HostResult<FileHandle>{fd, 0};
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

constexpr const char* kNullDevice = "/dev/null";

FileFacts described(const struct stat& found) {
  FileFacts facts;
  facts.kind = kind_of(found.st_mode);
  facts.device = static_cast<std::uint64_t>(found.st_dev);
  facts.inode = static_cast<std::uint64_t>(found.st_ino);
  facts.links = static_cast<std::uint64_t>(found.st_nlink);
  facts.size = static_cast<std::int64_t>(found.st_size);
  struct stat null_device {};
  facts.null_device = facts.kind == FileKind::character_device && ::stat(kNullDevice, &null_device) == 0 &&
                      S_ISCHR(null_device.st_mode) && null_device.st_rdev == found.st_rdev;
  return facts;
}

// Opens an existing file for reading, what it is in `found` (or why it
// could not be looked at in `look_error`). POSIX opens a directory for
// reading; this program only reads files. The one look at the file answers
// that and a description both.
HostResult<FileHandle> opened_for_reading(DirectoryHandle from, const std::string& path, struct stat& found,
                                          int& look_error) {
  const HostResult<FileHandle> opened = open_file(from, path, O_RDONLY);
  if (opened.error != 0) return opened;
  if (::fstat(opened.value, &found) != 0) {
    look_error = errno;
    return opened;
  }
  if (S_ISDIR(found.st_mode)) {
    ::close(opened.value);
    return HostResult<FileHandle>{-1, EISDIR};
  }
  return opened;
}

class PosixFileSystem final : public FileSystem {
 public:
  HostResult<std::string> current_directory() override {
    std::string buffer(256, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        buffer.resize(std::string_view(buffer.c_str()).size());
        return HostResult<std::string>{std::move(buffer), 0};
      }
      if (errno != ERANGE) return failed<std::string>();
      buffer.resize(buffer.size() * 2);
    }
  }

  HostResult<DirectoryHandle> open_directory(const std::string& path) override {
    const int fd = retried([&] { return ::open(path.c_str(), kHoldDirectory | O_CLOEXEC); });
    if (fd < 0) return failed<DirectoryHandle>();
    return HostResult<DirectoryHandle>{fd, 0};
  }

  HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& directory) override {
    const int fd = retried([&] { return ::openat(at(from), directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return failed<std::vector<std::string>>();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const int error = errno;
      ::close(fd);
      return HostResult<std::vector<std::string>>{{}, error};
    }
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    ::closedir(stream);
    return HostResult<std::vector<std::string>>{std::move(names), error};
  }

  HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) override {
    struct stat found {};
    int look_error = 0;
    return opened_for_reading(from, path, found, look_error);
  }

  HostResult<DescribedFile> open_described_for_reading(DirectoryHandle from, const std::string& path) override {
    struct stat found {};
    int look_error = 0;
    const HostResult<FileHandle> opened = opened_for_reading(from, path, found, look_error);
    if (opened.error != 0) return HostResult<DescribedFile>{DescribedFile{opened.value, {}}, opened.error};
    const HostResult<FileFacts> facts = look_error != 0 ? HostResult<FileFacts>{{}, look_error}
                                                        : HostResult<FileFacts>{described(found), 0};
    return HostResult<DescribedFile>{DescribedFile{opened.value, facts}, 0};
  }

  HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) override {
    return open_file(from, path, O_RDWR);
  }

  HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) override {
    return open_file(from, path, O_RDWR | O_CREAT);
  }

  HostResult<FileFacts> describe(FileHandle handle) override {
    struct stat found {};
    if (::fstat(handle, &found) != 0) return failed<FileFacts>();
    return HostResult<FileFacts>{described(found), 0};
  }

  HostResult<FileFacts> describe_path(DirectoryHandle from, const std::string& path) override {
    struct stat found {};
    if (::fstatat(at(from), path.c_str(), &found, 0) != 0) return failed<FileFacts>();
    return HostResult<FileFacts>{described(found), 0};
  }

  HostResult<> lock(FileHandle handle) override {
    return acted([&] { return ::flock(handle, LOCK_EX | LOCK_NB); });
  }

  HostResult<std::size_t> read(FileHandle handle, char* buffer, std::size_t size) override {
    const ssize_t count = retried([&] { return ::read(handle, buffer, size); });
    if (count < 0) return failed<std::size_t>();
    return HostResult<std::size_t>{static_cast<std::size_t>(count), 0};
  }

  HostResult<std::size_t> read_at(FileHandle handle, std::int64_t offset, char* buffer, std::size_t size) override {
    const ssize_t count = retried([&] { return ::pread(handle, buffer, size, static_cast<off_t>(offset)); });
    if (count < 0) return failed<std::size_t>();
    return HostResult<std::size_t>{static_cast<std::size_t>(count), 0};
  }

  HostResult<std::size_t> write(FileHandle handle, const char* data, std::size_t size) override {
    std::size_t taken = 0;
    while (taken < size) {
      const ssize_t count = retried([&] { return ::write(handle, data + taken, size - taken); });
      if (count < 0) return HostResult<std::size_t>{taken, errno};
      if (count == 0) break;
      taken += static_cast<std::size_t>(count);
    }
    return HostResult<std::size_t>{taken, 0};
  }

  HostResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    const off_t place =
        ::lseek(handle, static_cast<off_t>(offset), from == SeekFrom::start ? SEEK_SET : SEEK_END);
    if (place < 0) return failed<std::int64_t>();
    return HostResult<std::int64_t>{static_cast<std::int64_t>(place), 0};
  }

  HostResult<std::int64_t> seek_data(FileHandle handle, std::int64_t offset) override {
#if defined(SEEK_DATA)
    const off_t data = ::lseek(handle, static_cast<off_t>(offset), SEEK_DATA);
    // Data before `offset` would be read twice: never taken.
    if (data >= static_cast<off_t>(offset)) return HostResult<std::int64_t>{static_cast<std::int64_t>(data), 0};
    // ENXIO: no data from `offset` to the end. Any other failure (a file
    // system that keeps no holes) leaves the file where it was asked.
    if (data < 0 && errno == ENXIO) {
      const off_t end = ::lseek(handle, 0, SEEK_END);
      if (end >= static_cast<off_t>(offset)) return HostResult<std::int64_t>{static_cast<std::int64_t>(end), 0};
    }
#endif
    return seek(handle, offset, SeekFrom::start);
  }

  HostResult<> truncate(FileHandle handle, std::int64_t length) override {
    return acted([&] { return ::ftruncate(handle, static_cast<off_t>(length)); });
  }

  HostResult<> close(FileHandle handle) override {
    // An interrupted close has still released the descriptor (Linux, macOS):
    // trying again could close a descriptor opened since.
    if (::close(handle) != 0 && errno != EINTR) return failed();
    return {};
  }
};

}  // namespace

FileSystem& host_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

std::size_t host_path_limit() {
#ifdef PATH_MAX
  return PATH_MAX - 1;  // PATH_MAX counts the terminating NUL
#else
  return 4095;
#endif
}

PathForm host_path_form() { return PathForm{}; }

HostResult<> enter_directory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return failed();
  return {};
}

}  // namespace tullog
