// A screen buffer of the test's own on the console that with_console gives
// the test program, and what it shows, read back cell by cell. Windows only.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "host/display.h"

namespace tullog {

// A console cell as ReadConsoleOutputW gives it.
struct ShownCell {
  wchar_t glyph = L' ';
  WORD attribute = 0;
  friend bool operator==(const ShownCell&, const ShownCell&) = default;
};

// The console cell a console model's cell must show as: its code page 437
// glyph, its attribute without the blink bit.
ShownCell shown_as(const ConsoleCell& cell);

// A fresh screen buffer with a window of width x height cells at row
// `window_top` (from 0) of a buffer `buffer_height` rows high, every cell a
// blank in `attribute`; closed when destroyed.
class TestScreen {
 public:
  TestScreen(int width, int height, WORD attribute = 7, int buffer_height = 0, int window_top = 0);
  ~TestScreen();
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  HANDLE handle() const { return handle_; }
  // Whether the buffer could be made as asked.
  bool ready() const { return ready_; }
  // Cursor to row, column of the window, counted from 1.
  void place_cursor(int row, int column) const;
  // The text written at the cursor as a program's output would be.
  void write_output(const std::string& text) const;
  // The cell at row, column of the window, counted from 1.
  ShownCell cell(int row, int column) const;
  // One row of the window as its glyphs.
  std::wstring row_text(int row) const;
  // The cursor's place in the window, counted from 1.
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const;
  DWORD cursor_size() const;
  DWORD mode() const;
  WORD text_attribute() const;

 private:
  CONSOLE_SCREEN_BUFFER_INFO info() const;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool ready_ = false;
  int width_;
  int top_;
};

// The cells of the model that differ from what the screen shows, one a line.
std::vector<std::string> screen_differences(const TestScreen& screen, const std::vector<ConsoleCell>& cells,
                                            int width, int height);

}  // namespace tullog
