/*
 * Gives a test a console screen buffer of its own and reads back what it shows. The constructor
 * creates, sizes and blanks the buffer. Rows and columns count from 1 at the window's top left
 * corner, and top_ turns such a row into a buffer row. Reads ask the console each time, so they
 * also see what another program wrote there. screen_differences sets those cells against the
 * expected ones, translated by shown_as.
 */
#include "support/console_screen.h"

#include <sstream>

#include "host/code_page_437.h"

namespace tullog {

// Bit 7 of the attribute is dropped, so 0x8C is expected to show as 0x0C.
ShownCell shown_as(const ConsoleCell& cell) {
  return {static_cast<wchar_t>(code_page_437_glyph(cell.code)), static_cast<WORD>(cell.attribute & 0x7F)};
}

// A buffer_height of 0 or less makes the buffer as high as the window. Otherwise it needs at least
// window_top + height rows: a window of 25 rows at top 10 covers buffer rows 10 to 34.
TestScreen::TestScreen(int width, int height, WORD attribute, int buffer_height, int window_top)
    : width_(width), top_(window_top) {
  // Inheritable, so that a program the test starts can be given it as its output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  handle_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return;
  const auto rows = static_cast<SHORT>(buffer_height > 0 ? buffer_height : height);
  // The window first shrinks to one cell, so that the buffer may become
  // smaller than it was.
  const SMALL_RECT one{0, 0, 0, 0};
  const SMALL_RECT window{0, static_cast<SHORT>(window_top), static_cast<SHORT>(width - 1),
                         static_cast<SHORT>(window_top + height - 1)};
  DWORD done = 0;
  // The order matters, as a buffer can't be made smaller than its window. The first step that
  // fails skips the rest and leaves ready_ false. The fills cover the whole buffer, including rows
  // outside the window.
  ready_ = SetConsoleWindowInfo(handle_, TRUE, &one) &&
           SetConsoleScreenBufferSize(handle_, COORD{static_cast<SHORT>(width), rows}) &&
           SetConsoleWindowInfo(handle_, TRUE, &window) && SetConsoleTextAttribute(handle_, attribute) &&
           FillConsoleOutputCharacterW(handle_, L' ', static_cast<DWORD>(width * rows), COORD{0, 0}, &done) &&
           FillConsoleOutputAttribute(handle_, attribute, static_cast<DWORD>(width * rows), COORD{0, 0}, &done);
  place_cursor(1, 1);
}

TestScreen::~TestScreen() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void TestScreen::place_cursor(int row, int column) const {
  SetConsoleCursorPosition(handle_, COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(top_ + row - 1)});
}

void TestScreen::write_output(const std::string& text) const {
  DWORD written = 0;
  WriteConsoleA(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

ShownCell TestScreen::cell(int row, int column) const {
  CHAR_INFO read{};
  SMALL_RECT where{static_cast<SHORT>(column - 1), static_cast<SHORT>(top_ + row - 1),
                   static_cast<SHORT>(column - 1), static_cast<SHORT>(top_ + row - 1)};
  // The attribute 0xFFFF can't equal one from shown_as, which keeps to 7 bits, so a failed read
  // always counts as a difference.
  if (!ReadConsoleOutputW(handle_, &read, COORD{1, 1}, COORD{0, 0}, &where)) return {L'?', 0xFFFF};
  return {read.Char.UnicodeChar, read.Attributes};
}

std::wstring TestScreen::row_text(int row) const {
  std::wstring text;
  for (int column = 1; column <= width_; ++column) text += cell(row, column).glyph;
  return text;
}

CONSOLE_SCREEN_BUFFER_INFO TestScreen::info() const {
  CONSOLE_SCREEN_BUFFER_INFO found{};
  GetConsoleScreenBufferInfo(handle_, &found);
  return found;
}

// Undoes the shift of place_cursor: with top_ at 10, buffer row 10 is row 1.
int TestScreen::cursor_row() const { return info().dwCursorPosition.Y - top_ + 1; }
int TestScreen::cursor_column() const { return info().dwCursorPosition.X + 1; }

bool TestScreen::cursor_visible() const {
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(handle_, &cursor);
  return cursor.bVisible != FALSE;
}

DWORD TestScreen::cursor_size() const {
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(handle_, &cursor);
  return cursor.dwSize;
}

DWORD TestScreen::mode() const {
  DWORD found = 0;
  GetConsoleMode(handle_, &found);
  return found;
}

WORD TestScreen::text_attribute() const { return info().wAttributes; }

std::vector<std::string> screen_differences(const TestScreen& screen, const std::vector<ConsoleCell>& cells,
                                            int width, int height) {
  std::vector<std::string> differences;
  for (int row = 1; row <= height; ++row) {
    for (int column = 1; column <= width; ++column) {
      // The cells lie row by row, so at width 80 row 2, column 3 is index 82. The vector must hold
      // width * height of them.
      const ConsoleCell& cell = cells[static_cast<std::size_t>((row - 1) * width + column - 1)];
      const ShownCell expected = shown_as(cell);
      const ShownCell shown = screen.cell(row, column);
      if (shown == expected) continue;
      std::ostringstream line;
      line << "row " << row << " column " << column << ": code " << int{cell.code} << " attribute "
           << int{cell.attribute} << " shows as U+" << std::hex << int{shown.glyph} << " attribute "
           << shown.attribute;
      differences.push_back(line.str());
    }
  }
  return differences;
}

}  // namespace tullog
