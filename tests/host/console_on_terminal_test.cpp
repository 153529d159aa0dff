// The console model drawn through the terminal display into a terminal
// emulator: the emulator's screen must be the console's cells.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <unistd.h>

#include "host/emulated_terminal.h"
#include "host/expected_screen.h"
#include "host/sample_report.h"
#include "host/terminal.h"
#include "text_services/text_console.h"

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

}  // namespace
