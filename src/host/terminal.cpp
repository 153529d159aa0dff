/*
 * Offers no display; the key and signal calls return at once.
 */
#include "host/terminal.h"

std::unique_ptr<Display> open_terminal_display() { return nullptr; }
void discard_waiting_keys() {}
void wait_for_key() {}
void take_over_signals() {}
