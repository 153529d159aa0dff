/*
 * Applies text and codes to a grid of cells and a cursor, and tells a view what changed on the
 * grid. A text may first advance the line, then goes into the row in one piece when it fits and
 * holds no control codes, or else code by code through the character rules. Moves of the cursor
 * alone are not told to the view, so whoever shows the model reads row and column afterwards. The
 * follow functions move only the cursor, for output the model did not draw.
 */
#include "text_services/console/console_model.h"

#include <algorithm>

namespace tullog {

namespace {

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kFirstPrintingCode = 32;

bool in_scroll_area(const ConsoleState& s, int row) { return row >= 1 && row <= s.height - 1; }

void blank_cells(ConsoleState& s) {
  s.cells.assign(static_cast<std::size_t>(s.width * s.height), ConsoleCell{kBlank, s.attribute});
}

// From the bottom of the scroll area the row stays and the cells move up. A cursor on the last row
// is first brought back to that bottom, so it scrolls too.
void line_advance(ConsoleState& s, ConsoleView& view) {
  s.column = 1;
  if (s.row == s.height) s.row = s.height - 1;
  if (s.row == s.height - 1) {
    scroll_rows(s, view);
  } else {
    ++s.row;
  }
}

void draw(ConsoleState& s, unsigned char code, ConsoleView& view) {
  // A full row wraps only when the next code is drawn: at width 80, drawing in column 80 leaves
  // the cursor at 81 with nothing scrolled yet.
  if (s.column == s.width + 1) line_advance(s, view);
  s.cell(s.row, s.column) = ConsoleCell{code, s.attribute};
  view.drawn(s.row, s.column, s.column);
  ++s.column;
}

void draw_tab(ConsoleState& s, ConsoleView& view) {
  // A row narrower than one tab stop has no stop in it; the tab ends with
  // the row rather than running on forever.
  const bool row_has_stop = s.width >= kTabStop;
  // At least one blank is drawn, so a tab from column 9 goes on to column 17. At width 20, a tab
  // from column 17 fills the row and runs on to column 9 of the next.
  do {
    draw(s, kBlank, view);
  } while ((s.column - 1) % kTabStop != 0 && (row_has_stop || s.column <= s.width));
}

// Printing codes that fit in the rest of the row go straight into the cells.
bool fits_in_row(const ConsoleState& s, std::string_view text) {
  // At width 80 and column 75, six bytes fit (74 + 6 = 80) and leave the row full.
  if (s.column - 1 + static_cast<long>(text.size()) > s.width) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= kFirstPrintingCode; });
}

void store_in_row(ConsoleState& s, std::string_view text, ConsoleView& view) {
  if (text.empty()) return;
  const int first = s.column;
  for (const char c : text) {
    s.cell(s.row, s.column) = ConsoleCell{static_cast<unsigned char>(c), s.attribute};
    ++s.column;
  }
  view.drawn(s.row, first, s.column - 1);
}

// The row below, as the display's own line advance reaches it from outside
// the console: the bottom of the scroll area stays where it is, since the
// display scrolls there.
void follow_to_next_row(ConsoleState& s) {
  if (s.row == s.height) {
    s.row = s.height - 1;
  } else if (s.row < s.height - 1) {
    ++s.row;
  }
}

}  // namespace

int side_or_standard(int reported, int standard, int fewest) {
  if (reported < 1) return standard;
  return std::clamp(reported, fewest, kLargestSide);
}

ConsoleState standard_model() {
  ConsoleState s;
  blank_cells(s);
  return s;
}

ConsoleState display_model(const DisplayStart& start) {
  ConsoleState s;
  s.width = side_or_standard(start.width, kStandardWidth, 1);
  s.height = side_or_standard(start.height, kStandardHeight, kFewestRows);
  s.row = std::clamp(start.cursor_row, 1, s.height);
  s.column = std::clamp(start.cursor_column, 1, s.width);
  // The cursor is kept inside the scroll area, and the scroll is owed until the display is
  // claimed.
  if (s.row == s.height) {
    s.row = s.height - 1;
    s.pending_scroll = true;
  }
  // Must follow the sizes, since the grid is allocated from them.
  blank_cells(s);
  return s;
}

void lay_out_standard_screen(ConsoleState& s) {
  s.width = kStandardWidth;
  s.height = kStandardHeight;
  s.row = 1;
  s.column = 1;
  s.pending_scroll = false;
  blank_cells(s);
}

void clear_cells(ConsoleState& s) {
  std::fill(s.cells.begin(), s.cells.end(), ConsoleCell{kBlank, s.attribute});
  s.row = 1;
  s.column = 1;
}

void scroll_rows(ConsoleState& s, ConsoleView& view) {
  const int bottom = s.height - 1;
  // Told before the cells move: a view may still have to show drawn cells, which it reads from
  // their old rows.
  view.scrolling(bottom, s.attribute);
  const auto row_start = [&s](int row) {
    return s.cells.begin() + static_cast<std::ptrdiff_t>(s.cell_index(row, 1));
  };
  // The ranges overlap, but copying forwards to a lower row is sound. With two rows nothing is
  // copied and row 1 is just blanked.
  std::copy(row_start(2), row_start(bottom + 1), row_start(1));
  std::fill(row_start(bottom), row_start(bottom + 1), ConsoleCell{kBlank, s.attribute});
}

void apply_text(ConsoleState& s, std::string_view text, ConsoleView& view) {
  if (text_ends_line_first(s.column, s.width, text.size())) line_advance(s, view);
  if (fits_in_row(s, text)) {
    store_in_row(s, text, view);
  } else {
    for (const char c : text) apply_code(s, static_cast<unsigned char>(c), view);
  }
}

void apply_code(ConsoleState& s, unsigned char code, ConsoleView& view) {
  switch (code) {
    case kCodeBell:
      view.bell();
      break;
    case kCodeTab:
      draw_tab(s, view);
      break;
    case kCodeLineFeed:
    case kCodeCarriageReturn:
      line_advance(s, view);
      break;
    case kCodeHome:
      s.row = 1;
      s.column = 1;
      break;
    case kCodeFormFeed:
      clear_cells(s);
      view.cleared(s.attribute);
      break;
    case kCodeRight:
      // Unlike drawing, this never leaves the row full: from the last column it goes to column 1
      // below, or stays put at the bottom of the scroll area.
      if (s.column + 1 <= s.width) {
        ++s.column;
      } else if (in_scroll_area(s, s.row) && s.row < s.height - 1) {
        ++s.row;
        s.column = 1;
      }
      break;
    case kCodeLeft:
      if (s.column > 1) {
        --s.column;
      } else if (in_scroll_area(s, s.row) && s.row > 1) {
        --s.row;
        s.column = s.width;
      }
      break;
    case kCodeUp:
      if (in_scroll_area(s, s.row) && s.row > 1) --s.row;
      break;
    case kCodeDown:
      if (in_scroll_area(s, s.row) && s.row < s.height - 1) ++s.row;
      break;
    default:
      draw(s, code, view);
      break;
  }
}

void reset_colours(ConsoleState& s) {
  s.foreground = kStartForeground;
  s.background = kStartBackground;
  s.border = kStartBorder;
  s.attribute = kStartAttribute;
}

void follow_line_end(ConsoleState& s) {
  s.column = 1;
  follow_to_next_row(s);
}

void follow_outside_text(ConsoleState& s, std::size_t count) {
  // With no characters, the subtraction below would wrap around at column 1.
  if (count == 0) return;
  const auto width = static_cast<std::size_t>(s.width);
  // The display wraps before a character that finds the row full.
  const std::size_t last = static_cast<std::size_t>(std::min(s.column, s.width) - 1) + count - 1;
  for (std::size_t row = 0; row < last / width; ++row) follow_to_next_row(s);
  // At width 80, column 75 and 10 characters, `last` is 83: one row down, cursor at column 5. A
  // `last` of 79 gives 81, the full row.
  s.column = static_cast<int>(last % width) + 2;
}

}  // namespace tullog
