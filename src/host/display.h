// The character-cell screen a console draws on. The terminal back end and the
// tests' in-memory screen implement it.
#pragma once

namespace tullog {

// The largest side of a screen, in cells: the console keeps a column in a byte.
inline constexpr int kLargestSide = 255;
// The standard text screen: what a display that cannot tell its size is taken for.
inline constexpr int kStandardWidth = 80;
inline constexpr int kStandardHeight = 25;

// One cell: a code page 437 code and its attribute byte (bits 0-3 foreground,
// 4-6 background, 7 blink).
struct ConsoleCell {
  unsigned char code = ' ';
  unsigned char attribute = 7;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};
inline constexpr unsigned char kBlinkBit = 0x80;

// What a screen tells at start; rows and columns count from 1.
struct DisplayStart {
  int width = kStandardWidth;    // 1 to kLargestSide
  int height = kStandardHeight;  // 1 to kLargestSide
  int cursor_row = 1;     // 1 to height
  int cursor_column = 1;  // 1 to width
};

class Display {
 public:
  virtual ~Display() = default;
  // Geometry and cursor position at start; asked once, before anything else.
  virtual DisplayStart start() = 0;
  // First use: takes the screen over for drawing (cursor hidden, echo off,
  // scroll region rows 1 to height - 1).
  virtual void claim() = 0;
  // Every cell becomes a blank in `attribute`.
  virtual void clear(unsigned char attribute) = 0;
  // Shows `count` cells from `column` of `row` on; they fit in the row.
  virtual void show_cells(int row, int column, const ConsoleCell* cells, int count) = 0;
  // Rows top + 1 to bottom move up one row; row bottom becomes blanks in
  // `attribute`; no other row changes.
  virtual void scroll_up(int top, int bottom, unsigned char attribute) = 0;
  // Places the hidden cursor; `column` may be width + 1 (a full row).
  virtual void move_cursor(int row, int column) = 0;
  // Sounds the bell.
  virtual void ring_bell() = 0;
  // From now on text that reaches the screen from outside the display wraps
  // at the right edge rather than stopping there.
  virtual void allow_wrap() = 0;
  // Gives the screen back as it was found, with the cursor shown at row,
  // column; the cells stay.
  virtual void give_back(int row, int column) = 0;
};

}  // namespace tullog
