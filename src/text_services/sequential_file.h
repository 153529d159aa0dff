// Plain text files on numbered channels: read line by line from the start,
// or extended line by line at the end. Every failure is raised as a numbered
// fatal error reported at `site`.
#pragma once

#include <string_view>

#include "text_services/fatal_error.h"

class FileSystem;

// Names an open file: 1 to 255.
using Channel = int;

// The file system the channels open files on from now on; null puts the
// host's back. Meant for tests, while no channel is open.
void use_file_system(FileSystem* file_system);

// Opens an existing file for reading from its first byte.
void open_input(std::string_view name, Channel channel, CallSite site = {});

// Opens a file for adding lines at its end, creating it when missing.
void open_append(std::string_view name, Channel channel, CallSite site = {});

// The next line of an input channel without its line end; the view stays
// valid until the next read_line, skip_lines_without or at_end on that
// channel (each may refill its buffer), or its close.
std::string_view read_line(Channel channel, CallSite site = {});

// Skips the lines ahead that do not hold `needle`; afterwards read_line gives
// the first line that does, or at_end is true. It may skip fewer lines (even
// none), never more.
void skip_lines_without(Channel channel, std::string_view needle, CallSite site = {});

// Whether an input channel has no more data; never consumes any.
bool at_end(Channel channel, CallSite site = {});

// Adds the text and CR LF to an append channel.
void write_line(Channel channel, std::string_view text, CallSite site = {});

// Writes what waits, closes the file and frees the number; a channel that is
// not open is left alone.
void close_channel(Channel channel, CallSite site = {});

// Closes every open channel as close_channel does.
void close_all_channels(CallSite site = {});
