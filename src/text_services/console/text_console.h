// The room of the console: this interface, its model (console_model.h) and
// where it goes (console_output.h).
//
// The one colour text console: its model (console_model.h) drawn on a
// Display, or in stream mode plain bytes to a file descriptor; which of the
// two is chosen once, at first use. Every operation that draws first throws
// SignalStop when a terminating signal has arrived.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/display.h"
#include "text_services/console/console_model.h"
#include "text_services/failures/fatal_error.h"

namespace tullog {

// A stream that takes the stream-mode bytes and keeps none of them.
inline constexpr int kNoStream = -1;

// Opens the console over `display`; with no display, in stream mode writing
// to `stream_fd` (kNoStream: to nothing). A stream that is a terminal is
// shown glyphs, in UTF-8 when `utf8_glyphs`, in place of the codes it would
// act upon. Draws nothing. The stream's bytes go as write_output writes
// them: lost from its first failure on, which output_failure then tells.
void open_console(std::unique_ptr<Display> display, int stream_fd = 1, bool utf8_glyphs = false);

// Asks for at least `columns` columns: a display found narrower at first use
// is written in stream mode instead, the terminal wrapping the bytes. No
// effect after first use.
void set_least_width(int columns);

// Asks for at least `rows` rows, as set_least_width does for columns.
void set_least_height(int rows);

// Every cell blank in the current attribute, cursor to row 1, column 1.
void clear_screen();

// Sets the colour numbers given (foreground 0-31, background and border
// 0-15); raises 5 when none is given or one is out of range.
void set_colour(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                std::optional<int> border = std::nullopt, CallSite site = {});

// Cursor to `column` (1 to width) of the current row; raises 5 otherwise.
void move_to_column(int column, CallSite site = {});

// Ends the line first when the text has no room in the row, then puts every byte.
void write_text(std::string_view text);

// One code through the character rules.
void put_char(unsigned char code);

// Every byte of `codes` through the character rules, as put_char one by one.
void put_chars(std::string_view codes);

// A line advance; CR LF in stream mode.
void end_line();

// Where a run of moves, colour changes and texts leaves the console: the
// column it moved to last, the colours it set last, and whether end_line
// closes it.
struct PlainRunEnd {
  int column = 1;
  ColourNumbers colours{kStartForeground, kStartBackground, kStartBorder};
  bool line_end = false;
};

// Such a run at once, on a console in use that writes a stream, where the
// moves and colour changes put no byte: `text` is what its write_text and
// put_chars calls give in turn. It writes their bytes after a single signal
// test and leaves the console as they and `end` would, when `text` fits in
// the row from the stream's column and holds no code the stream lays out
// otherwise. False, with nothing done, in every other case (a display
// among them): the caller then makes the calls one by one.
bool write_plain_run(std::string_view text, const PlainRunEnd& end);

// Cursor to column 1 of the next row, without scrolling or drawing.
void advance_row();

// Text is about to reach the display outside the console: from now on it
// wraps at the display's right edge.
void allow_outside_text();

// Cursor on over `count` characters written to the display outside the
// console, onto the rows they wrapped to, without scrolling or drawing.
void advance_over(std::size_t count);

// Hands the stream-mode bytes the console holds for a stream that is no
// terminal to that stream; every other writer to that stream calls it
// first, so the bytes keep the order they were produced in.
void flush_console();

// Flushes, and gives the display back at program end.
void close_console();

// Whether standard output is the display, also when it is too small and
// written in stream mode.
bool is_on_display();

// Whether the console writes to a stream rather than a display.
bool is_stream_mode();

// The console's state, for the error report and for tests.
const ConsoleState& console_state();

}  // namespace tullog
