#include "host/file_system.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <string_view>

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

HostResult failed() { return HostResult{0, last_error()}; }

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

// Other programs may read, write, rename and delete the file meanwhile, as
// on POSIX; the history's lock is what keeps a second run out.
HostResult open_file(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory is refused as access denied; POSIX names it.
    if (error == ERROR_ACCESS_DENIED && is_directory(path)) return HostResult{0, EISDIR};
    if (error == ERROR_PATH_NOT_FOUND) return HostResult{0, missing_path_error(path)};
    return HostResult{0, posix_error_of(error)};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fd < 0) {
    CloseHandle(file);
    return HostResult{0, EMFILE};
  }
  return HostResult{fd, 0};
}

// What an open handle is: the console and NUL are character devices (NUL
// the one that discards), pipes are FIFOs; the volume and file index tell
// one file from another.
int describe_handle(HANDLE file, FileFacts& facts) {
  facts = FileFacts{};
  switch (GetFileType(file)) {
    case FILE_TYPE_CHAR: {
      facts.kind = FileKind::character_device;
      DWORD mode = 0;
      facts.null_device = GetConsoleMode(file, &mode) == 0;
      return 0;
    }
    case FILE_TYPE_PIPE:
      facts.kind = FileKind::fifo;
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      return 0;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return last_error();
  facts.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                              : FileKind::regular;
  facts.device = information.dwVolumeSerialNumber;
  facts.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return 0;
}

class WindowsFileSystem final : public FileSystem {
 public:
  PathForm path_form() const override { return kWindowsPaths; }

  int current_directory(std::string& name) override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (length == 0) return last_error();
      if (length < buffer.size()) {
        buffer.resize(length);
        name = narrow(buffer);
        return 0;
      }
      buffer.resize(length);
    }
  }

  int list_directory(const std::string& directory, std::vector<std::string>& names) override {
    std::string pattern = directory;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(wide(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // The search's error does not tell a file from a missing directory.
      const DWORD attributes = GetFileAttributesW(wide(directory).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return missing_path_error(directory);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
      // An empty directory (a drive's root has no "." or "..").
      if (error == ERROR_FILE_NOT_FOUND) {
        names.clear();
        return 0;
      }
      return posix_error_of(error);
    }
    names.clear();
    int error = 0;
    do {
      const std::wstring_view entry_name = entry.cFileName;
      if (entry_name != L"." && entry_name != L"..") names.push_back(narrow(entry_name));
    } while (FindNextFileW(search, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) error = last_error();
    FindClose(search);
    return error;
  }

  HostResult open_for_reading(const std::string& path) override {
    return open_file(path, GENERIC_READ, OPEN_EXISTING);
  }

  HostResult open_for_update(const std::string& path) override {
    return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  }

  HostResult create_for_update(const std::string& path) override {
    return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  }

  // The whole file and everything past its end, as flock takes it. A device
  // refuses byte-range locks with ERROR_INVALID_FUNCTION, which maps to the
  // unsupported lock that appending goes on without.
  int describe(FileHandle handle, FileFacts& facts) override {
    return describe_handle(handle_of(handle), facts);
  }

  int describe_path(const std::string& path, FileFacts& facts) override {
    const HANDLE file = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    const int described = describe_handle(file, facts);
    CloseHandle(file);
    return described;
  }

  int lock(FileHandle handle) override {
    OVERLAPPED from_start{};
    if (LockFileEx(handle_of(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from_start)) {
      return 0;
    }
    return last_error();
  }

  HostResult read(FileHandle handle, char* buffer, std::size_t size) override {
    DWORD count = 0;
    const auto piece = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (ReadFile(handle_of(handle), buffer, piece, &count, nullptr)) return HostResult{count, 0};
    const DWORD error = GetLastError();
    // The writer of a pipe has gone: the end of the data, as on POSIX.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return HostResult{0, 0};
    return HostResult{0, posix_error_of(error)};
  }

  HostResult write(FileHandle handle, const char* data, std::size_t size) override {
    std::size_t taken = 0;
    while (taken < size) {
      DWORD count = 0;
      const auto piece = static_cast<DWORD>(std::min(size - taken, kLargestTransfer));
      if (!WriteFile(handle_of(handle), data + taken, piece, &count, nullptr)) {
        return HostResult{static_cast<std::int64_t>(taken), last_error()};
      }
      if (count == 0) break;
      taken += count;
    }
    return HostResult{static_cast<std::int64_t>(taken), 0};
  }

  HostResult seek(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER place{};
    if (!SetFilePointerEx(handle_of(handle), distance, &place, from == SeekFrom::start ? FILE_BEGIN : FILE_END)) {
      return failed();
    }
    return HostResult{place.QuadPart, 0};
  }

  // SetEndOfFile cuts at the current offset, which ftruncate leaves alone:
  // it is put back afterwards.
  int truncate(FileHandle handle, std::int64_t length) override {
    const HANDLE file = handle_of(handle);
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &here, FILE_CURRENT)) return last_error();
    LARGE_INTEGER cut{};
    cut.QuadPart = length;
    if (!SetFilePointerEx(file, cut, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      const int error = last_error();
      SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
      return error;
    }
    if (!SetFilePointerEx(file, here, nullptr, FILE_BEGIN)) return last_error();
    return 0;
  }

  int close(FileHandle handle) override {
    if (_close(handle) != 0) return last_error();
    return 0;
  }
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
int enter_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = last_error();
    return error == ENOENT ? missing_path_error(path) : error;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  return SetCurrentDirectoryW(wide(path).c_str()) ? 0 : last_error();
}

}  // namespace tullog
