// The terminal under the console: a Display drawn with ECMA-48 control
// sequences, and the key prompt's keyboard.
#pragma once

#include <memory>

#include "host/display.h"

// The terminal on standard output as a Display, or null when standard output
// is not a terminal or TERM is unset or "dumb" (the console's stream mode).
std::unique_ptr<Display> open_terminal_display();

// Discards the keys already typed on standard input.
void discard_waiting_keys();

// Waits for one key on standard input, raw and without echo, and consumes all
// of the bytes it sends.
void wait_for_key();

// Ignores the terminal's interrupt and quit keys for the run; a terminating
// signal gives the terminal back before the process ends by it.
void take_over_signals();
