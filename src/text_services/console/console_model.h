// The text console's model: a grid of cells with a cursor and a current
// colour, and the rules by which text and codes move the cursor and fill the
// cells. Whatever shows the model follows each change through a ConsoleView.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "host/display.h"

namespace tullog {

// The last row lies outside the scroll area, so the model needs a second one.
inline constexpr int kFewestRows = 2;
inline constexpr int kTabStop = 8;

inline constexpr int kStartForeground = 7;
inline constexpr int kStartBackground = 0;
inline constexpr int kStartBorder = 0;
inline constexpr unsigned char kStartAttribute = 7;
inline constexpr int kLargestForeground = 31;
inline constexpr int kLargestBackground = 15;
inline constexpr int kLargestBorder = 15;
inline constexpr int kBlinkingForeground = 16;

// The codes the console's rules give a meaning of their own.
enum ConsoleCode : unsigned char {
  kCodeNul = 0,
  kCodeBell = 7,
  kCodeTab = 9,
  kCodeLineFeed = 10,
  kCodeHome = 11,
  kCodeFormFeed = 12,
  kCodeCarriageReturn = 13,
  kCodeRight = 28,
  kCodeLeft = 29,
  kCodeUp = 30,
  kCodeDown = 31,
};

// The console as it stands; rows and columns count from 1.
struct ConsoleState {
  int width = kStandardWidth;
  int height = kStandardHeight;
  int row = 1;
  int column = 1;  // width + 1: the row is full
  int foreground = kStartForeground;
  int background = kStartBackground;
  int border = kStartBorder;
  unsigned char attribute = kStartAttribute;
  bool used = false;  // past the first use, which takes a display over
  // The cursor started on the last row: the first use scrolls the scroll area.
  bool pending_scroll = false;
  std::vector<ConsoleCell> cells;  // row-major, width x height

  const ConsoleCell& cell(int cell_row, int cell_column) const { return cells[cell_index(cell_row, cell_column)]; }
  ConsoleCell& cell(int cell_row, int cell_column) { return cells[cell_index(cell_row, cell_column)]; }

  // Where the cell at `cell_row`, `cell_column` stands in `cells`.
  std::size_t cell_index(int cell_row, int cell_column) const {
    return static_cast<std::size_t>((cell_row - 1) * width + (cell_column - 1));
  }
};

// What shows the model, told of every change as the rules make it.
class ConsoleView {
 public:
  // Cells `first` to `last` of `row` hold new codes.
  virtual void drawn(int row, int first, int last) = 0;
  // Rows 2 to `bottom` are about to move up one row, row `bottom` becoming
  // blanks in `attribute`; the cells are still as they were.
  virtual void scrolling(int bottom, unsigned char attribute) = 0;
  // Every cell became a blank in `attribute`.
  virtual void cleared(unsigned char attribute) = 0;
  // The bell code was put.
  virtual void bell() = 0;

 protected:
  ~ConsoleView() = default;
};

// A side as a display reports it: one it cannot tell (below 1) is
// `standard`, and it lies within `fewest` to kLargestSide.
int side_or_standard(int reported, int standard, int fewest);

// The standard screen, every cell blank, the cursor at row 1, column 1.
ConsoleState standard_model();

// A model of the display's size with the cursor where the display's stands;
// a cursor on the last row stands above it and is owed a scroll.
ConsoleState display_model(const DisplayStart& start);

// The model laid out as the standard screen, blank, cursor at row 1, column
// 1, no scroll owed; the colours stay.
void lay_out_standard_screen(ConsoleState& model);

// Every cell blank in the current attribute, cursor to row 1, column 1.
void clear_cells(ConsoleState& model);

// Rows 2 to height - 1 move up one row, row height - 1 becomes blanks.
void scroll_rows(ConsoleState& model, ConsoleView& view);

// Whether a text of `length` bytes starts a new line first, the cursor at
// `column` (0 counts as 255) of a row `width` wide: when it has no room left
// in the row, and always at 256 bytes or more, unless at column 1.
inline bool text_ends_line_first(int column, int width, std::size_t length) {
  // The column the rule reads is kept in a byte.
  constexpr int kColumnMask = 0xFF;
  constexpr std::size_t kAlwaysNewLineLength = 256;
  const int room = width - ((column - 1) & kColumnMask);
  return (length >= kAlwaysNewLineLength || room < static_cast<long>(length)) && column != 1;
}

// A text: a new line first when text_ends_line_first, then every byte
// through the character rules.
void apply_text(ConsoleState& model, std::string_view text, ConsoleView& view);

// One code through the character rules: drawn in the current attribute, or
// the cursor moves, the cells clear or the bell sounds.
void apply_code(ConsoleState& model, unsigned char code, ConsoleView& view);

// Whether the colour numbers are a call the console takes: one given at
// least, foreground 0-31, background and border 0-15.
inline bool colours_in_range(std::optional<int> foreground, std::optional<int> background,
                             std::optional<int> border) {
  const auto out_of_range = [](std::optional<int> number, int largest) {
    return number && (*number < 0 || *number > largest);
  };
  return (foreground || background || border) && !out_of_range(foreground, kLargestForeground) &&
         !out_of_range(background, kLargestBackground) && !out_of_range(border, kLargestBorder);
}

// The colour numbers of a call the console takes, those not given as they
// stand.
struct ColourNumbers {
  int foreground;
  int background;
  int border;
};

inline ColourNumbers colours_after(const ConsoleState& model, std::optional<int> foreground,
                                   std::optional<int> background, std::optional<int> border) {
  return {foreground.value_or(model.foreground), background.value_or(model.background), border.value_or(model.border)};
}

// Sets the colour numbers, which colours_in_range took, and the attribute
// they make.
inline void set_colours(ConsoleState& model, const ColourNumbers& colours) {
  model.foreground = colours.foreground;
  model.background = colours.background;
  model.border = colours.border;
  // The display has no border, so the border number stays a number. The
  // numbers are not negative: the remainders as unsigned ones.
  const auto foreground = static_cast<unsigned>(colours.foreground);
  const auto background = static_cast<unsigned>(colours.background);
  model.attribute = static_cast<unsigned char>(16 * (background % 8) + foreground % 16 +
                                               (foreground >= kBlinkingForeground ? kBlinkBit : 0));
}

// The colours the console starts in.
void reset_colours(ConsoleState& model);

// Cursor to column 1 of the row below, as a line end written outside the
// console takes the display's cursor there; nothing scrolls.
void follow_line_end(ConsoleState& model);

// Cursor on over `count` characters written outside the console, onto the
// rows the display wrapped them to; nothing scrolls.
void follow_outside_text(ConsoleState& model, std::size_t count);

}  // namespace tullog
