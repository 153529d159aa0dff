#include "host/file_system.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <string_view>
#include <vector>

#include <windows.h>

#include "host/win32_error.h"

namespace tullog {

namespace {

// The longest path the plain (not "\\?\") Win32 calls take, without its NUL.
constexpr std::size_t kPathLimit = MAX_PATH - 1;
// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kLargestTransfer = 1u << 30;
constexpr PathForm kWindowsPaths{'\\', true};

int last_error() { return posix_error_of(GetLastError()); }

// What a failed call gives: the last error.
template <typename T = Done>
HostResult<T> failed() {
  const int error = last_error();
  return HostResult<T>{T{}, error};
}

// What a call that only acts gives: `error`, 0 when it did.
HostResult<> acted(int error) { return HostResult<>{Done{}, error}; }

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring result(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), static_cast<int>(result.size()));
  return result;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::string result(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), static_cast<int>(result.size()), nullptr,
                      nullptr);
  return result;
}

// The file handle is kept in the C library's descriptor table, so that a
// handle is a small number as on POSIX.
HANDLE handle_of(FileHandle handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

// `file` entered in that table; closed, and EMFILE, when the table is full.
HostResult<FileHandle> entered(HANDLE file) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fd < 0) {
    CloseHandle(file);
    return HostResult<FileHandle>{-1, EMFILE};
  }
  return HostResult<FileHandle>{fd, 0};
}

// The text a call of the GetFullPathNameW kind writes into the buffer it is
// given: `call(size, buffer)` gives the text's length when it fits, the
// size it needs (its NUL counted) when it does not, or 0 when it fails.
template <typename Call>
HostResult<std::wstring> full_text(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return failed<std::wstring>();
    const bool fits = length < buffer.size();
    buffer.resize(length);
    if (fits) return HostResult<std::wstring>{std::move(buffer), 0};
  }
}

bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows reports a path through a file as a missing path; POSIX tells the
// two apart, and so do the errors above: the nearest existing part decides.
int missing_path_error(const std::string& path) {
  std::string part = path;
  for (;;) {
    const std::size_t separator = part.find_last_of("\\/");
    if (separator == std::string::npos || separator == 0) return ENOENT;
    part.resize(separator);
    const DWORD attributes = GetFileAttributesW(wide(part).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
    }
  }
}

// The POSIX error for an open of `path` that failed with `error`.
int open_error(DWORD error, const std::string& path) {
  return error == ERROR_PATH_NOT_FOUND ? missing_path_error(path) : posix_error_of(error);
}

// Other programs may read, write, rename and delete the file meanwhile, as
// on POSIX; the history's lock is what keeps a second run out.
HostResult<FileHandle> open_file(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory is refused as access denied; POSIX names it.
    if (error == ERROR_ACCESS_DENIED && is_directory(path)) return HostResult<FileHandle>{-1, EISDIR};
    return HostResult<FileHandle>{-1, open_error(error, path)};
  }
  return entered(file);
}

// What an open handle is: the console and NUL are character devices (NUL
// the one that discards), pipes are FIFOs; the volume and file index tell
// one file from another.
HostResult<FileFacts> describe_handle(HANDLE file) {
  HostResult<FileFacts> described;
  FileFacts& facts = described.value;
  switch (GetFileType(file)) {
    case FILE_TYPE_CHAR: {
      facts.kind = FileKind::character_device;
      DWORD mode = 0;
      facts.null_device = GetConsoleMode(file, &mode) == 0;
      return described;
    }
    case FILE_TYPE_PIPE:
      facts.kind = FileKind::fifo;
      return described;
    case FILE_TYPE_DISK:
      break;
    default:
      return described;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return failed<FileFacts>();
  facts.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                              : FileKind::regular;
  facts.device = information.dwVolumeSerialNumber;
  facts.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  facts.links = information.nNumberOfLinks;
  facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                                         information.nFileSizeLow);
  return described;
}

bool is_absolute(std::string_view path) {
  return (!path.empty() && (path.front() == '\\' || path.front() == '/')) || (path.size() >= 2 && path[1] == ':');
}

// A directory the run holds: the handle, and the absolute path it was
// opened by, which the paths given with it are found from.
struct HeldDirectory {
  FileHandle handle;
  std::string path;
};

// Windows finds a path only from a path, never from a handle. A held
// directory is opened without delete sharing, so that while the run holds it
// no program can rename or remove it: its path keeps naming it, and so every
// path found from that path stays in it. A directory above it could still be
// renamed on a file system that allows that while something below is open
// (NTFS does not); the path would then lead elsewhere or nowhere.
class WindowsFileSystem final : public FileSystem {
 public:
  PathForm path_form() const override { return kWindowsPaths; }

  HostResult<DirectoryHandle> open_directory(const std::string& path) override {
    const std::wstring given = wide(path);
    const HostResult<std::wstring> full = full_text(
        [&](DWORD size, wchar_t* buffer) { return GetFullPathNameW(given.c_str(), size, buffer, nullptr); });
    if (full.error != 0) return HostResult<DirectoryHandle>{{}, full.error};
    const std::wstring& absolute = full.value;
    const HANDLE directory = CreateFileW(absolute.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
      return HostResult<DirectoryHandle>{-1, open_error(GetLastError(), path)};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(directory, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(directory);
      return HostResult<DirectoryHandle>{-1, ENOTDIR};
    }
    const HostResult<FileHandle> held = entered(directory);
    if (held.error == 0) held_.push_back(HeldDirectory{held.value, narrow(absolute)});
    return held;
  }

  HostResult<std::string> current_directory() override {
    const HostResult<std::wstring> current =
        full_text([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
    if (current.error != 0) return HostResult<std::string>{{}, current.error};
    return HostResult<std::string>{narrow(current.value), 0};
  }

  HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& path) override {
    using Names = HostResult<std::vector<std::string>>;
    const std::string directory = found_from(from, path);
    std::string pattern = directory;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(wide(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // The search's error does not tell a file from a missing directory.
      const DWORD attributes = GetFileAttributesW(wide(directory).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return Names{{}, missing_path_error(directory)};
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Names{{}, ENOTDIR};
      // An empty directory (a drive's root has no "." or "..").
      if (error == ERROR_FILE_NOT_FOUND) return Names{};
      return Names{{}, posix_error_of(error)};
    }
    std::vector<std::string> names;
    int error = 0;
    do {
      const std::wstring_view entry_name = entry.cFileName;
      if (entry_name != L"." && entry_name != L"..") names.push_back(narrow(entry_name));
    } while (FindNextFileW(search, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) error = last_error();
    FindClose(search);
    return Names{std::move(names), error};
  }

  HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) override {
    return open_file(found_from(from, path), GENERIC_READ, OPEN_EXISTING);
  }

  HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) override {
    return open_file(found_from(from, path), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  }

  HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) override {
    return open_file(found_from(from, path), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  }

  HostResult<FileFacts> describe(FileHandle handle) override { return describe_handle(handle_of(handle)); }

  HostResult<FileFacts> describe_path(DirectoryHandle from, const std::string& path) override {
    const HANDLE file = CreateFileW(wide(found_from(from, path)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed<FileFacts>();
    const HostResult<FileFacts> described = describe_handle(file);
    CloseHandle(file);
    return described;
  }

  // The whole file and everything past its end, as flock takes it. A device
  // refuses byte-range locks with ERROR_INVALID_FUNCTION, which maps to the
  // unsupported lock that appending goes on without.
  HostResult<> lock(FileHandle handle) override {
    OVERLAPPED from_start{};
    if (LockFileEx(handle_of(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from_start)) {
      return {};
    }
    return failed();
  }

  HostResult<std::size_t> read(FileHandle handle, char* buffer, std::size_t size) override {
    DWORD count = 0;
    const auto piece = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (ReadFile(handle_of(handle), buffer, piece, &count, nullptr)) return HostResult<std::size_t>{count, 0};
    const DWORD error = GetLastError();
    // The writer of a pipe has gone: the end of the data, as on POSIX.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return HostResult<std::size_t>{0, 0};
    return HostResult<std::size_t>{0, posix_error_of(error)};
  }

  // A synchronous handle takes the offset from the OVERLAPPED record, and
  // moves its current offset past what it read.
  HostResult<std::size_t> read_at(FileHandle handle, std::int64_t offset, char* buffer, std::size_t size) override {
    DWORD count = 0;
    const auto piece = static_cast<DWORD>(std::min(size, kLargestTransfer));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    if (ReadFile(handle_of(handle), buffer, piece, &count, &at)) return HostResult<std::size_t>{count, 0};
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return HostResult<std::size_t>{0, 0};
    return HostResult<std::size_t>{0, posix_error_of(error)};
  }

  HostResult<std::size_t> write(FileHandle handle, const char* data, std::size_t size) override {
    std::size_t taken = 0;
    while (taken < size) {
      DWORD count = 0;
      const auto piece = static_cast<DWORD>(std::min(size - taken, kLargestTransfer));
      if (!WriteFile(handle_of(handle), data + taken, piece, &count, nullptr)) {
        return HostResult<std::size_t>{taken, last_error()};
      }
      if (count == 0) break;
      taken += count;
    }
    return HostResult<std::size_t>{taken, 0};
  }

  HostResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER place{};
    if (!SetFilePointerEx(handle_of(handle), distance, &place, from == SeekFrom::start ? FILE_BEGIN : FILE_END)) {
      return failed<std::int64_t>();
    }
    return HostResult<std::int64_t>{place.QuadPart, 0};
  }

  // SetEndOfFile cuts at the current offset, which ftruncate leaves alone:
  // it is put back afterwards.
  HostResult<> truncate(FileHandle handle, std::int64_t length) override {
    const HANDLE file = handle_of(handle);
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &here, FILE_CURRENT)) return failed();
    LARGE_INTEGER cut{};
    cut.QuadPart = length;
    if (!SetFilePointerEx(file, cut, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      const int error = last_error();
      SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
      return acted(error);
    }
    if (!SetFilePointerEx(file, here, nullptr, FILE_BEGIN)) return failed();
    return {};
  }

  HostResult<> close(FileHandle handle) override {
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [handle](const HeldDirectory& held) { return held.handle == handle; }),
                held_.end());
    if (_close(handle) != 0) return failed();
    return {};
  }

 private:
  // `path` as found from the directory `from`.
  std::string found_from(DirectoryHandle from, const std::string& path) const {
    if (from == kCurrentDirectory || is_absolute(path)) return path;
    const auto held = std::find_if(held_.begin(), held_.end(),
                                   [from](const HeldDirectory& each) { return each.handle == from; });
    if (held == held_.end()) return path;
    std::string found = held->path;
    if (found.back() != '\\' && found.back() != '/') found += '\\';
    return found + path;
  }

  std::vector<HeldDirectory> held_;
};

}  // namespace

FileSystem& host_file_system() {
  static WindowsFileSystem file_system;
  return file_system;
}

std::size_t host_path_limit() { return kPathLimit; }

PathForm host_path_form() { return kWindowsPaths; }

// Windows tells a file given as a directory only by a code of its own;
// asked first, it is told as POSIX tells it.
HostResult<> enter_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = last_error();
    return acted(error == ENOENT ? missing_path_error(path) : error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return acted(ENOTDIR);
  if (!SetCurrentDirectoryW(wide(path).c_str())) return failed();
  return {};
}

}  // namespace tullog
