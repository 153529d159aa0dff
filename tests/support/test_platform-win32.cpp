#include "support/test_platform.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <windows.h>

namespace tullog {

namespace test_platform {

namespace {

constexpr int kCannotStart = 127;
// A run that takes longer has hung; it is ended and fails.
constexpr DWORD kRunMilliseconds = 60'000;
constexpr int kHung = -1;

std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A handle the child inherits, for its standard streams.
HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A Unix path from the build (under wine) as the drive path it is on: the
// current drive's root.
std::wstring windows_path(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).make_preferred().wstring();
}

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

const bool kNamesHaveLetterCase = false;
const bool kNamesMayHoldWildcards = false;
const bool kHeldDirectoriesStay = true;

bool handed_to_children(int fd) {
  DWORD flags = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return GetHandleInformation(handle, &flags) != 0 && (flags & HANDLE_FLAG_INHERIT) != 0;
}

HeldLock::HeldLock(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED from_start{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from_start)) {
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<long long>(file);
}

HeldLock::~HeldLock() {
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool lock_is_free(const std::filesystem::path& path) {
  const HeldLock other(path);
  return other.held();
}

std::string file_contents(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // A read moves the file's offset even from an explicit place: it is put back.
  LARGE_INTEGER here{};
  const LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, &here, FILE_CURRENT)) return {};
  SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
  std::string all;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
  SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
  return all;
}

bool empty_file(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

std::string code_page_437_by_system(unsigned char code) {
  constexpr UINT kCodePage437 = 437;
  const char in = static_cast<char>(code);
  wchar_t wide[4] = {};
  const int length = MultiByteToWideChar(kCodePage437, MB_ERR_INVALID_CHARS, &in, 1, wide, 4);
  if (length <= 0) return {};
  char out[8] = {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, out, sizeof out, nullptr, nullptr);
  return size > 0 ? std::string(out, static_cast<std::size_t>(size)) : std::string{};
}

int write_refusing_descriptor() { return _open("NUL", _O_RDONLY); }

void close_descriptor(int fd) { _close(fd); }

StandardOutputOn::StandardOutputOn(const std::filesystem::path& path) {
  std::fflush(stdout);
  const int file = _wopen(path.wstring().c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (file < 0) return;
  saved_ = _dup(1);
  if (saved_ >= 0 && _dup2(file, 1) != 0) {
    _close(saved_);
    saved_ = -1;
  }
  _close(file);
}

StandardOutputOn::~StandardOutputOn() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
}

// Windows has no such device; the one wine would reach through its Z: drive
// is not a Windows device.
std::filesystem::path full_device() { return {}; }

// Windows sets no limit on the size of a process's files.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

// Windows has no superuser whom the read-only attribute does not bind; wine
// keeps the attribute in the Unix permission bits, which bind its user
// unless that is the superuser, whose rights a Windows program cannot give up.
int without_rights(const std::function<int()>& work) {
  if (running_under_wine()) return kCannotDropRights;
  return work();
}

RunResult run_program(const std::filesystem::path& program, const std::filesystem::path& directory,
                      const std::filesystem::path& output, bool unprivileged,
                      const std::vector<std::string>& arguments) {
  RunResult result;
  if (unprivileged && without_rights([] { return 0; }) == kCannotDropRights) {
    result.status = kCannotDropRights;
    return result;
  }
  const HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = inheritable(output, GENERIC_WRITE, CREATE_ALWAYS);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    result.status = kCannotStart;
    return result;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring application = windows_path(program);
  std::wstring command_line = L"\"" + application + L"\"";
  // Each in quotes: the tests give no argument holding a quote or ending
  // with a backslash.
  for (const std::string& argument : arguments) {
    const int size = static_cast<int>(argument.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, argument.data(), size, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argument.data(), size, wide.data(), static_cast<int>(wide.size()));
    command_line += L" \"" + wide + L"\"";
  }
  const std::wstring where = windows_path(directory);
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 where.c_str(), &startup, &started);
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) {
    result.status = kCannotStart;
    return result;
  }
  DWORD status = 0;
  if (WaitForSingleObject(started.hProcess, kRunMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(started.hProcess, 1);
    WaitForSingleObject(started.hProcess, kRunMilliseconds);
    status = static_cast<DWORD>(kHung);
  } else {
    GetExitCodeProcess(started.hProcess, &status);
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  result.status = static_cast<int>(status);
  result.output = whole_file(output);
  return result;
}

// The program reads GetLocalTime; the C library's localtime would follow a
// time zone rule of its own.
std::string local_date(const char* format) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace test_platform

}  // namespace tullog
