// Plain text files on numbered channels: read line by line from the start,
// or extended line by line at the end. Every failure is raised as a numbered
// fatal error reported at `site`. An operation that opens, reads or writes a
// file first throws SignalStop when a terminating signal has arrived; the
// closes do not, so that the end of the run still writes what waits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Raises 55 when standard output is the regular file that `name` finds, as
// the opens find it: what is written there would land in that file. The
// name is resolved as the opens resolve it, so a name they refuse raises
// here what its open would. A name that finds no file is not it, nor is
// standard output that is a device or a pipe, which keeps nothing.
void refuse_standard_output(std::string_view name, CallSite site = {});

// Opens an existing file for reading from its first byte.
void open_input(std::string_view name, Channel channel, CallSite site = {});

// Opens a file for adding lines at its end, creating it when missing.
void open_append(std::string_view name, Channel channel, CallSite site = {});

// Whether an input channel has no more data; never consumes any.
bool at_end(Channel channel, CallSite site = {});

// The longest line read_line delivers.
constexpr std::size_t kLongestLine = 32766;

// The next line of an input channel without its line end; the view stays
// valid until the next read_line, read_picked_lines or at_end on that
// channel (each may refill its buffer), or its close. The byte right after it can be read
// (its CR, or a NUL).
std::string_view read_line(Channel channel, CallSite site = {});

// The bytes an input channel holds in its buffer and has not yet delivered;
// empty at the end of the data. Never reads the file.
std::string_view buffered_input(Channel channel, CallSite site = {});

// Counts the first `count` bytes of buffered_input as delivered. They must
// be whole lines with their line ends, exactly as read_line would take them.
void take_buffered(Channel channel, std::size_t count, CallSite site = {});

// How many bytes from the start of each line read_picked_lines gives can be
// read, whatever the line's length: past its end they may be any bytes.
constexpr std::size_t kLineLookAhead = 64;

// What the taker of picked lines asks for after a line.
enum class NextLine {
  kPicked,     // the next line the pick picks
  kFollowing,  // the line right after this one, whatever it holds
  kStop,       // none: the channel stays at the line after this one
};

// Hands `take` the line as read_line gives it, and a function that gives
// its number (1 for the line the channel stands at), for every line from
// here to the end of the data that `pick` picks, and perhaps others, and for
// the line after each one that `take` answers kFollowing, in order, until
// `take` answers kStop; `first` asks for the line the channel stands at as
// an answer would. Calls at_end and read_line in the same order as reading
// line by line does, so every failure comes at the same line. The lines
// that lie whole in the buffer are found many bytes at a time and given
// where they stand; the few others are read one by one, every one of them
// handed over, from a copy that has room after them. The byte right after
// each line given is its CR, or a NUL.
template <typename Take>
void read_picked_lines(Channel channel, const LinePick& pick, NextLine first, Take take, CallSite site = {}) {
  static_assert(kPickReach <= kLineLookAhead);
  PlainLines found;
  // The picked line starts of `found`, in order.
  std::array<std::uint16_t, kPlainSpan> picked;
  std::string held;
  std::uint64_t lines = 0;                          // lines handed over or passed
  bool following = first == NextLine::kFollowing;  // the next line goes to `take` whatever it holds
  const auto below = [](std::size_t bit) { return (std::uint64_t{1} << bit) - 1; };
  while (!at_end(channel, site)) {
    const std::string_view data = buffered_input(channel, site);
    std::size_t used = 0;
    for (;;) {
      const char* const from = data.data() + used;
      const std::size_t windows = plain_lines(from, data.size() - used, pick, found);
      if (windows == 0) break;
      // The CR is not the last byte buffered, so the byte after it is known.
      const auto after_end = [from](std::size_t end) { return end + 1 + (from[end + 1] == kLf ? 1 : 0); };
      const std::size_t last_end = windows * kPlainWindow - 1 -
                                   static_cast<std::size_t>(std::countl_zero(found.ends[windows - 1]));
      const std::size_t limit = after_end(last_end);
      const std::size_t picks = list_picks(found, windows, picked);
      std::size_t listed = 0;  // the first of `picked` not handed over or passed
      std::size_t next = 0;    // the start of the first line not handed over or passed
      for (;;) {
        std::size_t start = next;
        if (!following) {
          while (listed < picks && picked[listed] < next) ++listed;
          if (listed == picks) break;
          start = picked[listed++];
        }
        if (start >= limit) break;
        // Worked out only when asked for: a failure needs it.
        const auto number = [&found, &below, lines, start] {
          const std::uint64_t ends_before_start = found.ends[start / kPlainWindow] & below(start % kPlainWindow);
          return lines + found.ends_before[start / kPlainWindow] +
                 static_cast<std::uint64_t>(std::popcount(ends_before_start)) + 1;
        };
        // Every line before `limit` has its end marked.
        const std::size_t end = line_end(found, start);
        next = after_end(end);
        const NextLine wish = take(std::string_view(from + start, end - start), number);
        if (wish == NextLine::kStop) {
          take_buffered(channel, used + next, site);
          return;
        }
        following = wish == NextLine::kFollowing;
      }
      lines += found.ends_before[windows];
      used += limit;
    }
    take_buffered(channel, used, site);
    if (at_end(channel, site)) return;
    const std::string_view line = read_line(channel, site);
    ++lines;
    held.assign(line);
    held.resize(line.size() + kLineLookAhead, kNul);
    const NextLine wish = take(std::string_view(held.data(), line.size()), [lines] { return lines; });
    if (wish == NextLine::kStop) return;
    following = wish == NextLine::kFollowing;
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

// The names of the inputs closed so far whose data, over every time a file
// of that name was read, held an LF and not one CR, in the order first closed.
std::vector<std::string> files_with_lf_only();
