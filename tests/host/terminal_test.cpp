// The terminal display drawn into a terminal emulator over a pseudo-terminal.
#include "host/terminal-posix.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "support/emulated_terminal.h"
#include "support/expected_screen.h"
#include "support/terminal_modes.h"

namespace tullog {

namespace {

// Makes one cell per byte, so `text` is read as console codes and never decoded as UTF-8. The cast
// keeps a code of 128 or more positive where plain char is signed.
std::vector<ConsoleCell> cells_of(std::string_view text, unsigned char attribute) {
  std::vector<ConsoleCell> cells;
  for (const char c : text) cells.push_back(ConsoleCell{static_cast<unsigned char>(c), attribute});
  return cells;
}

// Writes past the display, as a program's own output or the shell would, so `grid_` learns nothing
// of it and tests check the result through the emulator's rows and cells. A short write counts as
// a failure.
void write_raw(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Each TEST_P below runs once per entry. The string becomes the suffix of the test's name, so it
// must be unique and hold only letters, digits or underscores.
const std::vector<DrawForm> kForms = {
    {true, ColourForm::true_colour, "Utf8TrueColour"},
    {true, ColourForm::indexed, "Utf8Indexed"},
    {false, ColourForm::indexed, "BytesIndexed"},
};

// A display over an emulated terminal, with the cells it was told to draw.
class TerminalDisplayTest : public ::testing::TestWithParam<DrawForm> {
 protected:
  // The emulator and the display get the same `utf8` setting, since one must decode what the other
  // encodes. `grid_` has no size yet after this; start_and_take_over gives it one, so the drawing
  // helpers come after that call.
  void open(int rows = 25, int columns = 80) {
    terminal_ = std::make_unique<EmulatedTerminal>(rows, columns, GetParam().utf8);
    TerminalSettings settings;
    settings.output_fd = terminal_->program_fd();
    settings.answer_fd = terminal_->program_fd();
    settings.utf8 = GetParam().utf8;
    settings.colours = GetParam().colours;
    display_ = make_terminal_display(settings);
  }

  DisplayStart start_and_take_over() {
    DisplayStart start;
    // start() asks for the cursor and waits for the reply, so the emulator has to answer while the
    // call is still running.
    terminal_->answer_during([&] { start = display_->start(); });
    grid_ = CellGrid(start.width, start.height);
    display_->claim();
    return start;
  }

  void clear(unsigned char attribute) {
    display_->clear(attribute);
    grid_.clear(attribute);
  }

  // Like clear and scroll_up, applies one operation to both the display and the model. A cell
  // changed through `display_` alone would turn up in differences(); only calls that change no
  // cells, such as move_cursor and ring_bell, may go to it directly.
  void show(int row, int column, const std::vector<ConsoleCell>& cells) {
    display_->show_cells(row, column, cells.data(), static_cast<int>(cells.size()));
    grid_.show(row, column, cells.data(), static_cast<int>(cells.size()));
  }

  void scroll_up(int top, int bottom, unsigned char attribute) {
    display_->scroll_up(top, bottom, attribute);
    grid_.scroll_up(top, bottom, attribute);
  }

  // An empty result means the emulator shows what the model holds. Settling comes first because
  // drawn bytes reach the emulator through the pseudo-terminal, and comparing earlier could see a
  // half-drawn screen.
  std::vector<std::string> differences() {
    terminal_->settle();
    return screen_differences(*terminal_, grid_.cells, grid_.width, grid_.height, GetParam());
  }

  // Declared before `display_` so that it is destroyed after it: the display holds descriptors
  // that belong to this terminal.
  std::unique_ptr<EmulatedTerminal> terminal_;
  std::unique_ptr<Display> display_;
  CellGrid grid_;
};

INSTANTIATE_TEST_SUITE_P(Forms, TerminalDisplayTest, ::testing::ValuesIn(kForms),
                         [](const auto& form) { return form.param.name; });

TEST_P(TerminalDisplayTest, StartAsksTheCursorAndConsumesTheWholeAnswer) {
  open(30, 100);
  // Neither the home position nor the last row, so 7 and 12 can only come from the terminal's
  // answer.
  terminal_->draw_directly("\x1b[7;12H");
  const termios before = modes_of(terminal_->program_fd());
  DisplayStart start;
  terminal_->answer_during([&] { start = display_->start(); });
  EXPECT_EQ(start.width, 100);
  EXPECT_EQ(start.height, 30);
  EXPECT_EQ(start.cursor_row, 7);
  EXPECT_EQ(start.cursor_column, 12);
  EXPECT_NE(terminal_->received().find("\x1b[6n"), std::string::npos);
  // Bytes of the answer left unread would reach the shell as if they had been typed.
  EXPECT_EQ(waiting_input(terminal_->program_fd()), "");
  EXPECT_TRUE(same_modes(modes_of(terminal_->program_fd()), before));
}

TEST_P(TerminalDisplayTest, WithoutAnAnswerTheCursorIsOnTheLastRow) {
  open(25, 80);
  terminal_->set_answers_queries(false);
  // The real position differs from the expected 25 and 1, which shows that the fallback is used
  // and not the true place.
  terminal_->draw_directly("\x1b[3;4H");
  const termios before = modes_of(terminal_->program_fd());
  const DisplayStart start = display_->start();
  EXPECT_EQ(start.cursor_row, 25);
  EXPECT_EQ(start.cursor_column, 1);
  EXPECT_TRUE(same_modes(modes_of(terminal_->program_fd()), before));
}

TEST_P(TerminalDisplayTest, TakingOverHidesTheCursorAndSilencesTheKeys) {
  open();
  const termios before = modes_of(terminal_->program_fd());
  start_and_take_over();
  terminal_->settle();
  EXPECT_FALSE(terminal_->cursor_visible());
  EXPECT_EQ(modes_of(terminal_->program_fd()).c_lflag & ECHO, 0u);
  // A key typed during the run draws nothing and stays queued for the shell.
  clear(7);
  terminal_->type("k");
  EXPECT_EQ(differences(), std::vector<std::string>{});
  display_->give_back(1, 1);
  EXPECT_TRUE(same_modes(modes_of(terminal_->program_fd()), before));
  // Restoring the modes must not discard pending input: a flushing mode change would lose this
  // key.
  EXPECT_EQ(waiting_input(terminal_->program_fd()), "k");
}

TEST_P(TerminalDisplayTest, DrawsAReportInItsColours) {
  open();
  start_and_take_over();
  clear(7);
  show(1, 1, cells_of("Call summary from 01/02/93 to 03-04-93", 12));
  show(3, 1, cells_of("Name", 3));
  show(3, 30, cells_of("Minutes", 3));
  show(3, 40, cells_of("Calls", 3));
  show(4, 1, cells_of("The Night Board", 7));
  show(4, 30, cells_of("   12", 4));
  show(4, 40, cells_of("   3", 4));
  show(6, 1, cells_of("Totals", 12));
  // Every colour on every background, and blinking ones.
  std::vector<ConsoleCell> palette;
  // The low four bits are the foreground, the next three the background, the top bit blink. Colour
  // 9 gives 0x19 (9 on 1) and 0xE9 (9 on 6, blinking). The loop makes 32 cells, which fit on one
  // row.
  for (int colour = 0; colour < 16; ++colour) {
    palette.push_back(ConsoleCell{'#', static_cast<unsigned char>(((colour % 8) << 4) | colour)});
    palette.push_back(ConsoleCell{'*', static_cast<unsigned char>(0x80 | (7 - colour % 8) << 4 | colour)});
  }
  show(10, 1, palette);
  display_->move_cursor(7, 1);
  EXPECT_EQ(differences(), std::vector<std::string>{});
  EXPECT_EQ(terminal_->cursor_row(), 7);
  EXPECT_EQ(terminal_->cursor_column(), 1);
}

TEST_P(TerminalDisplayTest, ClearsEveryCellInTheAttribute) {
  open(10, 40);
  start_and_take_over();
  show(2, 3, cells_of("old text", 7));
  clear(0x13);
  EXPECT_EQ(differences(), std::vector<std::string>{});
}

TEST_P(TerminalDisplayTest, ScrollingMovesTheScrollAreaAndLeavesTheLastRow) {
  open(25, 80);
  start_and_take_over();
  clear(7);
  show(25, 1, cells_of("last row stays", 12));
  for (int line = 1; line <= 34; ++line) {
    const int row = line <= 24 ? line : 24;
    if (line > 24) scroll_up(1, 24, line % 2 == 0 ? 7 : 0x10);
    show(row, 1, cells_of("line " + std::to_string(line), 3));
  }
  EXPECT_EQ(differences(), std::vector<std::string>{});
  EXPECT_EQ(terminal_->row_text(1).substr(0, 7), U"line 11");
  // A range of its own scrolls only that range.
  scroll_up(3, 8, 0x40);
  show(8, 1, cells_of("into the range", 7));
  EXPECT_EQ(differences(), std::vector<std::string>{});
}

TEST_P(TerminalDisplayTest, ShowsEveryDrawnCodeAsItsGlyph) {
  open(25, 80);
  start_and_take_over();
  clear(7);
  std::vector<ConsoleCell> codes;
  for (int code = 0; code < 256; ++code) {
    // Ten codes are left out, so 246 remain: three full rows of 80 and six cells on row 4.
    const bool acted_upon = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
    if (!acted_upon) codes.push_back(ConsoleCell{static_cast<unsigned char>(code), 7});
  }
  for (std::size_t first = 0; first < codes.size(); first += 80) {
    const std::size_t count = std::min<std::size_t>(80, codes.size() - first);
    show(1 + static_cast<int>(first / 80), 1,
         std::vector<ConsoleCell>(codes.begin() + static_cast<long>(first),
                                  codes.begin() + static_cast<long>(first + count)));
  }
  EXPECT_EQ(differences(), std::vector<std::string>{});
  if (!GetParam().utf8) {
    // Outside UTF-8 the upper half goes out as the codes' own bytes.
    std::vector<ConsoleCell> upper_half;
    std::string bytes;
    // 80 codes, exactly one row in one attribute. The search below needs their bytes in one
    // unbroken run, with no escape sequence between them.
    for (int code = 160; code < 240; ++code) {
      upper_half.push_back(ConsoleCell{static_cast<unsigned char>(code), 7});
      bytes += static_cast<char>(code);
    }
    show(10, 1, upper_half);
    terminal_->settle();
    EXPECT_NE(terminal_->received().find(bytes), std::string::npos);
  }
}

TEST_P(TerminalDisplayTest, TheBellSoundsAndDrawsNothing) {
  open();
  start_and_take_over();
  clear(7);
  show(2, 1, cells_of("Name", 7));
  display_->ring_bell();
  // Continues right after the four letters of "Name", so a bell that moved the cursor or left a
  // glyph would show as a difference.
  show(2, 5, {ConsoleCell{' ', 7}, ConsoleCell{' ', 7}, ConsoleCell{26, 7}, ConsoleCell{130, 7}});
  EXPECT_EQ(differences(), std::vector<std::string>{});
  EXPECT_EQ(terminal_->bells(), 1);
}

struct ErrorReportCase {
  int row;               // of the unfinished line
  int message_row;       // where the report's message ends up
  int close_row;         // where the console's cursor is after the report
};

TEST_P(TerminalDisplayTest, AnErrorReportWrittenToTheOutputLandsBelowTheUnfinishedLine) {
  // From row 5 the message lands on row 6 and the cursor on 7. From row 24 each of the report's
  // two line ends scrolls rows 1 to 24, so the message ends on 23, the unfinished line on 22 and
  // the cursor on 24. Row 25 stays in both cases.
  for (const ErrorReportCase& report : {ErrorReportCase{5, 6, 7}, ErrorReportCase{24, 23, 24}}) {
    SCOPED_TRACE(report.row);
    open(25, 80);
    start_and_take_over();
    clear(7);
    show(25, 1, cells_of("bottom", 7));
    show(report.row, 1, cells_of("The Night Board", 7));
    // Column 16 is just past the 15 letters, where an unfinished line leaves the cursor.
    display_->move_cursor(report.row, 16);
    terminal_->settle();
    write_raw(terminal_->program_fd(),
              "\r\nFile not found in module TULLOG10 at address 0001:0002\r\n");
    display_->give_back(report.close_row, 1);
    terminal_->settle();
    EXPECT_EQ(terminal_->row_text(report.message_row).substr(0, 14), U"File not found");
    EXPECT_EQ(terminal_->row_text(report.message_row - 1).substr(0, 15), U"The Night Board");
    EXPECT_EQ(terminal_->row_text(25).substr(0, 6), U"bottom");
    EXPECT_EQ(terminal_->cursor_row(), report.close_row);
    EXPECT_EQ(terminal_->cursor_column(), 1);
  }
}

TEST_P(TerminalDisplayTest, GivingBackLeavesTheTerminalAsItWasFound) {
  open(25, 80);
  const termios before = modes_of(terminal_->program_fd());
  start_and_take_over();
  clear(0x1e);
  show(3, 1, cells_of("report", 0x8c));
  display_->give_back(4, 1);
  terminal_->settle();
  EXPECT_TRUE(terminal_->cursor_visible());
  EXPECT_EQ(terminal_->cursor_row(), 4);
  EXPECT_EQ(terminal_->cursor_column(), 1);
  EXPECT_TRUE(same_modes(modes_of(terminal_->program_fd()), before));
  // The report has to remain on the normal screen after the program ends; leaving an alternate
  // screen would take it away.
  EXPECT_FALSE(terminal_->used_alternate_screen());
  EXPECT_EQ(terminal_->row_text(3).substr(0, 6), U"report");

  // The shell's text after it: default colours, wrapping at the margin,
  // and the whole screen scrolling from the last row.
  write_raw(terminal_->program_fd(), std::string(81, 'x'));
  // The 81 letters fill row 4 and wrap one onto row 5. The line end on row 25 then scrolls the
  // whole screen by one, so they are found on rows 3 and 4, "end" on 24 and the report on 2. A
  // scroll area left set would break this.
  write_raw(terminal_->program_fd(), "\x1b[25;1Hend\n");
  terminal_->settle();
  const EmulatedCell shell = terminal_->cell(3, 1);
  EXPECT_EQ(shell.glyph, U'x');
  EXPECT_TRUE(shell.foreground.is_default);
  EXPECT_TRUE(shell.background.is_default);
  EXPECT_FALSE(shell.blink);
  EXPECT_EQ(terminal_->cell(4, 1).glyph, U'x');
  EXPECT_EQ(terminal_->row_text(24).substr(0, 3), U"end");
  EXPECT_EQ(terminal_->row_text(2).substr(0, 6), U"report");
}

// The terminal's size is given rows first, the expected one width first: 30 rows by 100 columns
// must give width 100, height 30.
struct GeometryCase {
  int rows, columns;
  int width, height;
};

// Each dimension is capped separately. An unknown row count makes the whole size unknown: 0 rows
// by 40 columns gives 80 by 25, not a width of 40.
TEST(TerminalGeometry, ComesFromTheTerminalCappedAt255Or80By25WhenUnknown) {
  // One row is a size the terminal knows, not an unknown one: the console
  // then gives it the plain form.
  for (const GeometryCase& geometry :
       {GeometryCase{30, 100, 100, 30}, GeometryCase{300, 300, 255, 255}, GeometryCase{2, 40, 40, 2},
        GeometryCase{0, 0, 80, 25}, GeometryCase{1, 80, 80, 1}, GeometryCase{1, 1, 1, 1},
        GeometryCase{0, 40, 80, 25}}) {
    SCOPED_TRACE(std::to_string(geometry.rows) + " x " + std::to_string(geometry.columns));
    EmulatedTerminal terminal(geometry.rows, geometry.columns, true);
    TerminalSettings settings;
    settings.output_fd = terminal.program_fd();
    // With no `answer_fd` set and no answer_during around it, start() has to return without a
    // reply.
    const DisplayStart start = make_terminal_display(settings)->start();
    EXPECT_EQ(start.width, geometry.width);
    EXPECT_EQ(start.height, geometry.height);
    // Not asked: the cursor is taken as standing on the last row.
    EXPECT_EQ(start.cursor_row, geometry.height);
    EXPECT_EQ(start.cursor_column, 1);
  }
}

// A pipe has no window size to report, so the result is the same 80 by 25 as for a terminal of
// unknown size. The read end stays open until start() has returned, because writing to a pipe
// without a reader raises SIGPIPE.
TEST(TerminalGeometry, AWriteToAPipeKeepsTheStandardScreen) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  TerminalSettings settings;
  settings.output_fd = pipe_fds[1];
  const DisplayStart start = make_terminal_display(settings)->start();
  EXPECT_EQ(start.width, 80);
  EXPECT_EQ(start.height, 25);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace

}  // namespace tullog
