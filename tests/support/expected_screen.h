// What an emulated terminal must show for the cells a console drew.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/control_sequences.h"
#include "host/display.h"
#include "support/emulated_terminal.h"

namespace tullog {

// How the display under test writes glyphs and colours.
struct DrawForm {
  bool utf8;
  ColourForm colours;
  std::string name;
};

inline void PrintTo(const DrawForm& form, std::ostream* out) { *out << form.name; }

// The cells of a width x height screen, row-major, as a Display is told to draw them.
struct CellGrid {
  int width = 80;
  int height = 25;
  std::vector<ConsoleCell> cells = std::vector<ConsoleCell>(80 * 25);

  CellGrid() = default;
  CellGrid(int grid_width, int grid_height)
      : width(grid_width), height(grid_height),
        cells(static_cast<std::size_t>(grid_width * grid_height)) {}
  ConsoleCell& at(int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * width + column - 1)];
  }
  void clear(unsigned char attribute);
  void show(int row, int column, const ConsoleCell* shown, int count);
  void scroll_up(int top, int bottom, unsigned char attribute);
};

// The cells in which the terminal differs from `cells` (row-major,
// width x height), described one a line; empty when it shows them all.
std::vector<std::string> screen_differences(const EmulatedTerminal& terminal,
                                            const std::vector<ConsoleCell>& cells, int width,
                                            int height, const DrawForm& form);

}  // namespace tullog
