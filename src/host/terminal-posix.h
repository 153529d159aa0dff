// A terminal as a Display drawn with ECMA-48 control sequences, on any
// terminal the settings name. POSIX only.
#pragma once

#include <memory>

#include "host/control_sequences.h"
#include "host/display.h"
#include "host/terminal.h"

namespace tullog {

// Where and how a terminal display draws.
struct TerminalSettings {
  int output_fd = 1;         // takes the control sequences; its size and modes are the terminal's
  int answer_fd = -1;        // reads the same terminal's answers; -1 when it cannot be asked
  bool owns_answer_fd = false;  // answer_fd is closed once the cursor has been asked for
  bool utf8 = false;         // glyphs in UTF-8, else each code as its own byte
  ColourForm colours = ColourForm::indexed;
};

// A Display on the terminal that the settings name.
std::unique_ptr<Display> make_terminal_display(const TerminalSettings& settings);

}  // namespace tullog
