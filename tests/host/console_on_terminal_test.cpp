// The console model drawn through the terminal display into a terminal
// emulator: the emulator's screen must be the console's cells.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "host/terminal-posix.h"
#include "support/emulated_terminal.h"
#include "support/expected_screen.h"
#include "support/sample_report.h"
#include "text_services/console/text_console.h"
#include "text_services/console/text_console_detail.h"

namespace tullog {

namespace {


const std::vector<DrawForm> kForms = {
    {true, ColourForm::true_colour, "Utf8TrueColour"},
    {true, ColourForm::indexed, "Utf8Indexed"},
    {false, ColourForm::indexed, "BytesIndexed"},
};

class ConsoleOnTerminalTest : public ::testing::TestWithParam<DrawForm> {
 protected:
  // Opens the console on a terminal whose cursor stands at row, column.
  void open(int rows, int columns, int cursor_row, int cursor_column) {
    terminal_ = std::make_unique<EmulatedTerminal>(rows, columns, GetParam().utf8);
    terminal_->draw_directly("\x1b[" + std::to_string(cursor_row) + ";" + std::to_string(cursor_column) + "H");
    TerminalSettings settings;
    settings.output_fd = terminal_->program_fd();
    settings.answer_fd = terminal_->program_fd();
    settings.utf8 = GetParam().utf8;
    settings.colours = GetParam().colours;
    terminal_->answer_during([&] { open_console(make_terminal_display(settings)); });
  }

  std::vector<std::string> differences() {
    terminal_->settle();
    const ConsoleState& s = console_state();
    return screen_differences(*terminal_, s.cells, s.width, s.height, GetParam());
  }

  void expect_cursor_at_consoles() {
    terminal_->settle();
    const ConsoleState& s = console_state();
    EXPECT_EQ(terminal_->cursor_row(), s.row);
    EXPECT_EQ(terminal_->cursor_column(), std::min(s.column, s.width));
  }

  std::unique_ptr<EmulatedTerminal> terminal_;
};

INSTANTIATE_TEST_SUITE_P(Forms, ConsoleOnTerminalTest, ::testing::ValuesIn(kForms),
                         [](const auto& form) { return form.param.name; });

TEST_P(ConsoleOnTerminalTest, AReportScreenShowsTheConsolesCells) {
  open(25, 80, 12, 1);
  draw_sample_report();
  EXPECT_EQ(differences(), std::vector<std::string>{});
  expect_cursor_at_consoles();
}

TEST_P(ConsoleOnTerminalTest, MoreRowsThanTheScreenScrollTheHeadingOffAndKeepTheLastRow) {
  open(25, 80, 25, 1);  // on the last row: the first use scrolls
  set_colour(7, 0, 0);
  clear_screen();
  draw_scrolling_rows();
  EXPECT_EQ(differences(), std::vector<std::string>{});
  EXPECT_EQ(terminal_->row_text(1).substr(0, 8), U"entry 18");
  EXPECT_EQ(terminal_->row_text(25), std::u32string(80, U' '));
  expect_cursor_at_consoles();
}

TEST_P(ConsoleOnTerminalTest, ANameWithATabABellAndSymbols) {
  open(25, 80, 1, 1);
  clear_screen();
  write_text("Na\tme\x07\x1a\x82!");
  EXPECT_EQ(differences(), std::vector<std::string>{});
  EXPECT_EQ(terminal_->bells(), 1);
  EXPECT_EQ(console_state().cell(1, 9).code, 'm');
  if (GetParam().utf8) {
    EXPECT_EQ(terminal_->row_text(1).substr(0, 14), U"Na      me\u2192\u00e9! ");
  }
  expect_cursor_at_consoles();
}

// The end sequence's report goes to the terminal's output past the console,
// which is told of each line end.
void write_error_report(int fd) {
  const std::string line_end = "\r\n";
  const std::string message = "File not found in module TULLOG10 at address 0001:0002";
  ASSERT_EQ(::write(fd, line_end.data(), line_end.size()), 2);
  advance_row();
  ASSERT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  ASSERT_EQ(::write(fd, line_end.data(), line_end.size()), 2);
  advance_row();
}

TEST_P(ConsoleOnTerminalTest, AnErrorReportLandsBelowAnUnfinishedLine) {
  for (const int lines_before : {3, 30}) {
    SCOPED_TRACE(lines_before);
    open(25, 80, 1, 1);
    set_colour(7, 0, 0);
    clear_screen();
    for (int line = 1; line <= lines_before; ++line) {
      write_text("entry " + std::to_string(line));
      end_line();
    }
    write_text("The Night Board");
    const int unfinished_row = console_state().row;
    write_error_report(terminal_->program_fd());
    close_console();
    terminal_->settle();
    // At the bottom of the scroll area the report scrolls it; elsewhere it goes down.
    const int message_row = unfinished_row == 24 ? 23 : unfinished_row + 1;
    EXPECT_EQ(terminal_->row_text(message_row - 1).substr(0, 15), U"The Night Board");
    EXPECT_EQ(terminal_->row_text(message_row).substr(0, 15), U"File not found ");
    EXPECT_TRUE(terminal_->cursor_visible());
    EXPECT_EQ(terminal_->cursor_row(), console_state().row);
    EXPECT_EQ(terminal_->cursor_column(), 1);
    EXPECT_EQ(terminal_->cursor_row(), message_row + 1 > 24 ? 24 : message_row + 1);
  }
}

// Plain bytes held back for a file or pipe show on a terminal as they come:
// stream mode on a terminal (no display to draw on) writes each operation
// when it returns.
TEST(ConsoleStreamOnTerminal, EachOperationsBytesAreOutWhenItReturns) {
  EmulatedTerminal terminal(25, 80, false);
  open_console(nullptr, terminal.program_fd());
  ASSERT_TRUE(is_stream_mode());
  write_text("abc");
  terminal.settle();
  EXPECT_EQ(terminal.received(), "abc");
  put_char('d');
  terminal.settle();
  EXPECT_EQ(terminal.received(), "abcd");
  close_console();
}

// Whether the terminal acted on no control sequence: no title, its cursor
// shown, every cell of the first rows in its own colours.
::testing::AssertionResult acted_on_nothing(const EmulatedTerminal& terminal) {
  if (!terminal.title().empty()) return ::testing::AssertionFailure() << "title set to " << terminal.title();
  if (terminal.cursor_was_hidden()) return ::testing::AssertionFailure() << "cursor hidden";
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const EmulatedCell cell = terminal.cell(row, column);
      if (!cell.foreground.is_default || !cell.background.is_default || cell.bold || cell.blink) {
        return ::testing::AssertionFailure() << "rendition changed at " << row << "," << column;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A name may hold any byte: on a terminal the stream shows the codes the
// terminal would act upon as glyphs, in UTF-8 or as single bytes, and only
// the line ends, the tab and the bell reach it as they are.
TEST(ConsoleStreamOnTerminal, CodesATerminalActsUponShowAsGlyphs) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string utf8;   // what a UTF-8 terminal is sent
    std::string bytes;  // what a terminal of single bytes is sent
    std::u32string row;  // what a UTF-8 terminal shows
  };
  const Case cases[] = {
      {"window title", [] { write_text("\x1b]2;PWNED\x07 x"); }, "\u2190]2;PWNED\x07 x", "?]2;PWNED\x07 x",
       U"\u2190]2;PWNED x"},
      {"colour and hidden cursor", [] { write_text("\x1b[31m\x1b[?25lRed"); }, "\u2190[31m\u2190[?25lRed",
       "?[31m?[?25lRed", U"\u2190[31m\u2190[?25lRed"},
      {"8-bit CSI", [] { write_text("\x9b" "31mC1"); }, "\u00a2" "31mC1", "?31mC1", U"\u00a2" "31mC1"},
      {"C1 OSC in UTF-8", [] { write_text("\xc2\x9d" "2;PWNED\x07"); }, "\u252c\u00a5" "2;PWNED\x07",
       "\xc2?2;PWNED\x07", U"\u252c\u00a5" "2;PWNED"},
      {"backspace, delete, vertical tab, form feed", [] { write_text("ab\x08\x7f\x0b\x0c" "c"); },
       "ab\u25d8\u2302\u2642\u2640" "c", "ab????c", U"ab\u25d8\u2302\u2642\u2640" "c"},
      {"one code at a time", [] { put_char(0x1b); put_chars("[2J\x1b" "c"); }, "\u2190[2J\u2190" "c",
       "?[2J?c", U"\u2190[2J\u2190" "c"},
      {"letters of the upper half", [] { write_text("\x82t\xe1"); }, "\u00e9t\u00df", "?t\xe1", U"\u00e9t\u00df"},
      {"line ends, tab and bell as they are, nul dropped", [] { write_text(std::string("a\tb\x07\0c\rd", 8)); },
       // The terminal's output processing puts a CR before every LF.
       "a\tb\x07" "c\r\r\nd", "a\tb\x07" "c\r\r\nd", U"a       bc"},
  };
  for (const bool utf8 : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (utf8 ? " in UTF-8" : " in single bytes"));
      EmulatedTerminal terminal(25, 80, utf8);
      open_console(nullptr, terminal.program_fd(), utf8);
      c.write();
      close_console();
      terminal.settle();
      EXPECT_EQ(terminal.received(), utf8 ? c.utf8 : c.bytes);
      EXPECT_TRUE(acted_on_nothing(terminal));
      if (utf8) {
        EXPECT_EQ(terminal.row_text(1).substr(0, c.row.size()), c.row);
      }
    }
  }
}

}  // namespace

}  // namespace tullog
