/*
 * Works out what an emulated terminal must show for each console cell and lists the cells that
 * differ. screen_differences splits a cell's attribute into foreground, background and blink,
 * takes the glyph from expected_glyph and lets colour_matches compare by index or by RGB, as the
 * DrawForm says. CellGrid applies clears, runs of cells and scrolls to a plain row-major grid,
 * whose cells can serve as the expected ones.
 */
#include "support/expected_screen.h"

#include <cstdio>
#include <optional>

#include "host/code_page_437.h"

namespace tullog {

namespace {

struct Colour {
  int red, green, blue;
};

// The standard text palette, by colour number.
constexpr Colour kPalette[16] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// The terminal's indexed colour for each colour number: its 0-7 are black,
// red, green, yellow, blue, magenta, cyan, white, and 8-15 their bright forms.
constexpr int kTerminalIndex[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// None where the emulator cannot tell: outside UTF-8 it is no Latin-1
// terminal, and shows a byte of the upper half as one of the lower half.
std::optional<char32_t> expected_glyph(unsigned char code, bool utf8) {
  if (utf8) return code_page_437_glyph(code);
  if (code == 0) return U' ';
  // A terminal would take 1 to 31 and 127 to 159 as control codes, so a question mark is expected
  // for them; 65 falls through and is expected as itself.
  if (code < 32 || (code >= 127 && code < 160)) return U'?';
  if (code >= 160) return std::nullopt;
  return code;
}

bool colour_matches(const EmulatedColour& shown, int colour, ColourForm form) {
  // A cell whose colour was never set counts as a difference, even if the default happens to look
  // the same.
  if (shown.is_default) return false;
  // The two orders swap red and blue: colour 1, blue, must show as index 4, and colour 4, red, as
  // index 1.
  if (form == ColourForm::indexed) return shown.indexed && shown.index == kTerminalIndex[colour];
  const Colour& wanted = kPalette[colour];
  return !shown.indexed && shown.red == wanted.red && shown.green == wanted.green &&
         shown.blue == wanted.blue;
}

std::string describe(const EmulatedColour& colour) {
  char text[48];
  if (colour.is_default) {
    std::snprintf(text, sizeof text, "default");
  } else if (colour.indexed) {
    std::snprintf(text, sizeof text, "index %d", colour.index);
  } else {
    std::snprintf(text, sizeof text, "rgb %d,%d,%d", colour.red, colour.green, colour.blue);
  }
  return text;
}

}  // namespace

void CellGrid::clear(unsigned char attribute) {
  for (ConsoleCell& cell : cells) cell = ConsoleCell{' ', attribute};
}

void CellGrid::show(int row, int column, const ConsoleCell* shown, int count) {
  for (int i = 0; i < count; ++i) at(row, column + i) = shown[i];
}

// Works from the top down so that each row is read before it is overwritten. With top 3 and bottom
// 5, row 4 goes to 3, row 5 to 4, and row 5 is blanked; with top equal to bottom that row is only
// blanked.
void CellGrid::scroll_up(int top, int bottom, unsigned char attribute) {
  for (int row = top; row < bottom; ++row) {
    for (int column = 1; column <= width; ++column) at(row, column) = at(row + 1, column);
  }
  for (int column = 1; column <= width; ++column) at(bottom, column) = ConsoleCell{' ', attribute};
}

std::vector<std::string> screen_differences(const EmulatedTerminal& terminal,
                                            const std::vector<ConsoleCell>& cells, int width,
                                            int height, const DrawForm& form) {
  std::vector<std::string> differences;
  for (int row = 1; row <= height; ++row) {
    for (int column = 1; column <= width; ++column) {
      const ConsoleCell& drawn = cells[static_cast<std::size_t>((row - 1) * width + column - 1)];
      const EmulatedCell shown = terminal.cell(row, column);
      // Bit 7 means blink, not a bright background, so backgrounds run from 0 to 7: 0x9E is
      // foreground 14 on background 1, blinking.
      const int foreground = drawn.attribute & 15;
      const int background = (drawn.attribute >> 4) & 7;
      const bool blink = (drawn.attribute & 0x80) != 0;
      const std::optional<char32_t> glyph = expected_glyph(drawn.code, form.utf8);
      // Without an expected glyph the colours and blink are still checked. Bold is not compared.
      if ((!glyph || shown.glyph == *glyph) && colour_matches(shown.foreground, foreground, form.colours) &&
          colour_matches(shown.background, background, form.colours) && shown.blink == blink) {
        continue;
      }
      char text[200];
      std::snprintf(text, sizeof text,
                    "row %d column %d: shows U+%04X fg %s bg %s blink %d; drew code %d attribute 0x%02X",
                    row, column, static_cast<unsigned>(shown.glyph), describe(shown.foreground).c_str(),
                    describe(shown.background).c_str(), shown.blink ? 1 : 0, drawn.code, drawn.attribute);
      differences.emplace_back(text);
      // Stopping at twelve keeps the report of a wholly wrong screen short, so a list of twelve
      // may be incomplete.
      if (differences.size() >= 12) return differences;
    }
  }
  return differences;
}

}  // namespace tullog
