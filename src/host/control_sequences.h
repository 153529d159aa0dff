// The ECMA-48 / VT100 control sequences the terminal display writes, and the
// cursor position report it reads back.
#pragma once

#include <string>

namespace tullog {

// The colour numbers 0-15 as red, green and blue.
struct Rgb {
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// The standard 16-colour text palette, by colour number.
Rgb palette_colour(int colour);

// How colours are put to the terminal.
enum class ColourForm {
  indexed,    // the terminal's 16 colours (SGR 30-37, 90-97, 40-47)
  true_colour,  // exact RGB (SGR 38;2 and 48;2)
  none          // the terminal's own colours for every attribute, no blink (NO_COLOR)
};

// Fixed sequences.
inline constexpr const char* kHideCursor = "\x1b[?25l";
inline constexpr const char* kShowCursor = "\x1b[?25h";
inline constexpr const char* kAutoWrapOff = "\x1b[?7l";
inline constexpr const char* kAutoWrapOn = "\x1b[?7h";
inline constexpr const char* kResetScrollRegion = "\x1b[r";
inline constexpr const char* kResetAttributes = "\x1b[0m";
inline constexpr const char* kIndex = "\x1b" "D";  // down one row, scrolling at the bottom margin
inline constexpr const char* kEraseToLineEnd = "\x1b[K";
inline constexpr const char* kEraseToScreenEnd = "\x1b[J";
inline constexpr const char* kAskCursorPosition = "\x1b[6n";
inline constexpr const char* kBell = "\a";

// Appends the cursor position sequence (CUP) for row, column (from 1).
void append_cursor_position(std::string& out, int row, int column);

// Appends the scroll region sequence (DECSTBM) for rows top to bottom; it
// moves the terminal's cursor to row 1, column 1.
void append_scroll_region(std::string& out, int top, int bottom);

// Appends the SGR that draws in a console attribute byte (bits 0-3
// foreground, 4-6 background, 7 blink), every other rendition off; with
// ColourForm::none every attribute is the plain rendition.
void append_attribute(std::string& out, unsigned char attribute, ColourForm form);

// Reads a cursor position report (ESC [ row ; column R) out of a byte stream,
// one byte at a time, passing over anything before it.
class CursorReportReader {
 public:
  // Takes the next byte; true once a whole report has been read.
  bool feed(unsigned char byte);
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  enum class Stage { outside, escape, parameters };
  Stage stage_ = Stage::outside;
  int field_ = 0;
  int values_[2] = {0, 0};
  bool digits_ = false;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace tullog
