// The process and its standard streams.
#pragma once

#include <string_view>

// Opens /dev/null on each of standard input, output and error that is not
// open, so that no file the program opens later takes their numbers; false
// when that cannot be done.
bool fill_standard_streams();

// Whether the file descriptor is a terminal.
bool is_terminal(int fd);

// Writes the bytes to the file descriptor at once, unbuffered; a failed or
// short write loses the rest and is not reported. A terminating signal ends
// a write that blocks.
void write_unreported(int fd, std::string_view bytes);

// Ends the process with `status`, without running destructors or flushing.
[[noreturn]] void end_process(int status);
