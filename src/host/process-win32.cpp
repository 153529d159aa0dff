#include "host/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <utility>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <shellapi.h>

#include "host/win32_error.h"

namespace tullog {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The largest piece one WriteFile call is given.
constexpr std::size_t kLargestWrite = 1u << 30;

}  // namespace

// The C library gives the arguments in the ANSI code page, which loses the
// characters of a name that it lacks: they are taken as the system has them.
std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int at = 1; at < count; ++at) {
    const int length = static_cast<int>(wcslen(wide[at]));
    std::string text(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide[at], length, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[at], length, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

HostResult<> fill_standard_streams() {
  for (int fd = 0; fd < kStandardStreams; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) return {.error = errno};
    if (opened != fd) {
      const bool moved = _dup2(opened, fd) == 0;
      const int error = errno;
      _close(opened);
      if (!moved) return {.error = error};
    }
  }
  return {};
}

// The C library counts the NUL device as a character device, and so as a
// terminal; only a console answers GetConsoleMode.
bool is_terminal(int fd) {
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool same_file(int fd, int other_fd) {
  const HANDLE one = handle_of(fd);
  const HANDLE other = handle_of(other_fd);
  if (one == INVALID_HANDLE_VALUE || other == INVALID_HANDLE_VALUE) return false;
  // A process has one console; its handles tell no file identity.
  if (is_terminal(fd) || is_terminal(other_fd)) return is_terminal(fd) && is_terminal(other_fd);
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  if (!GetFileInformationByHandle(one, &a) || !GetFileInformationByHandle(other, &b)) return one == other;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Straight to the handle: the C library's text mode would put a CR before
// every LF.
HostResult<> write_bytes(int fd, std::string_view bytes) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) return {.error = posix_error_of(GetLastError())};
    if (written == 0) return {.error = EIO};
    bytes.remove_prefix(written);
  }
  return {};
}

void write_unreported(int fd, std::string_view bytes) { write_bytes(fd, bytes); }

// "~" names no directory to a Windows user: nothing is abbreviated.
std::string_view home_directory() { return {}; }

void end_process(int status) { std::_Exit(status); }

}  // namespace tullog
