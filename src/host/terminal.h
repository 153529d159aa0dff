// The terminal under the console, as every host has it: the process's own
// terminal as a Display, and the form its glyphs take.
#pragma once

#include <memory>

#include "host/display.h"

namespace tullog {

// The terminal on standard output as a Display, or null when standard output
// is not a terminal or TERM is unset or "dumb" (the console's stream mode).
std::unique_ptr<Display> open_terminal_display();

// Whether the terminal on standard output takes its glyphs in UTF-8, else
// each code as its own byte: the user's locale says which.
bool terminal_shows_utf8();

}  // namespace tullog
