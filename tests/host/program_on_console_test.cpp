// The built program on a console: its report drawn in the console's
// colours, the console given back, and the key prompt read from the
// console's input. Runs on the console that with_console gives the test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/console_screen.h"
#include "support/scratch_directory.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kRunMilliseconds = 20'000;
constexpr auto kPromptWait = std::chrono::seconds(20);
// Long enough for a program that took the key to have ended.
constexpr DWORD kStillWaitingMilliseconds = 500;
constexpr DWORD kNoStatus = 255;
constexpr DWORD kRunDone = 0;
constexpr DWORD kRunFailed = 1;

HANDLE console_input() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

INPUT_RECORD key_press(WORD key, wchar_t character) {
  INPUT_RECORD event{};
  event.EventType = KEY_EVENT;
  event.Event.KeyEvent.bKeyDown = TRUE;
  event.Event.KeyEvent.wRepeatCount = 1;
  event.Event.KeyEvent.wVirtualKeyCode = key;
  event.Event.KeyEvent.uChar.UnicodeChar = character;
  return event;
}

void type(HANDLE input, const INPUT_RECORD& event) {
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input, &event, 1, &written));
  ASSERT_EQ(written, 1u);
}

class ProgramOnConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = make_scratch_directory("tullog-console");
    ASSERT_FALSE(directory_.empty());
    input_ = console_input();
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  void copy_examples() {
    for (const fs::directory_entry& file : fs::directory_iterator(TULLOG_EXAMPLES)) {
      fs::copy_file(file.path(), directory_ / file.path().filename());
    }
  }

  // Starts the program with the screen as its standard output (and its
  // standard error too when `errors_on_screen`) and the console's input as
  // its standard input.
  void start(const TestScreen& screen, bool errors_on_screen = false) {
    ASSERT_TRUE(screen.ready());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = screen.handle();
    startup.hStdError = errors_on_screen ? screen.handle() : GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring application = fs::absolute(TULLOG_BINARY).make_preferred().wstring();
    std::wstring command_line = L"\"" + application + L"\"";
    const std::wstring where = fs::absolute(directory_).make_preferred().wstring();
    ASSERT_TRUE(CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               where.c_str(), &startup, &process_));
  }

  // Fails when the program has not ended within the time limit.
  void expect_end(DWORD expected_status) {
    ASSERT_EQ(WaitForSingleObject(process_.hProcess, kRunMilliseconds), WAIT_OBJECT_0) << "the program did not end";
    DWORD status = kNoStatus;
    GetExitCodeProcess(process_.hProcess, &status);
    EXPECT_EQ(status, expected_status);
  }

  bool still_running() const { return WaitForSingleObject(process_.hProcess, kStillWaitingMilliseconds) == WAIT_TIMEOUT; }

  // The row that starts with `text`, 0 when none does.
  static int row_starting(const TestScreen& screen, const std::wstring& text, int height) {
    for (int row = 1; row <= height; ++row) {
      if (screen.row_text(row).starts_with(text)) return row;
    }
    return 0;
  }

  fs::path directory_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

TEST_F(ProgramOnConsoleTest, TheReportIsDrawnInColourAndTheConsoleGivenBack) {
  copy_examples();
  const WORD found = FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  const TestScreen screen(80, 25, found);
  ASSERT_TRUE(screen.ready());
  const CONSOLE_CURSOR_INFO cursor{40, TRUE};
  SetConsoleCursorInfo(screen.handle(), &cursor);
  const DWORD mode = screen.mode();
  start(screen);
  expect_end(kRunDone);
  int coloured = 0;
  int written = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ShownCell cell = screen.cell(row, column);
      if (cell.glyph == L' ') continue;
      ++written;
      // The report draws in 3, 4, 7 and 12 on black.
      EXPECT_TRUE(cell.attribute == 3 || cell.attribute == 4 || cell.attribute == 7 || cell.attribute == 12)
          << "row " << row << " column " << column << " attribute " << cell.attribute;
      if (cell.attribute != 7) ++coloured;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(coloured, 0);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_size(), 40u);
  EXPECT_EQ(screen.mode(), mode);
  EXPECT_EQ(screen.text_attribute(), found);
}

TEST_F(ProgramOnConsoleTest, WithNoColourTheReportIsInTheConsolesOwnAttribute) {
  copy_examples();
  const WORD found = FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  const TestScreen screen(80, 25, found);
  ASSERT_TRUE(SetEnvironmentVariableW(L"NO_COLOR", L"1"));
  start(screen);
  SetEnvironmentVariableW(L"NO_COLOR", nullptr);
  expect_end(kRunDone);
  int written = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ShownCell cell = screen.cell(row, column);
      if (cell.glyph != L' ') ++written;
      ASSERT_EQ(cell.attribute, found) << "row " << row << " column " << column;
    }
  }
  EXPECT_GT(written, 0);
}

// Narrower than the report: the plain stream, which the console wraps, in
// the console's own attribute.
TEST_F(ProgramOnConsoleTest, ANarrowConsoleGetsThePlainStream) {
  copy_examples();
  const WORD found = FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  const TestScreen screen(40, 25, found);
  start(screen);
  expect_end(kRunDone);
  int written = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 40; ++column) {
      // Only the text: the rows the console opens as it scrolls are its own.
      const ShownCell cell = screen.cell(row, column);
      if (cell.glyph == L' ') continue;
      ++written;
      ASSERT_EQ(cell.attribute, found) << "row " << row << " column " << column;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_TRUE(screen.cursor_visible());
}

// Fewer rows than the report needs: the plain stream too, in the console's
// own attribute, never the drawing. The buffer below the window keeps what
// scrolled through it.
TEST_F(ProgramOnConsoleTest, AConsoleWithTooFewRowsGetsThePlainStream) {
  copy_examples();
  const WORD found = FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  constexpr int kBufferRows = 50;
  for (const int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    const TestScreen screen(80, rows, found, kBufferRows);
    ASSERT_TRUE(screen.ready());
    const DWORD mode = screen.mode();
    start(screen);
    expect_end(kRunDone);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
    int written = 0;
    for (int row = 1; row <= kBufferRows; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const ShownCell cell = screen.cell(row, column);
        if (cell.glyph == L' ') continue;
        ++written;
        ASSERT_EQ(cell.attribute, found) << "row " << row << " column " << column;
      }
    }
    EXPECT_GT(written, 0);
    EXPECT_NE(screen.row_text(1).find(L"{TULMA} Log Analyzer"), std::wstring::npos);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.mode(), mode);
  }
}

// A console that acts upon control sequences (as one with virtual terminal
// processing does) is given a name's control codes as symbols in the plain
// stream: the code page 437 glyph when it reads UTF-8, else '?'.
TEST_F(ProgramOnConsoleTest, ControlSequencesInNamesShowAsSymbolsInThePlainStream) {
  std::FILE* names = _wfopen((directory_ / L"TULMA.FON").c_str(), L"wb");
  ASSERT_NE(names, nullptr);
  std::fputs("\x1b]2;PWNED\x07\r\n\x1b[31mRed\r\n", names);
  std::fclose(names);
  std::FILE* log = _wfopen((directory_ / L"tulma.log").c_str(), L"wb");
  ASSERT_NE(log, nullptr);
  std::fputs("Log of 01/02/26\r\n", log);
  std::fclose(log);
  const WORD found = FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  const TestScreen screen(40, 25, found);
  ASSERT_TRUE(screen.ready());
  SetConsoleMode(screen.handle(), screen.mode() | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  wchar_t title_before[256] = {};
  GetConsoleTitleW(title_before, 256);
  start(screen);
  expect_end(kRunDone);
  wchar_t title_after[256] = {};
  GetConsoleTitleW(title_after, 256);
  EXPECT_EQ(std::wstring(title_after), std::wstring(title_before));
  const std::wstring escape = GetConsoleOutputCP() == CP_UTF8 ? L"\u2190" : L"?";
  std::wstring shown;
  for (int row = 1; row <= 25; ++row) {
    shown += screen.row_text(row);
    for (int column = 1; column <= 40; ++column) {
      ASSERT_EQ(screen.cell(row, column).attribute, found) << "row " << row << " column " << column;
    }
  }
  EXPECT_NE(shown.find(escape + L"]2;PWNED"), std::wstring::npos);
  EXPECT_NE(shown.find(escape + L"[31mRed"), std::wstring::npos);
}

// Keys typed before the prompt are discarded, a modifier key alone is no
// key, and any other key ends the wait.
TEST_F(ProgramOnConsoleTest, TheKeyPromptWaitsForAKeyPressedAfterIt) {
  const TestScreen screen(80, 25);
  ASSERT_TRUE(screen.ready());
  type(input_, key_press('X', L'x'));  // a failure with no directory file: the report, then the prompt
  start(screen);
  const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
  int prompt_row = 0;
  while ((prompt_row = row_starting(screen, L"Hit any key", 25)) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no key prompt";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(row_starting(screen, L"File not found", 25), 0);
  EXPECT_TRUE(still_running()) << "a key typed before the prompt ended it";
  type(input_, key_press(VK_SHIFT, L'\0'));
  EXPECT_TRUE(still_running()) << "the shift key alone ended it";
  type(input_, key_press('A', L'a'));
  expect_end(kRunFailed);
  EXPECT_EQ(screen.cursor_row(), prompt_row + 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

struct WordsCase {
  std::string name;
  bool with_directory;  // else the dialing directory is missing
  std::wstring words;   // the start of the line in plain words
};

// Standard error on the console as well: the failure in plain words comes
// once the prompt is answered, below it, the path as Windows spells it.
TEST_F(ProgramOnConsoleTest, TheFailureInPlainWordsFollowsTheAnsweredPrompt) {
  for (const WordsCase& c : {
           WordsCase{"dialing directory missing", false, L"tullog: TULMA.FON: file not found in "},
           WordsCase{"call log missing after the screen was drawn", true, L"tullog: tulma.log: file not found in "},
       }) {
    SCOPED_TRACE(c.name);
    if (c.with_directory) {
      std::ofstream(directory_ / "TULMA.FON", std::ios::binary) << "The Night Board\r\n";
    }
    const TestScreen screen(80, 25);
    ASSERT_TRUE(screen.ready());
    start(screen, true);
    const auto deadline = std::chrono::steady_clock::now() + kPromptWait;
    int prompt_row = 0;
    while ((prompt_row = row_starting(screen, L"Hit any key", 25)) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no key prompt";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(row_starting(screen, L"tullog:", 25), 0) << "the words came before the prompt was answered";
    type(input_, key_press('A', L'a'));
    expect_end(kRunFailed);
    const std::wstring where = fs::absolute(directory_).make_preferred().wstring();
    const std::wstring expected = c.words + where;
    const int rows = static_cast<int>((expected.size() + 79) / 80);
    std::wstring shown;
    for (int row = prompt_row + 1; row <= prompt_row + rows; ++row) shown += screen.row_text(row);
    EXPECT_TRUE(shown.starts_with(expected)) << std::string(shown.begin(), shown.end());
    EXPECT_EQ(screen.cursor_row(), prompt_row + rows + 1);
    EXPECT_EQ(screen.cursor_column(), 1);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
    fs::remove(directory_ / "TULMA.FON");
  }
}

}  // namespace

}  // namespace tullog
