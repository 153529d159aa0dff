// Runs a program on a console of its own, for the tests that need one:
//   with_console PROGRAM [ARG...]
// The console is a pseudo console whose screen the program reads back
// through the console API; what the console would send to a terminal is
// read and dropped. The program's standard streams stay this program's, so
// that its output reaches the caller, and its exit status is this one's.
#include <filesystem>
#include <string>

#include <windows.h>

namespace {

constexpr SHORT kConsoleWidth = 80;
constexpr SHORT kConsoleHeight = 25;
constexpr int kCannotStart = 125;

DWORD WINAPI drop_all(void* pipe) {
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &count, nullptr) && count != 0) {
  }
  return 0;
}

// An argument as the C library of the program splits it again.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return kCannotStart;
  // A Unix path from the build (under wine) is the same path on the drive it is on.
  const std::wstring program = std::filesystem::absolute(argv[1]).make_preferred().wstring();
  std::wstring line;
  append_argument(line, program);
  for (int i = 2; i < argc; ++i) append_argument(line, argv[i]);

  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  if (!CreatePipe(&input_read, &input_write, nullptr, 0) || !CreatePipe(&output_read, &output_write, nullptr, 0)) {
    return kCannotStart;
  }
  HPCON console = nullptr;
  if (FAILED(CreatePseudoConsole(COORD{kConsoleWidth, kConsoleHeight}, input_read, output_write, 0, &console))) {
    return kCannotStart;
  }
  const HANDLE dropper = CreateThread(nullptr, 0, drop_all, output_read, 0, nullptr);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string list_bytes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  start.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr,
                                 nullptr) ||
      !CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &start.StartupInfo, &process)) {
    return kCannotStart;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kCannotStart;
  GetExitCodeProcess(process.hProcess, &status);
  ClosePseudoConsole(console);
  CloseHandle(output_write);
  WaitForSingleObject(dropper, INFINITE);
  return static_cast<int>(status);
}
