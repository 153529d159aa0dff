// Plain text files on numbered channels: read line by line from the start,
// or extended line by line at the end. Every failure is raised as a numbered
// fatal error reported at `site`. An operation that opens, reads or writes a
// file first throws SignalStop when a terminating signal has arrived; the
// closes do not, so that the end of the run still writes what waits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text_services/fatal_error.h"
#include "text_services/line_scan.h"

class FileSystem;

// Names an open file: 1 to 255.
using Channel = int;

// The file system the channels open files on from now on; null puts the
// host's back. Meant for tests, while no channel is open.
void use_file_system(FileSystem* file_system);

// A file is never open under two names in one run: an open whose file this
// run has opened under another name (a link) raises 55. Input is a regular
// file or the null device; appending takes a regular file or a device.

// Opens an existing file for reading from its first byte.
void open_input(std::string_view name, Channel channel, CallSite site = {});

// Opens a file for adding lines at its end, creating it when missing.
void open_append(std::string_view name, Channel channel, CallSite site = {});

// Whether an input channel has no more data; never consumes any.
bool at_end(Channel channel, CallSite site = {});

// The longest line read_line delivers.
constexpr std::size_t kLongestLine = 32766;

// The next line of an input channel without its line end; the view stays
// valid until the next read_line, read_lines or at_end on that channel (each
// may refill its buffer), or its close. The byte right after it can be read
// (its CR, or a NUL).
std::string_view read_line(Channel channel, CallSite site = {});

// The bytes an input channel holds in its buffer and has not yet delivered;
// empty at the end of the data. Never reads the file.
std::string_view buffered_input(Channel channel, CallSite site = {});

// Counts the first `count` bytes of buffered_input as delivered. They must
// be whole lines with their line ends, exactly as read_line would take them.
void take_buffered(Channel channel, std::size_t count, CallSite site = {});

// How many bytes from the start of each line read_lines gives can be read,
// whatever the line's length: past its end they may be any bytes.
constexpr std::size_t kLineLookAhead = 64;

// Hands every line from here to the end of the data to `take`, as read_line
// gives it, until `take` returns false; calls at_end and read_line in the
// same order as reading line by line does, so every failure comes at the
// same line. The lines that lie whole in the buffer are given where they
// stand, without a call per line; the few others from a copy that has room
// after them. The byte right after each line given is its CR, or a NUL.
template <typename Take>
void read_lines(Channel channel, Take take, CallSite site = {}) {
  std::uint64_t crs[kPlainWindows];
  std::string held;
  while (!at_end(channel, site)) {
    const std::string_view data = buffered_input(channel, site);
    std::size_t used = 0;
    for (;;) {
      const char* const from = data.data() + used;
      const std::size_t windows = plain_line_ends(from, data.size() - used, crs);
      if (windows == 0) break;
      std::size_t start = 0;
      for (std::size_t window = 0; window < windows; ++window) {
        for (std::uint64_t marks = crs[window]; marks != 0; marks &= marks - 1) {
          const std::size_t end = window * kPlainWindow + static_cast<std::size_t>(std::countr_zero(marks));
          const std::string_view text(from + start, end - start);
          // The CR is not the last byte buffered, so the byte after it is known.
          start = end + 1 + (from[end + 1] == kLf ? 1 : 0);
          if (!take(text)) {
            take_buffered(channel, used + start, site);
            return;
          }
        }
      }
      used += start;
    }
    take_buffered(channel, used, site);
    if (at_end(channel, site)) return;
    const std::string_view line = read_line(channel, site);
    held.assign(line);
    held.resize(line.size() + kLineLookAhead, kNul);
    if (!take(std::string_view(held.data(), line.size()))) return;
  }
}

// Adds the text and CR LF to an append channel.
void write_line(Channel channel, std::string_view text, CallSite site = {});

// Writes what waits, closes the file and frees the number; a channel that is
// not open is left alone.
void close_channel(Channel channel, CallSite site = {});

// The name an open channel's file was opened by, for the line on standard
// error; empty when the channel is not open.
std::string_view channel_name(Channel channel);

// Closes every open channel as close_channel does, and ends the run's use
// of files: the files it opened may be opened again under any name.
void close_all_channels(CallSite site = {});
