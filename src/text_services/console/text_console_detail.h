// What the console chose and where its stream stands, asked by the tests of
// the console; the program itself asks only text_console.h.
#pragma once

namespace tullog::detail {

// Whether a display found too small at first use was set aside for the
// stream.
bool is_display_set_aside();

// The column the stream has reached, 1 to 255 and 0 past 255; 1 while the
// console writes no stream.
int stream_column();

}  // namespace tullog::detail
