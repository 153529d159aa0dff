/*
 * Drives the console through its free functions and checks up to three things against one another:
 * the model that console_state() refers to, the cells and call log of an in-memory display, and
 * the bytes that land in a file in stream mode. The console is one shared state, so a test starts
 * by opening it anew, through open_on_display, open_console or the fixture's SetUp, which drops
 * what the test before left behind. Display tests act, then let mirrors() compare display and
 * model. Stream tests open with a null display and a descriptor; such a stream holds its bytes
 * back, so they flush before they read, unless the holding itself is under test.
 */
#include "text_services/console/text_console.h"
#include "text_services/console/text_console_detail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_platform.h"
#include "support/memory_display.h"
#include "support/stream_file.h"

namespace tullog {

namespace {

using detail::is_display_set_aside;
using detail::stream_column;

using Step = std::function<void()>;

// Opens the console on a fresh in-memory display; the console owns it, the
// reference stays good until the next open_console.
MemoryDisplay& open_on_display(DisplayStart start = {}) {
  auto display = std::make_unique<MemoryDisplay>(start);
  // The reference is taken before the move: afterwards `display` is null, while the object keeps
  // its address under its new owner.
  MemoryDisplay& shown = *display;
  // Opening already logs "start" as log[0], so the calls of a first use begin at log[1]. No
  // descriptor is passed, as these tests read the display.
  open_console(std::move(display));
  return shown;
}

// Reads the model, not the display, and takes the codes without their attributes. The result has
// exactly `width` characters with trailing blanks kept, so expected texts go through padded()
// first. Rows and columns count from 1.
std::string console_row_text(int row) {
  const ConsoleState& s = console_state();
  std::string text;
  for (int column = 1; column <= s.width; ++column) text += static_cast<char>(s.cell(row, column).code);
  return text;
}

// Brings a text to exactly `width` characters. A longer text is cut, not kept, and a negative
// width would turn into a huge size in the cast.
std::string padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// Whether the display shows every cell of the console and, unless the
// console's cursor follows lines written past it, its cursor.
::testing::AssertionResult mirrors(const MemoryDisplay& display, bool with_cursor = true) {
  // Cells are compared before the cursor, and the first difference ends the check, so a failure
  // names one cell instead of a whole screen.
  const ConsoleState& s = console_state();
  for (int row = 1; row <= s.height; ++row) {
    for (int column = 1; column <= s.width; ++column) {
      const ConsoleCell& shown = display.cell(row, column);
      const ConsoleCell& held = s.cell(row, column);
      if (!(shown == held)) {
        // int{} has codes and attributes printed as numbers; a character type would put the raw
        // code, perhaps a control code, into the message.
        return ::testing::AssertionFailure()
               << "cell " << row << "," << column << ": display " << int{shown.code} << "/" << int{shown.attribute}
               << ", console " << int{held.code} << "/" << int{held.attribute};
      }
    }
  }
  // A full row leaves the console's column at width + 1, and the in-memory display records that
  // same number: 80 codes from column 1 log "move_cursor 1 81". Both sides therefore compare
  // directly, with no clamping to the last column.
  if (with_cursor && (display.cursor_row != s.row || display.cursor_column != s.column)) {
    return ::testing::AssertionFailure() << "cursor: display " << display.cursor_row << "," << display.cursor_column
                                         << ", console " << s.row << "," << s.column;
  }
  return ::testing::AssertionSuccess();
}

// Cursor to `row`, `column` of a console already in use; a column of
// width + 1 is reached by drawing an 'x' in the last column.
void place_cursor(int row, int column) {
  // Code 11 sends the cursor home to 1, 1, and each code 31 takes it down one row with its column
  // kept. Code 31 stops at the bottom scroll row, so `row` can be at most height - 1; asking for
  // row 25 of 25 would end in row 24.
  put_char(11);
  for (int r = 1; r < row; ++r) put_char(31);
  const int width = console_state().width;
  if (column <= width) {
    move_to_column(column);
  } else {
    // move_to_column refuses width + 1, so drawing is the way to get there. The 'x' changes a cell
    // in the current colour, which is why tests that compare cells take their copy after placing
    // the cursor.
    move_to_column(width);
    put_char('x');
  }
}

// Joins row and column so that one EXPECT_EQ checks and prints both. The column may be width + 1,
// which stands for a full row whose wrap is still to come.
struct Position {
  int row;
  int column;
  friend bool operator==(const Position&, const Position&) = default;
};

// Gives the model's cursor by value, so a result kept from before an operation doesn't follow
// later moves. The display's own cursor is checked by mirrors().
Position cursor() { return {console_state().row, console_state().column}; }

// googletest finds this operator through argument-dependent lookup and prints "3,81" in its
// messages; without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Position& p) { return out << p.row << "," << p.column; }

// ---------------------------------------------------------------------------

TEST(ConsoleStart, GeometryAndCursorComeFromTheDisplay) {
  struct Case {
    DisplayStart start;
    int width, height;
    Position cursor;
    bool pending_scroll;
  };
  // The expected row is at most height - 1 and the expected column at most width. A start on the
  // last row or beyond it also owes a scroll: row 30, column 90 on 80x25 gives 24, 80 with
  // pending_scroll set, while a start on row 24 owes none.
  const Case cases[] = {
      {{80, 25, 10, 5}, 80, 25, {10, 5}, false},
      {{80, 25, 24, 80}, 80, 25, {24, 80}, false},
      {{80, 25, 25, 7}, 80, 25, {24, 7}, true},  // the last row lies outside the scroll area
      {{40, 50, 50, 1}, 40, 50, {49, 1}, true},
      {{255, 255, 1, 255}, 255, 255, {1, 255}, false},
      {{80, 2, 2, 3}, 80, 2, {1, 3}, true},
      // Sides a display cannot have: unknown ones are the standard screen's,
      // too many are capped, and one row gains the last row it lacks.
      {{0, 0, 1, 1}, 80, 25, {1, 1}, false},
      {{300, 1, 1, 1}, 255, 2, {1, 1}, false},
      {{80, 25, 30, 90}, 80, 25, {24, 80}, true},
      {{80, 25, 0, 0}, 80, 25, {1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start.width << "x" << c.start.height << " at " << c.start.cursor_row
                                      << "," << c.start.cursor_column);
    MemoryDisplay& display = open_on_display(c.start);
    const ConsoleState& s = console_state();
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(s.pending_scroll, c.pending_scroll);
    // The cells follow the corrected sides, not the reported ones: 300x1 becomes 255x2, which
    // makes 510 cells.
    EXPECT_EQ(s.cells.size(), static_cast<std::size_t>(c.width * c.height));
    // This holds for the one-row display too. Whether a display is too small is settled at the
    // first use, not on opening.
    EXPECT_FALSE(is_stream_mode());
    EXPECT_FALSE(s.used);
    EXPECT_EQ(display.log, std::vector<std::string>{"start"}) << "opening draws nothing";
  }
}

TEST(ConsoleStart, ColoursStartAtWhiteOnBlack) {
  open_on_display();
  const ConsoleState& s = console_state();
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
  EXPECT_EQ(s.border, 0);
  EXPECT_EQ(s.attribute, 7);
  EXPECT_EQ(stream_column(), 1);
}

TEST(ConsoleFirstUse, EveryDrawingOperationTakesTheDisplayOverOnceWithThePendingScroll) {
  // Several of these draw no cell: a colour, a column move, a bell, an empty text. On a display
  // they count as a first use all the same, unlike text in stream mode.
  const std::pair<const char*, Step> firsts[] = {
      {"clear_screen", [] { clear_screen(); }},
      {"set_colour", [] { set_colour(3, 0, 0); }},
      {"move_to_column", [] { move_to_column(5); }},
      {"put_char", [] { put_char('a'); }},
      {"put_char bell", [] { put_char(7); }},
      {"write_text", [] { write_text("ab"); }},
      {"empty write_text", [] { write_text(""); }},
      {"end_line", [] { end_line(); }},
  };
  for (const auto& [name, first] : firsts) {
    SCOPED_TRACE(name);
    // The start on the last row makes a scroll owed, so its place in the order of calls can be
    // seen.
    MemoryDisplay& display = open_on_display({80, 25, 25, 1});
    first();
    // Must stop the test when it fails, because log[1] and log[2] are read next.
    ASSERT_GE(display.log.size(), 3u);
    EXPECT_EQ(display.log[1], "take_over");
    // Rows 1 to 24 move up and the freed row gets attribute 7. That is the start colour even when
    // the first call is set_colour(3, 0, 0), as the owed scroll comes before the operation's own
    // effect.
    EXPECT_EQ(display.log[2], "scroll_up 1 24 7");
    EXPECT_TRUE(console_state().used);
    EXPECT_FALSE(console_state().pending_scroll);
    EXPECT_TRUE(mirrors(display));
    // Two more drawing calls, to show that a console already in use does not take the display over
    // again.
    write_text("more");
    end_line();
    EXPECT_EQ(display.calls.take_over, 1);
  }
}

TEST(ConsoleFirstUse, PendingScrollMovesTheScrollAreaAndKeepsTheLastRow) {
  MemoryDisplay& display = open_on_display({80, 25, 25, 3});
  // These texts are put on the display after opening, as if they had stood there before the
  // console's first use. The results are read back from the display's rows, not from the model.
  display.preset_text(23, 1, "row 23");
  display.preset_text(24, 1, "row 24");
  display.preset_text(25, 1, "$ tullog");
  set_colour(3, 0, 0);
  EXPECT_EQ(display.row_text(22), padded("row 23", 80));
  EXPECT_EQ(display.row_text(23), padded("row 24", 80));
  EXPECT_EQ(display.row_text(24), padded("", 80));
  EXPECT_EQ(display.row_text(25), padded("$ tullog", 80));
  EXPECT_EQ(display.cell(24, 1).attribute, 7) << "the scroll comes before the new colour";
  // The cursor started on row 25, column 3, was held to row 24 and kept its column through the
  // scroll. So "ab" fills columns 3 and 4, and the cursor ends in column 5.
  write_text("ab");
  EXPECT_EQ(display.row_text(24), padded("  ab", 80));
  EXPECT_EQ((Position{display.cursor_row, display.cursor_column}), (Position{24, 5}));
}

TEST(ConsoleFirstUse, AdvanceRowAndCloseDoNotCount) {
  MemoryDisplay& display = open_on_display({80, 25, 25, 1});
  // advance_row changes the model alone, and close_console gives back only a display that was
  // taken over. Neither performs the owed scroll, so it stays owed.
  advance_row();
  close_console();
  EXPECT_FALSE(console_state().used);
  EXPECT_TRUE(console_state().pending_scroll);
  EXPECT_EQ(display.log, std::vector<std::string>{"start"});
}

// ---------------------------------------------------------------------------

TEST(ConsoleWriteText, RoomRuleEndsTheLineOnlyWhenTheTextDoesNotFit) {
  struct Case {
    int column;  // 81: the row is full
    int length;
    bool ends_line_first;
  };
  // The room is width + 1 - column: 21 at column 60, 1 at column 80, 0 on a full row. A longer
  // text ends the line first, except from column 1, where the row is already fresh: 100 codes from
  // column 1 run on, while 22 from column 60 move down. An empty text needs no room and stays put
  // even on a full row.
  const Case cases[] = {
      {60, 30, true},  // room 21
      {60, 21, false}, {60, 22, true}, {1, 80, false},
      {1, 100, false},  // runs on into the next row
      {1, 300, false},  {81, 5, true},  {81, 1, true},  {81, 0, false}, {80, 1, false}, {80, 2, true},
      {2, 256, true},  // 256 and more always ends the line, whatever 8 bits of the length say
      {2, 257, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " at column " << c.column);
    MemoryDisplay& display = open_on_display();
    place_cursor(3, c.column);
    write_text(std::string(static_cast<std::size_t>(c.length), 'T'));
    const Position first = c.ends_line_first ? Position{4, 1} : Position{3, c.column};
    const int end = first.column - 1 + c.length;  // cells to the text's last one
    // Worked from the last cell drawn, hence end - 1, so that an exactly full row gives column 81
    // and not column 1 of the next row. For 100 codes from 3, 1 end is 100: row 3 + 99 / 80 = 4,
    // column 99 % 80 + 2 = 21. For 80 codes the same sums give 3, 81. An empty text has no last
    // cell and is kept apart.
    const Position expected_end =
        c.length == 0 ? first : Position{first.row + (end - 1) / 80, (end - 1) % 80 + 2};
    EXPECT_EQ(cursor(), expected_end);
    if (c.length > 0) {
      EXPECT_EQ(console_state().cell(first.row, first.column).code, 'T');
    }
    // When the line was ended first, the cell where the text would otherwise have begun must still
    // be blank. A full row has no such cell, so column 81 is left out.
    if (c.ends_line_first && c.column <= 80) {
      EXPECT_EQ(console_state().cell(3, c.column).code, ' ');
    }
    EXPECT_TRUE(mirrors(display));
  }
}

TEST(ConsoleWriteText, FullRowOfTheWidestScreenHasNoRoom) {
  open_on_display({255, 30, 1, 1});
  write_text(std::string(255, 'a'));
  // Column 256 does not fit in 8 bits. Kept in a byte it would wrap to 0, and the next text would
  // seem to have room in a row that is full.
  EXPECT_EQ(cursor(), (Position{1, 256}));
  write_text("bc");
  EXPECT_EQ(cursor(), (Position{2, 3}));
  EXPECT_EQ(console_state().cell(2, 1).code, 'b');
}

TEST(ConsoleWriteText, PlainTextThatFitsIsShownInOneCall) {
  MemoryDisplay& display = open_on_display();
  set_colour(3, 0, 0);
  move_to_column(5);
  // Drops "start" and the calls of the setup, so that the comparison below sees what write_text
  // alone causes.
  display.log.clear();
  write_text("Hello, world");
  EXPECT_EQ(display.log, (std::vector<std::string>{"show_cells 1 5 12", "move_cursor 1 17"}));
  display.log.clear();
  // Exactly the room left at column 17, which is 81 - 17 = 64. The text therefore stays on the row
  // and leaves the cursor at 81, with no scroll or line end in the log.
  write_text(std::string(64, '='));
  EXPECT_EQ(display.log, (std::vector<std::string>{"show_cells 1 17 64", "move_cursor 1 81"}));
  EXPECT_EQ(console_state().cell(1, 80), (ConsoleCell{'=', 3}));
  display.log.clear();
  write_text("");
  EXPECT_TRUE(display.log.empty()) << "an empty text changes nothing";
}

TEST(ConsoleWriteText, EveryOperationIsOnTheDisplayWhenItReturns) {
  MemoryDisplay& display = open_on_display();
  // The steps share one console, each starting where the one before stopped. The 16 codes at
  // column 70 have room for 11, so that step covers a line end followed by a text; the last step
  // clears the screen.
  const Step steps[] = {
      [] { put_char('a'); },       [] { write_text("b\tc"); }, [] { put_char(29); }, [] { move_to_column(70); },
      [] { write_text("0123456789abcdef"); }, [] { end_line(); }, [] { set_colour(12, 0, 0); },
      [] { put_char(12); },
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // No flush_console follows: the operation itself has to bring the display up to date before it
    // returns.
    steps[i]();
    EXPECT_TRUE(mirrors(display)) << "after step " << i;
  }
}

// ---------------------------------------------------------------------------

TEST(ConsoleRows, FullRowKeepsTheCursorUntilTheNextDrawnCode) {
  struct Case {
    const char* name;
    Step step;
    Position cursor;
    Position drawn;  // where 'y' lands, row 0 for none
  };
  // Column 81 is a cursor position in its own right, and the wrap waits for the next drawn code.
  // Up and down keep it: up gives 2, 81, and a 'y' drawn from there wraps to 3, 1. A line end
  // leaves the full row once, for 4, 1 and not 5, 1, and left steps back to column 80.
  const Case cases[] = {
      {"end_line", [] { end_line(); }, {4, 1}, {0, 0}},
      {"line end then text", [] { end_line(); write_text("y"); }, {4, 2}, {4, 1}},
      {"move_to_column", [] { move_to_column(5); }, {3, 5}, {0, 0}},
      {"put_char", [] { put_char('y'); }, {4, 2}, {4, 1}},
      {"write_text", [] { write_text("y2345"); }, {4, 6}, {4, 1}},
      {"carriage return", [] { put_char(13); }, {4, 1}, {0, 0}},
      {"line feed", [] { put_char(10); }, {4, 1}, {0, 0}},
      {"right", [] { put_char(28); }, {4, 1}, {0, 0}},
      {"left", [] { put_char(29); }, {3, 80}, {0, 0}},
      {"up", [] { put_char(30); }, {2, 81}, {0, 0}},
      {"up then drawn", [] { put_char(30); put_char('y'); }, {3, 2}, {3, 1}},
      {"down", [] { put_char(31); }, {4, 81}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisplay& display = open_on_display();
    place_cursor(3, 1);
    write_text(std::string(80, 'x'));
    // The cases mean something only from a full row, so a wrong start stops the test here.
    ASSERT_EQ(cursor(), (Position{3, 81}));
    c.step();
    EXPECT_EQ(cursor(), c.cursor);
    if (c.drawn.row != 0) {
      EXPECT_EQ(console_state().cell(c.drawn.row, c.drawn.column).code, 'y');
    }
    // "up then drawn" puts its 'y' over the first 'x' of row 3; in the other cases that row must
    // come through unchanged.
    if (c.drawn.row != 3) {
      EXPECT_EQ(console_row_text(3), std::string(80, 'x'));
    }
    EXPECT_TRUE(mirrors(display));
  }
}

TEST(ConsoleRows, LongTextWrapsIntoTheNextRows) {
  MemoryDisplay& display = open_on_display();
  std::string text;
  // The alphabet repeats every 26 codes and a row holds 80, so the three rows begin with different
  // letters, 'a', 'c' and 'e'. A row shown twice or in the wrong place would not match.
  for (int i = 0; i < 170; ++i) text += static_cast<char>('a' + i % 26);
  write_text(text);
  EXPECT_EQ(console_row_text(1), text.substr(0, 80));
  EXPECT_EQ(console_row_text(2), text.substr(80, 80));
  EXPECT_EQ(console_row_text(3), padded(text.substr(160), 80));
  // 170 codes are two rows of 80 and 10 more, which leaves the cursor in column 11 of row 3.
  EXPECT_EQ(cursor(), (Position{3, 11}));
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleRows, LineEndOnTheBottomScrollRowScrollsAllButTheLastRow) {
  MemoryDisplay& display = open_on_display();
  // The screen is cleared in another colour than the lines are drawn in. A blank left by this
  // clear has attribute 0x17 and one brought in by a scroll has 3, so the two can be told apart
  // below.
  set_colour(7, 1, 0);
  clear_screen();
  set_colour(3, 0, 0);
  for (int line = 1; line <= 30; ++line) {
    write_text("line " + std::to_string(line));
    end_line();
  }
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(console_row_text(row), padded("line " + std::to_string(row + 7), 80));
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(console_state().cell(24, column), (ConsoleCell{' ', 3})) << column;
    EXPECT_EQ(console_state().cell(25, column), (ConsoleCell{' ', 0x17})) << "row 25 stays as cleared";
  }
  EXPECT_EQ(cursor(), (Position{24, 1}));
  EXPECT_EQ(display.calls.scroll_up, 7);
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleRows, TextWrappingOnTheBottomScrollRowScrolls) {
  MemoryDisplay& display = open_on_display({80, 25, 24, 1});
  // Row 24 is inside the scroll area, so nothing is owed at the start. The first 80 codes fill it,
  // the next one scrolls them to row 23, and the remaining 20 leave the cursor in column 21.
  write_text(std::string(100, 'w'));
  EXPECT_EQ(console_row_text(23), std::string(80, 'w'));
  EXPECT_EQ(console_row_text(24), padded(std::string(20, 'w'), 80));
  EXPECT_EQ(cursor(), (Position{24, 21}));
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleRows, AdvanceRowFollowsLinesWrittenElsewhereWithoutTouchingTheDisplay) {
  MemoryDisplay& display = open_on_display();
  write_text("name");
  const std::size_t calls = display.log.size();
  advance_row();
  EXPECT_EQ(cursor(), (Position{2, 1}));
  EXPECT_EQ(display.log.size(), calls);
  place_cursor(24, 30);
  // A copy, because console_state() refers to the live state and a reference would change along
  // with it.
  const ConsoleState before = console_state();
  const std::size_t calls_at_bottom = display.log.size();
  advance_row();
  EXPECT_EQ(cursor(), (Position{24, 1})) << "the bottom scroll row stays";
  // A line end here would have scrolled the cells. advance_row leaves them as they are and just
  // takes the column back to 1.
  EXPECT_EQ(console_state().cells, before.cells);
  EXPECT_EQ(display.log.size(), calls_at_bottom);
}

// ---------------------------------------------------------------------------

TEST(ConsoleTab, DrawsBlanksToTheNextStop) {
  struct Case {
    int width;
    int column;  // width + 1: the row is full
    Position end;
    int blanks;
  };
  // The stops are columns 9, 17, 25 and so on. From 73 in a row of 80 the next stop is 81, which
  // is the full row itself, so the tab ends there. From 17 in a row of 20 the next stop would be
  // 25, beyond 21: 4 blanks fill the row and 8 more reach column 9 of the next, 12 in all.
  const Case cases[] = {
      {80, 1, {3, 9}, 8},   {80, 5, {3, 9}, 4},   {80, 8, {3, 9}, 1},  {80, 9, {3, 17}, 8},
      {80, 73, {3, 81}, 8}, {80, 80, {3, 81}, 1}, {80, 81, {4, 9}, 8},
      {20, 17, {4, 9}, 12},  // no stop left in the row: on into the next
      {40, 41, {4, 9}, 8},
      {5, 1, {3, 6}, 5},  // a row narrower than a stop ends the tab when full
      {5, 6, {4, 6}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " column " << c.column);
    MemoryDisplay& display = open_on_display({c.width, 10, 1, 1});
    const std::string full_row(static_cast<std::size_t>(c.width), 'x');
    // Both rows the tab can touch are filled with 'x', so a cell it blanks differs from one it
    // leaves. The cursor is placed anew for each row, since a full row keeps it at width + 1.
    for (int row = 3; row <= 4; ++row) {
      place_cursor(row, 1);
      write_text(full_row);
    }
    place_cursor(3, c.column);
    // Chosen after the rows are filled and the cursor is placed, so that attribute 2 marks the
    // tab's own blanks and nothing else.
    set_colour(2, 0, 0);
    put_char(9);
    EXPECT_EQ(cursor(), c.end);
    int blanks = 0;
    // Each comparison adds 1 or 0, which counts the tab's blanks over the whole screen, wherever
    // they fell.
    for (const ConsoleCell& cell : console_state().cells) blanks += cell == ConsoleCell{' ', 2};
    EXPECT_EQ(blanks, c.blanks);
    EXPECT_TRUE(mirrors(display));
  }
}

// ---------------------------------------------------------------------------

TEST(ConsoleControlCodes, MoveTheCursorOrAreDrawn) {
  struct Case {
    unsigned char code;
    Position from;
    Position to;
    bool drawn;
  };
  // Right and left run over a row's ends, 3, 80 to 4, 1 and 3, 1 to 2, 80, but stop at the ends of
  // the scroll area, 24, 80 and 1, 1. No move enters row 25. The drawn codes put a cell down and
  // step right; 0 and 8 are among them, so 8 is no backspace here.
  const Case cases[] = {
      {10, {3, 10}, {4, 1}, false},  {13, {3, 10}, {4, 1}, false},  {11, {3, 10}, {1, 1}, false},
      {28, {3, 10}, {3, 11}, false}, {28, {3, 80}, {4, 1}, false},  {28, {24, 80}, {24, 80}, false},
      {28, {24, 81}, {24, 81}, false}, {29, {3, 10}, {3, 9}, false}, {29, {3, 1}, {2, 80}, false},
      {29, {1, 1}, {1, 1}, false},   {30, {3, 10}, {2, 10}, false}, {30, {1, 10}, {1, 10}, false},
      {31, {3, 10}, {4, 10}, false}, {31, {24, 10}, {24, 10}, false}, {26, {3, 10}, {3, 11}, true},
      {0, {3, 10}, {3, 11}, true},   {8, {3, 10}, {3, 11}, true},   {14, {3, 10}, {3, 11}, true},
      {27, {3, 10}, {3, 11}, true},  {127, {3, 10}, {3, 11}, true}, {255, {3, 10}, {3, 11}, true},
      {6, {3, 80}, {3, 81}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int{c.code} << " at " << c.from);
    MemoryDisplay& display = open_on_display();
    set_colour(5, 0, 0);
    place_cursor(c.from.row, c.from.column);
    // Copied after place_cursor, which draws an 'x' in the last column for the case that starts at
    // column 81.
    const std::vector<ConsoleCell> before = console_state().cells;
    put_char(c.code);
    EXPECT_EQ(cursor(), c.to);
    if (c.drawn) {
      EXPECT_EQ(console_state().cell(c.from.row, c.from.column), (ConsoleCell{c.code, 5}));
    } else {
      EXPECT_EQ(console_state().cells, before);
    }
    EXPECT_EQ(display.calls.ring_bell, 0);
    EXPECT_TRUE(mirrors(display));
  }
}

TEST(ConsoleControlCodes, BellSoundsAndChangesNothing) {
  MemoryDisplay& display = open_on_display();
  write_text("ab");
  const ConsoleState before = console_state();
  put_char(7);
  EXPECT_EQ(display.calls.ring_bell, 1);
  EXPECT_EQ(console_state().cells, before.cells);
  EXPECT_EQ(cursor(), (Position{1, 3}));
}

TEST(ConsoleControlCodes, FormFeedClearsInTheCurrentColour) {
  MemoryDisplay& display = open_on_display();
  write_text("abc");
  set_colour(14, 1, 0);
  put_char(12);
  // Background 1 times 16 plus foreground 14 is 0x1E. The loop runs over the last row as well: a
  // clear covers it, although a scroll leaves it alone.
  for (const ConsoleCell& cell : console_state().cells) ASSERT_EQ(cell, (ConsoleCell{' ', 0x1E}));
  EXPECT_EQ(cursor(), (Position{1, 1}));
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleControlCodes, CodesInsideATextActAsTheyDoAlone) {
  MemoryDisplay& display = open_on_display();
  // The literal is split after \x07 because a hexadecimal escape takes as many digits as follow,
  // and the 'c' would become part of it.
  write_text("ab\x07" "c\x1a");
  // The carriage return and the line feed each end a line, which puts "d" on row 3. The next line
  // feed leads to row 4, where the tab after "e" stops at column 9; "f" goes there and the cursor
  // ends in column 10.
  write_text("\r\nd\ne\tf");
  EXPECT_EQ(console_row_text(1), padded("abc\x1a", 80));
  EXPECT_EQ(console_row_text(2), padded("", 80)) << "CR LF advances two rows";
  EXPECT_EQ(console_row_text(3), padded("d", 80));
  EXPECT_EQ(console_row_text(4), padded("e       f", 80));
  EXPECT_EQ(display.calls.ring_bell, 1);
  EXPECT_EQ(cursor(), (Position{4, 10}));
  EXPECT_TRUE(mirrors(display));
}

// ---------------------------------------------------------------------------

TEST(ConsoleColour, AttributeComesFromTheColourNumbers) {
  struct Case {
    int foreground, background, border;
    unsigned char attribute;
  };
  // The low four bits come from the foreground modulo 16, the next three from the background
  // modulo 8, and the top bit is set for foregrounds from 16 up. So 20 on 2 gives 4 + 0x20 + 0x80
  // = 0xA4. The border has no part in it.
  const Case cases[] = {
      {3, 0, 0, 0x03},  {12, 0, 0, 0x0C}, {15, 7, 0, 0x7F}, {3, 9, 0, 0x13},  // background 9 shows as 1
      {16, 0, 0, 0x80}, {20, 2, 0, 0xA4}, {31, 15, 15, 0xFF}, {0, 0, 15, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.foreground << "," << c.background << "," << c.border);
    open_on_display();
    set_colour(c.foreground, c.background, c.border);
    const ConsoleState& s = console_state();
    EXPECT_EQ(s.attribute, c.attribute);
    // The numbers are kept as they were given, even where the attribute can't hold them:
    // background 9 stays 9 although it is drawn as 1.
    EXPECT_EQ(s.foreground, c.foreground);
    EXPECT_EQ(s.background, c.background);
    EXPECT_EQ(s.border, c.border);
    write_text("a");
    EXPECT_EQ(s.cell(1, 1).attribute, c.attribute);
  }
}

TEST(ConsoleColour, OmittedNumbersKeepTheirValues) {
  open_on_display();
  set_colour(3, 1, 2);
  // The foreground is left out with nullopt and the border by its default. Both keep their
  // numbers, so the attribute becomes 4 * 16 + 3 = 0x43.
  set_colour(std::nullopt, 4);
  EXPECT_EQ(console_state().foreground, 3);
  EXPECT_EQ(console_state().background, 4);
  EXPECT_EQ(console_state().border, 2);
  EXPECT_EQ(console_state().attribute, 0x43);
  set_colour(std::nullopt, std::nullopt, 5);
  EXPECT_EQ(console_state().border, 5);
  EXPECT_EQ(console_state().attribute, 0x43);
}

TEST(ConsoleColour, NewColourLeavesDrawnCellsAndClearsInIt) {
  MemoryDisplay& display = open_on_display();
  write_text("abc");
  // A cell keeps the attribute it was drawn with; a new colour applies from the next drawn code or
  // clear on.
  set_colour(4, 0, 0);
  EXPECT_EQ(console_state().cell(1, 3), (ConsoleCell{'c', 7}));
  write_text("d");
  EXPECT_EQ(console_state().cell(1, 4), (ConsoleCell{'d', 4}));
  set_colour(3, 0, 0);
  clear_screen();
  for (const ConsoleCell& cell : console_state().cells) ASSERT_EQ(cell, (ConsoleCell{' ', 3}));
  EXPECT_EQ(cursor(), (Position{1, 1}));
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleErrors, OutOfRangeRaisesFiveAndChangesNothing) {
  struct Case {
    const char* name;
    Step step;
    std::uint16_t position;  // the caller's site, which the error reports
  };
  // Allowed are foregrounds 0 to 31, backgrounds and borders 0 to 15, columns 1 to the width, and
  // at least one colour number has to be given. Some cases pair a bad number with a good one, such
  // as foreground 3 with background 16, so storing the first before checking the second would
  // show. The call sites differ from case to case, so a mixed-up one would show too.
  const Case cases[] = {
      {"no colour number", [] { set_colour(std::nullopt, std::nullopt, std::nullopt, CallSite{1}); }, 1},
      {"foreground 32", [] { set_colour(32, 0, 0, CallSite{2}); }, 2},
      {"foreground -1", [] { set_colour(-1, std::nullopt, std::nullopt, CallSite{3}); }, 3},
      {"background 16", [] { set_colour(3, 16, 0, CallSite{4}); }, 4},
      {"background -1", [] { set_colour(3, -1, std::nullopt, CallSite{5}); }, 5},
      {"border 16", [] { set_colour(3, 0, 16, CallSite{6}); }, 6},
      {"border alone -1", [] { set_colour(std::nullopt, std::nullopt, -1, CallSite{7}); }, 7},
      {"column 0", [] { move_to_column(0, CallSite{8}); }, 8},
      {"column 81", [] { move_to_column(81, CallSite{9}); }, 9},
      {"column -5", [] { move_to_column(-5, CallSite{10}); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round meets a console not yet used, where a refusal must not take the display
    // over. The second meets one whose colours, cells and cursor differ from the start values, so
    // a reset to those would be noticed.
    for (const bool first : {true, false}) {
      MemoryDisplay& display = open_on_display();
      if (!first) {
        set_colour(3, 1, 2);
        write_text("abc");
      }
      const ConsoleState before = console_state();
      const std::vector<std::string> calls = display.log;
      try {
        c.step();
        // Reached only if the step returned normally, which would otherwise let the case pass
        // without a check.
        ADD_FAILURE() << "no error";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
        EXPECT_EQ(error.site.position, c.position);
      }
      const ConsoleState& after = console_state();
      EXPECT_EQ(after.foreground, before.foreground);
      EXPECT_EQ(after.background, before.background);
      EXPECT_EQ(after.border, before.border);
      EXPECT_EQ(after.attribute, before.attribute);
      EXPECT_EQ(cursor(), (Position{before.row, before.column}));
      EXPECT_EQ(after.cells, before.cells);
      EXPECT_EQ(after.used, before.used) << "a refused first call takes nothing over";
      EXPECT_EQ(display.log, calls);
    }
  }
}

TEST(ConsoleErrors, ColumnLimitIsTheConsoleWidth) {
  open_on_display({40, 25, 1, 1});
  move_to_column(40);
  EXPECT_EQ(console_state().column, 40);
  // Drawing in column 40 could bring the cursor to 41, but as an argument 41 is refused; the limit
  // is the console's width and not a fixed 80.
  EXPECT_THROW(move_to_column(41), FatalError);
  EXPECT_EQ(console_state().column, 40);
}

// ---------------------------------------------------------------------------

TEST(ConsoleClose, GivesTheDisplayBackAtTheCursorWithStartColours) {
  MemoryDisplay& display = open_on_display();
  set_colour(12, 1, 3);
  write_text("abc");
  close_console();
  // Three codes from column 1 leave the cursor in column 4, and the display gets it back there.
  EXPECT_EQ(display.log.back(), "give_back 1 4");
  EXPECT_EQ(display.calls.give_back, 1);
  const ConsoleState& s = console_state();
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
  EXPECT_EQ(s.border, 0);
  EXPECT_EQ(s.attribute, 7);
  // Foreground 12 on background 1 makes 0x1C. Closing resets the colour numbers but does not
  // redraw what was drawn in them.
  EXPECT_EQ(s.cell(1, 1), (ConsoleCell{'a', 0x1C})) << "the cells stay";
  // Closing again is harmless: the display has been given back and is not given back twice.
  close_console();
  EXPECT_EQ(display.calls.give_back, 1);
}

TEST(ConsoleClose, CursorStandsBelowLinesWrittenElsewhere) {
  MemoryDisplay& display = open_on_display();
  place_cursor(3, 5);
  write_text("name");
  // The display is not told of these moves, so its own cursor is still behind "name" on row 3.
  // give_back has to carry the model's position, row 3 + 2 = 5, column 1.
  advance_row();
  advance_row();
  close_console();
  EXPECT_EQ(display.log.back(), "give_back 5 1");
}

TEST(ConsoleClose, FullRowGivesTheCursorInTheLastColumn) {
  MemoryDisplay& display = open_on_display();
  write_text(std::string(80, 'x'));
  close_console();
  // The model's column is 81 here, which is no cell of the display, so the position given back is
  // held to the last column.
  EXPECT_EQ(display.log.back(), "give_back 1 80");
}

TEST(ConsoleClose, UnusedConsoleLeavesTheDisplayAlone) {
  MemoryDisplay& display = open_on_display({80, 25, 12, 4});
  close_console();
  // give_back answers a take_over. Without a first use the display keeps its cursor and contents,
  // and its log stays at "start".
  EXPECT_EQ(display.log, std::vector<std::string>{"start"});
}

// ---------------------------------------------------------------------------

TEST(ConsoleMirror, DisplayShowsTheModelCellForCellAfterEveryOperation) {
  // A small screen makes the steps wrap and scroll often, and the start on its last row adds an
  // owed scroll to the first of them.
  MemoryDisplay& display = open_on_display({40, 10, 10, 7});
  std::string every_code;
  for (int code = 0; code < 256; ++code) every_code += static_cast<char>(code);
  // The order matters, as each step goes on from the cursor and colour the one before left. "wrap"
  // at column 38 has room for 3 of its 4 codes and ends the line first; the 100 '=' run over
  // several rows; the text of all 256 codes holds the bell, the form feed and the cursor moves
  // among its drawn codes.
  const Step steps[] = {
      [] { set_colour(4, 0, 0); },
      [] { write_text("     {TULMA} heading"); },
      [] { end_line(); },
      [] { clear_screen(); },
      [] { write_text("tab\there\abell"); },
      [] { move_to_column(20); },
      [] { for (const char c : std::string("%1234")) put_char(static_cast<unsigned char>(c)); },
      [] { put_chars("    7"); },
      [] { set_colour(12, 1, 0); },
      [] { write_text(" Mins."); },
      [] { move_to_column(38); },
      [] { write_text("wrap"); },
      [] { write_text(std::string(100, '=')); },
      [] { write_text("x\x1c\x1c\x1dy\x1e\x1ez\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1fw"); },
      [] { write_text("back\x1d\x1d\x1d\x1d\x1d\x1dover"); },
      [] { for (int i = 0; i < 12; ++i) end_line(); },
      [] { set_colour(19, 9, 0); },
      [] { write_text("a\r\nb\nc\rd"); },
      [&every_code] { write_text(every_code); },
      [] { put_char(11); },
      [] { write_text("home"); },
      [] { set_colour(3, 0, 0); },
      [] { for (int i = 0; i < 50; ++i) write_text("entry " + std::to_string(i) + "\t"); },
      [] { move_to_column(40); },
      [] { put_char(9); },
      [] { write_text("after"); },
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i]();
    // Stops at the first difference, since the later steps would carry it along and report it
    // again.
    ASSERT_TRUE(mirrors(display)) << "after step " << i;
  }
  advance_row();  // follows a line written past the console
  EXPECT_TRUE(mirrors(display, false));
  // Drawing places the display's cursor anew, so from here on the two cursors have to agree again.
  write_text("more");
  EXPECT_TRUE(mirrors(display));
}

TEST(ConsoleRows, AdvanceOverFollowsTextTheDisplayWrapped) {
  struct Case {
    const char* name;
    int row;
    std::size_t count;
    Position after;
  };
  // The cursor moves as if `count` codes had been drawn in rows of 20. 54 is 20 + 20 + 14: two
  // rows down and column 15. Exactly 20 leaves a full row at column 21, and one more begins the
  // next. On row 9, the bottom scroll row, the row stays and the column comes out the same.
  for (const Case& c : {
           Case{"within the row", 3, 10, {3, 11}},
           Case{"exactly the row", 3, 20, {3, 21}},
           Case{"one more than the row", 3, 21, {4, 2}},
           Case{"over three rows", 3, 54, {5, 15}},
           Case{"at the bottom scroll row", 9, 54, {9, 15}},
       }) {
    SCOPED_TRACE(c.name);
    MemoryDisplay& display = open_on_display({20, 10, 1, 1});
    clear_screen();
    place_cursor(c.row, 1);
    const std::size_t calls = display.log.size();
    advance_over(c.count);
    EXPECT_EQ(cursor(), c.after);
    EXPECT_EQ(display.log.size(), calls) << "nothing drawn";
  }
}

TEST(ConsoleOutsideText, TheDisplayWrapsItOnceTheConsoleHasDrawn) {
  MemoryDisplay& unused = open_on_display();
  allow_outside_text();
  EXPECT_EQ(unused.calls.allow_wrap, 0) << "a display not taken over keeps its own wrap";
  // Opening again ends the life of the display behind `unused`, so its count has to be read before
  // this.
  MemoryDisplay& display = open_on_display();
  write_text("x");
  allow_outside_text();
  // The second call finds the wrap already allowed and must not ask the display again.
  allow_outside_text();
  EXPECT_EQ(display.calls.allow_wrap, 1);
}

TEST(ConsoleNarrow, ADisplayNarrowerThanAskedGetsTheStreamAtFirstUse) {
  // 53 and 54 lie on either side of the limit set below: a display exactly as wide as asked is
  // kept.
  for (const int width : {20, 53, 54, 80}) {
    SCOPED_TRACE(width);
    const StreamFile stream;
    std::FILE* file = stream.get();
    ASSERT_NE(file, nullptr);
    auto owned = std::make_unique<MemoryDisplay>(DisplayStart{width, 25, 1, 1});
    MemoryDisplay& display = *owned;
    // The console gets both a display and a descriptor, and its first use decides which of them
    // takes the output.
    open_console(std::move(owned), fileno(file));
    // Must come before clear_screen, which is the first use and settles the choice.
    set_least_width(54);
    clear_screen();
    set_colour(4, 0, 0);
    write_text("Title");
    move_to_column(50);
    put_char('5');
    end_line();
    set_least_width(100);  // decided already
    write_text("x");
    // No flush_console is needed: a stream that stands in for a display has its bytes in the file
    // when each operation returns. The writes went through the same file's descriptor, so the
    // position has to go back to the start before reading.
    std::rewind(file);
    char bytes[64] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes - 1, file);
    const bool narrow = width < 54;
    EXPECT_EQ(is_display_set_aside(), narrow);
    EXPECT_EQ(is_stream_mode(), narrow);
    // Stays true when the display is set aside. It tells that the console was opened with a
    // display, whereas is_stream_mode() tells where the output goes.
    EXPECT_TRUE(is_on_display());
    // The reference is read after the display may have been set aside, and once more after
    // closing, so the console has to keep owning it until it is opened again.
    EXPECT_EQ(display.calls.take_over, narrow ? 0 : 1);
    EXPECT_EQ(std::string(bytes, got), narrow ? "Title5\r\nx" : "");
    close_console();
    EXPECT_EQ(display.calls.give_back, narrow ? 0 : 1);
  }
}

TEST(ConsoleNarrow, ADisplayWithFewerRowsThanAskedOrThanTheConsoleNeedsGetsTheStream) {
  struct Case {
    DisplayStart start;
    int least_width;
    int least_height;
    bool stream;
  };
  // A display is kept when both sides reach what is asked and it has at least 2 rows, whatever is
  // asked. Equality is enough: 54x25 is kept for 54 and 25, and 54x24 is not. The model gives a
  // one-row display a second row, so the choice must rest on the display's own height.
  const Case cases[] = {
      // The console needs a scroll area and the last row below it.
      {{80, 1, 1, 1}, 1, 1, true},
      {{1, 1, 1, 1}, 1, 1, true},
      {{80, 2, 2, 1}, 1, 1, false},
      {{80, 2, 2, 1}, 54, 3, true},
      {{40, 1, 1, 1}, 54, 3, true},
      {{80, 3, 3, 1}, 54, 3, false},
      {{54, 25, 25, 1}, 54, 25, false},
      {{54, 24, 24, 1}, 54, 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start.width << "x" << c.start.height << " asked " << c.least_width << "x"
                                      << c.least_height);
    const StreamFile stream;
    std::FILE* file = stream.get();
    ASSERT_NE(file, nullptr);
    auto owned = std::make_unique<MemoryDisplay>(c.start);
    MemoryDisplay& display = *owned;
    open_console(std::move(owned), fileno(file));
    set_least_width(c.least_width);
    set_least_height(c.least_height);
    // The first use, so both limits have to be set before it.
    set_colour(3, 0, 0);
    write_text("Name");
    end_line();
    set_least_height(1);  // decided already
    write_text("x");
    flush_console();
    const std::string bytes = test_platform::file_contents(fileno(file));
    EXPECT_EQ(is_display_set_aside(), c.stream);
    EXPECT_EQ(is_stream_mode(), c.stream);
    EXPECT_TRUE(is_on_display());
    EXPECT_EQ(display.calls.take_over, c.stream ? 0 : 1);
    // Name and line end arrive as bytes only if the display was set aside; a display in use leaves
    // the stream empty.
    EXPECT_EQ(bytes, c.stream ? "Name\r\nx" : "");
    close_console();
    EXPECT_EQ(display.calls.give_back, c.stream ? 0 : 1);
  }
}

// ---------------------------------------------------------------------------
// Stream mode: the bytes that reach the stream file.

class ConsoleStream : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a null
  // file.
  void SetUp() override {
    file_ = stream_.get();
    ASSERT_NE(file_, nullptr);
    // A null display puts the console in stream mode at once, without waiting for a first use.
    open_console(nullptr, fileno(file_));
  }

  // What the stream holds once the console has handed over its bytes.
  std::string bytes() const {
    // Flushing changes what the file holds, so a test about bytes still held back calls written()
    // instead.
    flush_console();
    return written();
  }
  std::string written() const { return test_platform::file_contents(fileno(file_)); }

  StreamFile stream_;
  // Borrowed from stream_ and null until SetUp has run.
  std::FILE* file_ = nullptr;
};

std::string repeated(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// The expected columns count in 8 bits: 255 codes from column 1 lead to 256, kept as 0, and 256
// codes lead back to 1. Codes without a layout of their own take one column each, bell and escape
// included. A nul goes nowhere and takes none. Vertical tab and form feed go out as they are and
// set the column to 1.
TEST_F(ConsoleStream, BytesAndColumnFollowTheStreamRules) {
  struct Case {
    const char* name;
    Step steps;
    std::string bytes;
    int column;
  };
  // The tab cases fit (column + 8) rounded down to a multiple of 8, plus 1. Column 1 gives 9 and
  // column 9 gives 17, but column 8 gives 17 as well, where a display's tab would stop at 9.
  // Column 250 gives 257, which is 1 in 8 bits.
  const Case cases[] = {
      {"nul dropped", [] { put_char(0); write_text(std::string("a\0b", 3)); }, "ab", 3},
      {"tab from 1", [] { put_char(9); }, "\t", 9},
      {"tab from 8", [] { write_text("1234567\t"); }, "1234567\t", 17},
      {"tab from 9", [] { write_text("12345678\t"); }, "12345678\t", 17},
      {"tab from 250", [] { write_text(repeated(249, 'a')); put_char(9); }, repeated(249, 'a') + "\t", 1},
      {"line feed", [] { write_text("a"); put_char(10); }, "a\r\n", 1},
      {"carriage return", [] { write_text("a"); put_char(13); }, "a\r\n", 1},
      {"end_line", [] { write_text("a"); end_line(); }, "a\r\n", 1},
      {"line ends inside a text", [] { write_text("a\rb\nc\r\n"); }, "a\r\nb\r\nc\r\n\r\n", 1},
      {"vertical tab", [] { write_text("ab"); put_char(11); }, "ab\v", 1},
      {"form feed", [] { write_text("ab"); put_char(12); }, "ab\f", 1},
      {"plain and odd codes",
       [] { for (const int code : {1, 7, 8, 14, 26, 27, 28, 31, 127, 255}) put_char(static_cast<unsigned char>(code)); },
       "\x01\x07\x08\x0e\x1a\x1b\x1c\x1f\x7f\xff", 11},
      {"column wraps past 255", [] { write_text(repeated(255, 'a')); }, repeated(255, 'a'), 0},
      // Characters put together go as they go one by one: no new line first.
      {"characters past the width", [] { write_text(repeated(78, 'a')); put_chars("%1234"); },
       repeated(78, 'a') + "%1234", 84},
      {"characters with codes of their own", [] { put_chars(std::string("a\0\tb\rc", 6)); }, "a\tb\r\nc", 2},
      {"characters wrap the column", [] { write_text(repeated(253, 'a')); put_chars("bcd"); },
       repeated(253, 'a') + "bcd", 1},
      // A text with no room left in the row starts a new line first, by the stream column.
      {"no room at 60", [] { write_text(repeated(59, 'a')); write_text(repeated(30, 'b')); },
       repeated(59, 'a') + "\r\n" + repeated(30, 'b'), 31},
      {"room at 60", [] { write_text(repeated(59, 'a')); write_text(repeated(21, 'b')); },
       repeated(59, 'a') + repeated(21, 'b'), 81},
      {"long text from column 1", [] { write_text(repeated(100, 'a')); }, repeated(100, 'a'), 101},
      {"past the width", [] { write_text(repeated(100, 'a')); write_text("ab"); }, repeated(100, 'a') + "\r\nab", 3},
      {"column 0 counts as 255", [] { write_text(repeated(255, 'a')); write_text(""); }, repeated(255, 'a') + "\r\n", 1},
      {"column 0 then text", [] { write_text(repeated(255, 'a')); write_text("x"); },
       repeated(255, 'a') + "\r\nx", 2},
      {"back at column 1 after 256", [] { write_text(repeated(256, 'a')); write_text("abc"); },
       repeated(256, 'a') + "abc", 4},
      {"256 bytes from column 2", [] { write_text("a"); write_text(repeated(256, 'b')); },
       "a\r\n" + repeated(256, 'b'), 1},
      // The column moves and colours reach no stream and no stream column.
      {"colour, clear and column move write nothing",
       [] { set_colour(3, 0, 0); clear_screen(); move_to_column(40); }, "", 1},
      {"column move keeps the stream column",
       [] { write_text("abc"); move_to_column(70); write_text(repeated(20, 'x')); }, "abc" + repeated(20, 'x'), 24},
      {"clear keeps the stream column", [] { write_text("abc"); clear_screen(); write_text(repeated(78, 'x')); },
       "abc\r\n" + repeated(78, 'x'), 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // bytes() has flushed the case before, so nothing held back can land in the emptied file.
    // Opening again then takes the stream column back to 1.
    ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
    open_console(nullptr, fileno(file_));
    c.steps();
    EXPECT_EQ(bytes(), c.bytes);
    EXPECT_EQ(stream_column(), c.column);
  }
}

// Texts and figures are tested for the codes a stream lays out otherwise
// many bytes at a time: a code at any place of a text of any short length
// gives what the codes give one by one, and so do its neighbours that go as
// they stand (8, 14, and the same codes with the high bit set).
TEST_F(ConsoleStream, ACodeAnywhereInAShortTextGoesAsItGoesAlone) {
  // Expects an empty file and leaves its bytes there, so the caller has to empty it before it
  // tries the next way.
  const auto one_by_one = [this](const std::string& codes) {
    open_console(nullptr, fileno(file_));
    for (const char code : codes) put_char(static_cast<unsigned char>(code));
    return std::pair{bytes(), stream_column()};
  };
  const std::pair<const char*, void (*)(std::string_view)> ways[] = {
      {"write_text", [](std::string_view text) { write_text(text); }},
      {"put_chars", [](std::string_view codes) { put_chars(codes); }},
  };
  // 0 and 9 to 13 are the codes laid out otherwise, and 8 and 14 are their neighbours. 128, 137,
  // 141 and 142 are 0, 9, 13 and 14 with the high bit set, which a test that ignores that bit
  // would confuse with them.
  for (const int code : {0, 8, 9, 10, 11, 12, 13, 14, 128, 137, 141, 142}) {
    // 20 goes past groups of 4, 8 and 16 bytes, so the code also falls among the bytes left over
    // after a whole group. A text this short fits from column 1, so write_text puts no line end of
    // its own before it and stays comparable with single codes.
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string text(length, 'a');
        text[place] = static_cast<char>(code);
        const auto expected = one_by_one(text);
        ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
        for (const auto& [way, write] : ways) {
          SCOPED_TRACE(::testing::Message() << way << ": code " << code << " at " << place << " of " << length);
          open_console(nullptr, fileno(file_));
          write(text);
          EXPECT_EQ((std::pair{bytes(), stream_column()}), expected);
          ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
        }
      }
    }
  }
}

// A run at once gives exactly what its calls give one by one (the same
// bytes, stream column, cursor column and colours), or is refused with
// nothing done wherever it would not: no room in the row for all of it, a
// code the stream lays out otherwise, a column or colour the calls refuse.
TEST_F(ConsoleStream, APlainRunGivesWhatItsCallsGiveOrIsRefused) {
  // One call of the sequence a run stands for. The kind matters because write_text ends the line
  // when its text has no room, while put_chars does not.
  struct Piece {
    bool chars;  // put_chars, else write_text
    std::string text;
  };
  struct Case {
    const char* name;
    Step before;  // puts the stream column somewhere first
    std::vector<Piece> pieces;
    PlainRunEnd end;
    bool taken;
  };
  const ColourNumbers cyan{3, 0, 0};
  const ColourNumbers light_red_on_blue{12, 1, 2};
  // clear_screen writes nothing to a stream; it is here as the first use, because a run on a
  // console not yet used is refused, as the last case shows.
  const Step at_start = [] { clear_screen(); };
  const Step at_60 = [] { clear_screen(); write_text(repeated(59, 'a')); };
  const Step past_255 = [] { clear_screen(); write_text(repeated(255, 'a')); };
  // The pieces count together against 81 - column: at column 60, 11 + 10 = 21 is taken and 12 + 10
  // = 22 is refused. Column 1 makes no exception here: 81 codes are refused, although write_text
  // would let them run on from there.
  const Case cases[] = {
      {"a name", at_start, {{false, "Aurora Data Line"}}, {5, cyan, false}, true},
      {"figures and words, then a line end", at_start,
       {{true, "   64"}, {false, " Mins."}, {true, "   4"}, {false, " Calls"}}, {45, light_red_on_blue, true}, true},
      {"nothing at all", at_60, {}, {30, cyan, true}, true},
      {"a whole row from column 1", at_start, {{false, repeated(80, 'b')}}, {1, cyan, false}, true},
      {"a row and one more from column 1", at_start, {{false, repeated(81, 'b')}}, {1, cyan, false}, false},
      {"the rest of the row from column 60", at_60, {{true, repeated(11, 'c')}, {false, repeated(10, 'd')}},
       {80, cyan, false}, true},
      {"one past the rest of the row", at_60, {{true, repeated(12, 'c')}, {false, repeated(10, 'd')}},
       {80, cyan, false}, false},
      {"from a column past 255", past_255, {{false, "x"}}, {5, cyan, false}, false},
      {"codes that go as they stand", at_start, {{false, "\x1b[2J\x7f\xff\x01\x08"}}, {5, cyan, false}, true},
      {"a tab", at_start, {{false, "a\tb"}}, {5, cyan, false}, false},
      {"a carriage return", at_start, {{true, "a\rb"}}, {5, cyan, false}, false},
      {"a line feed", at_start, {{false, "a\nb"}}, {5, cyan, false}, false},
      {"a nul", at_start, {{false, std::string("a\0b", 3)}}, {5, cyan, false}, false},
      {"a form feed", at_start, {{false, "a\fb"}}, {5, cyan, false}, false},
      {"a column past the width", at_start, {{false, "a"}}, {81, cyan, false}, false},
      {"column 0", at_start, {{false, "a"}}, {0, cyan, false}, false},
      {"a foreground past 31", at_start, {{false, "a"}}, {5, {32, 0, 0}, false}, false},
      {"a background past 15", at_start, {{false, "a"}}, {5, {3, 16, 0}, false}, false},
      {"a console not yet used", [] {}, {{false, "a"}}, {5, cyan, false}, false},
  };
  // Gathers what a run may change, so that a taken run and a refused one are both judged with a
  // single comparison.
  struct After {
    std::string bytes;
    int stream_column;
    int column;
    int foreground;
    int background;
    int border;
    int attribute;
    bool operator==(const After&) const = default;
  };
  const auto after = [this] {
    const ConsoleState& s = console_state();
    return After{bytes(), stream_column(), s.column, s.foreground, s.background, s.border, int{s.attribute}};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const Piece& piece : c.pieces) text += piece.text;

    // Three rounds start from the same state: `before` alone, `before` with the run, and `before`
    // with the separate calls. The file is emptied between them, so each result holds the bytes of
    // its own round.
    open_console(nullptr, fileno(file_));
    c.before();
    const After untouched = after();
    ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
    open_console(nullptr, fileno(file_));
    c.before();
    ASSERT_EQ(write_plain_run(text, c.end), c.taken);
    const After run = after();
    ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
    if (!c.taken) {
      // A refusal must leave everything as it was, since a caller then makes the separate calls
      // and part of the text would come out twice.
      EXPECT_EQ(run, untouched);
      continue;
    }
    open_console(nullptr, fileno(file_));
    c.before();
    for (const Piece& piece : c.pieces) {
      if (piece.chars) {
        put_chars(piece.text);
      } else {
        write_text(piece.text);
      }
    }
    // The ending comes after the whole text: the column, then the colours, then the line end if
    // one is asked for. The run is compared with exactly this sequence.
    move_to_column(c.end.column);
    set_colour(c.end.colours.foreground, c.end.colours.background, c.end.colours.border);
    if (c.end.line_end) end_line();
    EXPECT_EQ(run, after());
    ASSERT_TRUE(test_platform::empty_file(fileno(file_)));
  }
}

// A display draws each call itself: a run is never taken there.
TEST(ConsolePlainRun, IsRefusedOnADisplay) {
  MemoryDisplay& display = open_on_display();
  // Makes the first use, so that the refusal below can't come from an unused console. Text, column
  // and colours would do for a stream, which leaves the display as the reason.
  clear_screen();
  const Position before = cursor();
  EXPECT_FALSE(write_plain_run("Name", {5, {3, 0, 0}, true}));
  EXPECT_EQ(cursor(), before);
  EXPECT_EQ(console_state().foreground, kStartForeground);
  EXPECT_TRUE(mirrors(display));
  close_console();
}

TEST_F(ConsoleStream, HoldsItsBytesUntilFlushedOrClosedAndKeepsTheirOrder) {
  write_text("abc");
  put_char('d');
  end_line();
  // Read with written(), since bytes() would flush and hide that the console still holds all three
  // pieces.
  EXPECT_EQ(written(), "");
  flush_console();
  EXPECT_EQ(written(), "abcd\r\n");
  write_text("ef");
  close_console();  // in stream mode without a first use, too
  EXPECT_EQ(written(), "abcd\r\nef");
}

TEST_F(ConsoleStream, MoreThanItHoldsGoesOutInOrderWithoutAFlush) {
  std::string expected;
  // These lines come to about 79,000 bytes. Each begins with its own number, so a lost or swapped
  // piece shows, and the longest has 73 codes, so no text needs an extra line end.
  for (int line = 0; line < 2000; ++line) {
    const std::string text = std::to_string(line) + repeated(line % 70, 'x');
    write_text(text);
    end_line();
    expected += text + "\r\n";
  }
  const std::string early = written();
  EXPECT_GT(early.size(), 0u);
  // What has gone out so far must be the beginning of the expected text. How much that is depends
  // on the console, so just its order is checked.
  EXPECT_EQ(early, expected.substr(0, early.size()));
  // The last line end left the column at 1, so no new line is put before this text either.
  write_text(repeated(40000, 'y'));  // larger than all it holds, and after what it holds
  expected += repeated(40000, 'y');
  EXPECT_EQ(bytes(), expected);
}

TEST_F(ConsoleStream, StandardScreenSizeAndNoDisplayChanges) {
  EXPECT_FALSE(is_on_display());
  const ConsoleState& s = console_state();
  EXPECT_TRUE(is_stream_mode());
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.height, 25);
  write_text("abc\tdef\r\n");
  // In stream mode text goes to the file and leaves the model alone, so its cursor has not moved
  // although seven codes and two line ends were written.
  EXPECT_EQ(cursor(), (Position{1, 1}));
  EXPECT_FALSE(s.used) << "text alone is no first use in stream mode";
  for (const ConsoleCell& cell : s.cells) ASSERT_EQ(cell, (ConsoleCell{' ', 7}));
  // A column move does count as a first use, and it is held to the width of 80 even though it
  // writes nothing to the stream.
  move_to_column(80);
  EXPECT_TRUE(s.used);
  EXPECT_THROW(move_to_column(81), FatalError);
  EXPECT_THROW(set_colour(32), FatalError);
  set_colour(12, 0, 0);
  close_console();
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.attribute, 7);
}

TEST(ConsoleStreamFailure, LostBytesAreNotReported) {
  const int refusing = test_platform::write_refusing_descriptor();
  ASSERT_GE(refusing, 0);
  open_console(nullptr, refusing);  // every write fails
  write_text("abc");
  end_line();
  put_char('x');
  // The column goes on as if the bytes had arrived: "abc" leads to 4, the line end back to 1, and
  // 'x' to 2.
  EXPECT_EQ(stream_column(), 2);
  test_platform::close_descriptor(refusing);
}

}  // namespace

}  // namespace tullog
