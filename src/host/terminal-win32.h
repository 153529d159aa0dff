// The Windows console as a Display, drawn through the classic console API
// (cells written whole, never control sequences). Windows only.
#pragma once

#include <memory>

#include <windows.h>

#include "host/display.h"

namespace tullog {

// Where and how a console display draws.
struct ConsoleSettings {
  HANDLE output = INVALID_HANDLE_VALUE;  // a console screen buffer
  bool colours = true;  // false: every cell in the attribute the buffer had at start (NO_COLOR)
};

// A Display on the screen buffer that the settings name.
std::unique_ptr<Display> make_console_display(const ConsoleSettings& settings);

}  // namespace tullog
