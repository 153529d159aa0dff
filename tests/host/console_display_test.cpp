// The console model drawn through the Win32 console display onto a screen
// buffer of the test's own, read back cell by cell: the console must show
// the model's cells in the console's own colours. Runs on the console that
// with_console gives the test program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "host/code_page_437.h"
#include "host/terminal-win32.h"
#include "host/terminal.h"
#include "support/console_screen.h"
#include "support/sample_report.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

constexpr WORD kWhite = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Opens the console on the screen with its cursor at row, column.
void open_on(const TestScreen& screen, int cursor_row, int cursor_column, bool colours = true) {
  ASSERT_TRUE(screen.ready());
  screen.place_cursor(cursor_row, cursor_column);
  open_console(make_console_display({screen.handle(), colours}));
}

void expect_cursor_at_consoles(const TestScreen& screen) {
  const ConsoleState& s = console_state();
  EXPECT_EQ(screen.cursor_row(), s.row);
  EXPECT_EQ(screen.cursor_column(), std::min(s.column, s.width));
}

std::vector<std::string> differences(const TestScreen& screen, int rows) {
  const ConsoleState& s = console_state();
  return screen_differences(screen, s.cells, s.width, rows);
}

TEST(ConsoleDisplay, AReportScreenShowsTheConsolesCellsWithTheCursorHidden) {
  const TestScreen screen(80, 25);
  open_on(screen, 12, 1);
  draw_sample_report();
  EXPECT_EQ(differences(screen, 25), std::vector<std::string>{});
  EXPECT_EQ(screen.row_text(1).substr(0, 10), L"Calls from");
  // The blinking "!" shows steady in its colour: the console has no blink.
  EXPECT_EQ(screen.cell(6, 8).attribute, FOREGROUND_RED | FOREGROUND_INTENSITY);
  EXPECT_FALSE(screen.cursor_visible());
  expect_cursor_at_consoles(screen);
  close_console();
  EXPECT_TRUE(screen.cursor_visible());
}

TEST(ConsoleDisplay, MoreRowsThanTheScreenScrollTheScrollAreaAndKeepTheLastRow) {
  const TestScreen screen(80, 25);
  screen.place_cursor(25, 1);
  screen.write_output("kept");
  open_on(screen, 25, 5);  // on the last row: the first use scrolls
  draw_scrolling_rows();
  EXPECT_EQ(differences(screen, 24), std::vector<std::string>{});
  EXPECT_EQ(screen.row_text(1).substr(0, 8), L"entry 18");
  EXPECT_EQ(screen.row_text(24), std::wstring(80, L' '));
  EXPECT_EQ(screen.cell(24, 1).attribute, FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE);  // 3 on 1, the last set
  EXPECT_EQ(screen.row_text(25).substr(0, 5), L"kept ");
  expect_cursor_at_consoles(screen);
}

TEST(ConsoleDisplay, EveryCodeShowsAsItsCodePage437Glyph) {
  const TestScreen screen(64, 6);
  ASSERT_TRUE(screen.ready());
  const auto display = make_console_display({screen.handle(), true});
  display->start();
  display->claim();
  std::vector<ConsoleCell> cells;
  for (int code = 0; code < 256; ++code) cells.push_back({static_cast<unsigned char>(code), 7});
  for (int row = 0; row < 4; ++row) display->show_cells(row + 1, 1, &cells[static_cast<std::size_t>(row * 64)], 64);
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(screen.cell(code / 64 + 1, code % 64 + 1).glyph,
              static_cast<wchar_t>(code_page_437_glyph(static_cast<unsigned char>(code))));
  }
  EXPECT_EQ(screen.cell(1, 1).glyph, L' ');
  EXPECT_EQ(screen.cell(1, 2).glyph, L'\x263A');
  EXPECT_EQ(screen.cell(3, 0xB3 - 127).glyph, L'\x2502');
  display->give_back(6, 1);
}

// The PC's colour numbers are the console's attribute bits.
struct ColourCase {
  int foreground;
  int background;
  WORD shown;
};

TEST(ConsoleDisplay, ColourNumbersAreTheConsolesSixteenColours) {
  const std::vector<ColourCase> cases = {
      {0, 0, 0},
      {1, 0, FOREGROUND_BLUE},
      {2, 0, FOREGROUND_GREEN},
      {3, 0, FOREGROUND_GREEN | FOREGROUND_BLUE},
      {4, 0, FOREGROUND_RED},
      {5, 0, FOREGROUND_RED | FOREGROUND_BLUE},
      {6, 0, FOREGROUND_RED | FOREGROUND_GREEN},
      {7, 0, kWhite},
      {8, 0, FOREGROUND_INTENSITY},
      {12, 0, FOREGROUND_RED | FOREGROUND_INTENSITY},
      {14, 1, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
      {15, 7, kWhite | FOREGROUND_INTENSITY | BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE},
      {0, 9, BACKGROUND_BLUE},  // background 8-15 shows as 0-7
      {20, 0, FOREGROUND_RED},  // blinking red shows steady red
      {31, 6, kWhite | FOREGROUND_INTENSITY | BACKGROUND_RED | BACKGROUND_GREEN},
  };
  const TestScreen screen(80, 25);
  open_on(screen, 1, 1);
  clear_screen();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    set_colour(cases[i].foreground, cases[i].background, 0);
    write_text("#");
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << cases[i].foreground << " on " << cases[i].background);
    EXPECT_EQ(screen.cell(1, static_cast<int>(i) + 1), (ShownCell{L'#', cases[i].shown}));
  }
  close_console();
}

TEST(ConsoleDisplay, WithoutColoursEveryCellTakesTheAttributeTheConsoleHad) {
  const WORD found = kWhite | FOREGROUND_INTENSITY | BACKGROUND_BLUE;
  const TestScreen screen(40, 10, found);
  open_on(screen, 1, 1, false);
  set_colour(12, 4, 0);
  clear_screen();
  for (int line = 1; line <= 12; ++line) {
    set_colour(line % 2 == 0 ? 3 : 20, 0, 0);
    write_text("entry " + std::to_string(line));
    end_line();
  }
  for (int row = 1; row <= 10; ++row) {
    for (int column = 1; column <= 40; ++column) {
      SCOPED_TRACE(testing::Message() << row << ", " << column);
      ASSERT_EQ(screen.cell(row, column).attribute, found);
    }
  }
  EXPECT_EQ(screen.row_text(8).substr(0, 8), L"entry 12");
  close_console();
  EXPECT_EQ(screen.text_attribute(), found);
}

struct StartCase {
  int width;
  int height;
  int buffer_height;
  int window_top;
  int cursor_row;  // in the buffer, from 1
  DisplayStart start;
};

TEST(ConsoleDisplay, StartTakesTheWindowCappedAt255AndTheCursorInIt) {
  const std::vector<StartCase> cases = {
      {80, 25, 0, 0, 5, {80, 25, 5, 7}},
      {40, 10, 0, 0, 10, {40, 10, 10, 7}},
      {300, 30, 0, 0, 2, {255, 30, 2, 7}},
      {80, 300, 0, 0, 280, {80, 255, 255, 7}},
      {80, 25, 200, 50, 57, {80, 25, 7, 7}},   // the window scrolled down with the output
      {80, 25, 200, 50, 120, {80, 25, 25, 7}},  // scrolled up by the user, away from the cursor
      {80, 25, 200, 50, 20, {80, 25, 1, 7}},
      {80, 1, 0, 0, 1, {80, 1, 1, 7}},  // one row: a size, too small to be drawn on
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cursor on buffer row " << c.cursor_row);
    const TestScreen screen(c.width, c.height, 7, c.buffer_height, c.window_top);
    ASSERT_TRUE(screen.ready());
    SetConsoleCursorPosition(screen.handle(), COORD{6, static_cast<SHORT>(c.cursor_row - 1)});
    const auto display = make_console_display({screen.handle(), true});
    const DisplayStart start = display->start();
    EXPECT_EQ(start.width, c.start.width);
    EXPECT_EQ(start.height, c.start.height);
    EXPECT_EQ(start.cursor_row, c.start.cursor_row);
    EXPECT_EQ(start.cursor_column, c.start.cursor_column);
  }
}

TEST(ConsoleDisplay, AWindowScrolledDownIsDrawnWhereItStood) {
  const TestScreen screen(80, 25, 7, 200, 50);
  open_on(screen, 7, 1);
  set_colour(3, 0, 0);
  clear_screen();
  write_text("Calls from");
  EXPECT_EQ(differences(screen, 25), std::vector<std::string>{});
  expect_cursor_at_consoles(screen);
  close_console();
}

TEST(ConsoleDisplay, GivingBackLeavesTheConsoleAsItWasFound) {
  const WORD found = FOREGROUND_GREEN | BACKGROUND_BLUE;
  const TestScreen screen(80, 25, found);
  ASSERT_TRUE(screen.ready());
  const CONSOLE_CURSOR_INFO cursor{50, TRUE};
  SetConsoleCursorInfo(screen.handle(), &cursor);
  const DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  SetConsoleMode(screen.handle(), mode);
  open_on(screen, 3, 1);
  set_colour(12, 0, 0);
  write_text("Totals");
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.mode() & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
  EXPECT_EQ(screen.text_attribute(), FOREGROUND_RED | FOREGROUND_INTENSITY);  // the last drawn
  end_line();
  close_console();
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_size(), 50u);
  EXPECT_EQ(screen.mode(), mode);
  EXPECT_EQ(screen.text_attribute(), found);
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.row_text(3).substr(0, 7), L"Totals ");
}

TEST(ConsoleDisplay, TheBellDrawsNothingAndLeavesTheCursor) {
  const TestScreen screen(80, 25);
  open_on(screen, 1, 1);
  clear_screen();
  write_text("Na\tme\x07\x1a\x82!");
  EXPECT_EQ(differences(screen, 25), std::vector<std::string>{});
  EXPECT_EQ(screen.row_text(1).substr(0, 14), L"Na      me\u2192\u00e9! ");
  expect_cursor_at_consoles(screen);
  close_console();
}

// The end sequence's report goes to the console past the display, which is
// told of each line end; the console, with no scroll area, scrolls its own
// way, and the cursor given back stays below the report.
void write_error_report(const TestScreen& screen, const std::string& message) {
  screen.write_output("\r\n");
  advance_row();
  allow_outside_text();
  screen.write_output(message);
  advance_over(message.size());
  screen.write_output("\r\n");
  advance_row();
}

TEST(ConsoleDisplay, AnErrorReportStaysAboveTheCursorGivenBack) {
  const std::string message = "File not found in module TULLOG10 at address 0001:0002";
  for (const int lines_before : {3, 30}) {
    SCOPED_TRACE(lines_before);
    const TestScreen screen(40, 25);
    open_on(screen, 1, 1);
    clear_screen();
    for (int line = 1; line <= lines_before; ++line) {
      write_text("entry " + std::to_string(line));
      end_line();
    }
    write_text("unfinished");
    write_error_report(screen, message);
    close_console();
    const int row = screen.cursor_row();
    EXPECT_EQ(screen.cursor_column(), 1);
    // 54 characters on a 40-column console: wrapped onto a second row.
    EXPECT_EQ(screen.row_text(row - 2), L"File not found in module TULLOG10 at add");
    EXPECT_EQ(screen.row_text(row - 1).substr(0, 15), L"ress 0001:0002 ");
    EXPECT_EQ(screen.row_text(row - 3).substr(0, 11), L"unfinished ");
  }
}

// Standard output decides: a console is drawn on, anything else (a pipe, the
// NUL device) is the plain stream.
TEST(ConsoleDisplay, OnlyAConsoleOnStandardOutputIsADisplay) {
  const int saved = _dup(1);
  ASSERT_GE(saved, 0);
  EXPECT_EQ(open_terminal_display(), nullptr);  // ctest's pipe

  const int null_device = _open("NUL", _O_WRONLY);
  ASSERT_GE(null_device, 0);
  ASSERT_EQ(_dup2(null_device, 1), 0);
  _close(null_device);
  EXPECT_EQ(open_terminal_display(), nullptr);

  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  const int console_fd = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_WRONLY);
  ASSERT_GE(console_fd, 0);
  ASSERT_EQ(_dup2(console_fd, 1), 0);
  _close(console_fd);
  EXPECT_NE(open_terminal_display(), nullptr);

  ASSERT_EQ(_dup2(saved, 1), 0);
  _close(saved);
}

}  // namespace

}  // namespace tullog
