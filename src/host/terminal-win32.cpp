#include "host/terminal.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <vector>

#include <io.h>

#include "host/code_page_437.h"
#include "host/terminal-win32.h"

namespace tullog {

namespace {

constexpr int kStandardOutputFd = 1;
// The cursor size a console starts with, for a buffer that tells none.
constexpr DWORD kNormalCursorSize = 25;
// The attribute byte's colour bits are the console's own (blue 1, green 2,
// red 4, intensity 8, the background the same four bits higher), except the
// top one: blink, which the console does not have.
constexpr WORD kColourBits = 0x7F;

WORD console_row(int top, int row) { return static_cast<WORD>(top + row - 1); }

COORD place(int left, int top, int row, int column) {
  return COORD{static_cast<SHORT>(left + column - 1), static_cast<SHORT>(top + row - 1)};
}

bool same_place(COORD one, COORD other) { return one.X == other.X && one.Y == other.Y; }

// The rows and columns drawn on are the console window's as it stands at
// start, its top row moved, if need be, until the cursor is inside it; they
// stay there when the user scrolls the window during the run.
class ConsoleDisplay final : public Display {
 public:
  explicit ConsoleDisplay(const ConsoleSettings& settings) : settings_(settings) {}

  DisplayStart start() override {
    DisplayStart start;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(settings_.output, &info) || info.srWindow.Right < info.srWindow.Left ||
        info.srWindow.Bottom < info.srWindow.Top) {
      start.cursor_row = start.height;
      start_ = start;
      return start;
    }
    found_attribute_ = info.wAttributes;
    pen_ = info.wAttributes;
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    area_width_ = info.srWindow.Right - info.srWindow.Left + 1;
    area_height_ = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int cursor_y = info.dwCursorPosition.Y;
    if (cursor_y < top_) top_ = cursor_y;
    if (cursor_y >= top_ + area_height_) top_ = cursor_y - area_height_ + 1;
    start.width = std::min(area_width_, kLargestSide);
    start.height = std::min(area_height_, kLargestSide);
    start.cursor_row = std::clamp(cursor_y - top_ + 1, 1, start.height);
    start.cursor_column = std::clamp(info.dwCursorPosition.X - left_ + 1, 1, start.width);
    start_ = start;
    return start;
  }

  void claim() override {
    if (GetConsoleMode(settings_.output, &found_mode_)) {
      have_found_mode_ = true;
      // Processed, so that the bell sounds rather than draws; no wrap, as
      // on a terminal, until text from outside the display is allowed it.
      SetConsoleMode(settings_.output, (found_mode_ | ENABLE_PROCESSED_OUTPUT) &
                                           ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
    }
    if (GetConsoleCursorInfo(settings_.output, &found_cursor_)) have_found_cursor_ = true;
    CONSOLE_CURSOR_INFO hidden = shown_cursor();
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(settings_.output, &hidden);
    claimed_ = true;
    move_cursor(start_.cursor_row, start_.cursor_column);
  }

  void clear(unsigned char attribute) override {
    const WORD colour = console_attribute(attribute);
    for (int row = 1; row <= area_height_; ++row) blank_row(row, colour);
    set_pen(colour);
  }

  void show_cells(int row, int column, const ConsoleCell* cells, int count) override {
    assert(row >= 1 && row <= start_.height && column >= 1 && count >= 0 && column - 1 + count <= start_.width);
    if (count <= 0) return;
    std::vector<CHAR_INFO> shown(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      shown[static_cast<std::size_t>(i)].Char.UnicodeChar = static_cast<WCHAR>(code_page_437_glyph(cells[i].code));
      shown[static_cast<std::size_t>(i)].Attributes = console_attribute(cells[i].attribute);
    }
    SMALL_RECT where{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(console_row(top_, row)),
                     static_cast<SHORT>(left_ + column + count - 2), static_cast<SHORT>(console_row(top_, row))};
    WriteConsoleOutputW(settings_.output, shown.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &where);
    set_pen(shown.back().Attributes);
  }

  void scroll_up(int top, int bottom, unsigned char attribute) override {
    assert(top >= 1 && top <= bottom && bottom <= start_.height);
    const WORD colour = console_attribute(attribute);
    if (bottom > top) {
      const auto left = static_cast<SHORT>(left_);
      const auto right = static_cast<SHORT>(left_ + area_width_ - 1);
      const SMALL_RECT moved{left, static_cast<SHORT>(console_row(top_, top + 1)), right,
                             static_cast<SHORT>(console_row(top_, bottom))};
      const SMALL_RECT area{left, static_cast<SHORT>(console_row(top_, top)), right,
                            static_cast<SHORT>(console_row(top_, bottom))};
      CHAR_INFO blank{};
      blank.Char.UnicodeChar = L' ';
      blank.Attributes = colour;
      ScrollConsoleScreenBufferW(settings_.output, &moved, &area, COORD{left, area.Top}, &blank);
    }
    blank_row(bottom, colour);
    set_pen(colour);
  }

  // A console places no cursor beyond the window's last column without
  // scrolling the window sideways: a full row keeps it in the last column.
  void move_cursor(int row, int column) override {
    assert(row >= 1 && row <= start_.height && column >= 1 && column <= start_.width + 1);
    placed_ = place(left_, top_, row, std::min(column, area_width_));
    SetConsoleCursorPosition(settings_.output, placed_);
  }

  void ring_bell() override {
    DWORD written = 0;
    if (have_found_mode_) WriteConsoleW(settings_.output, L"\a", 1, &written, nullptr);
  }

  void allow_wrap() override {
    if (claimed_ && have_found_mode_) {
      SetConsoleMode(settings_.output, found_mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    }
  }

  // Text written to the console from outside the display (the error report
  // and the key prompt) moves the console's cursor itself, and the console,
  // having no scroll area, may have scrolled under it: where it has moved,
  // the cursor stays after that text rather than going to row, column.
  void give_back(int row, int column) override {
    if (!claimed_) return;
    if (have_found_mode_) SetConsoleMode(settings_.output, found_mode_);
    SetConsoleTextAttribute(settings_.output, found_attribute_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(settings_.output, &info) || same_place(info.dwCursorPosition, placed_)) {
      move_cursor(row, column);
    }
    const CONSOLE_CURSOR_INFO cursor = shown_cursor();
    SetConsoleCursorInfo(settings_.output, &cursor);
    claimed_ = false;
  }

 private:
  // Without colours every cell takes the attribute the console had at start.
  WORD console_attribute(unsigned char attribute) const {
    return settings_.colours ? static_cast<WORD>(attribute & kColourBits) : found_attribute_;
  }

  // The cursor as found, shown; in the normal size if it told none.
  CONSOLE_CURSOR_INFO shown_cursor() const {
    CONSOLE_CURSOR_INFO cursor{};
    cursor.dwSize = have_found_cursor_ && found_cursor_.dwSize != 0 ? found_cursor_.dwSize : kNormalCursorSize;
    cursor.bVisible = TRUE;
    return cursor;
  }

  void blank_row(int row, WORD colour) const {
    const COORD first = place(left_, top_, row, 1);
    const auto count = static_cast<DWORD>(area_width_);
    DWORD done = 0;
    FillConsoleOutputCharacterW(settings_.output, L' ', count, first, &done);
    FillConsoleOutputAttribute(settings_.output, colour, count, first, &done);
  }

  // The console's own attribute follows the last one drawn, as a terminal's
  // pen does, so that text from outside the display and the rows a line
  // end from there opens look alike on both.
  void set_pen(WORD colour) {
    if (colour == pen_) return;
    SetConsoleTextAttribute(settings_.output, colour);
    pen_ = colour;
  }

  ConsoleSettings settings_;
  DisplayStart start_;
  int left_ = 0;
  int top_ = 0;
  int area_width_ = kStandardWidth;  // the window's, also beyond the 255 drawn on
  int area_height_ = kStandardHeight;
  WORD found_attribute_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  WORD pen_ = found_attribute_;
  DWORD found_mode_ = 0;
  bool have_found_mode_ = false;
  CONSOLE_CURSOR_INFO found_cursor_{};
  bool have_found_cursor_ = false;
  COORD placed_{-1, -1};  // where the display last put the cursor
  bool claimed_ = false;
};

// no-color.org: set and not empty.
bool colours_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
}

}  // namespace

std::unique_ptr<Display> make_console_display(const ConsoleSettings& settings) {
  return std::make_unique<ConsoleDisplay>(settings);
}

// A console is told by GetConsoleMode: the C library takes the NUL device
// for a terminal too. A redirected standard output is the plain stream.
std::unique_ptr<Display> open_terminal_display() {
  ConsoleSettings settings;
  settings.output = reinterpret_cast<HANDLE>(_get_osfhandle(kStandardOutputFd));
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (settings.output == INVALID_HANDLE_VALUE || !GetConsoleMode(settings.output, &mode) ||
      !GetConsoleScreenBufferInfo(settings.output, &info)) {
    return nullptr;
  }
  settings.colours = colours_wanted();
  return make_console_display(settings);
}

// Bytes written to a console are read in its output code page.
bool terminal_shows_utf8() { return GetConsoleOutputCP() == CP_UTF8; }

}  // namespace tullog
