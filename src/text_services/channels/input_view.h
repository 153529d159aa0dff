// An input channel's data as a reader that takes many lines at a time sees
// it: the bytes buffered and not yet delivered, an explicit refill, and
// the bytes taken counted as the lines read_line would deliver. Found once
// for an open channel (input_view in channels/sequential_file.h), it reads the file
// with no channel looked up again. Every failure is raised at `site`, as
// the channel's own operations raise it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_services/failures/fatal_error.h"

namespace tullog {

struct CleanLines;  // line_scan_data.h

namespace detail {
struct InputFile;
}  // namespace detail

// The longest line read_line delivers.
constexpr std::size_t kLongestLine = 32766;

// How many bytes past the end of buffered_input can be read, whatever they
// hold: a scan may read on past the data by this many.
constexpr std::size_t kBufferRoom = 64;

// An open input channel's data; valid until the channel is closed.
struct InputView {
  detail::InputFile* input = nullptr;
};

// Whether the data goes on, reading the next piece of the file first when
// every byte buffered has been delivered: false at the end of the file or
// at an end mark, which ends the data for good. Delivers nothing.
bool refill(InputView view, CallSite site = {});

// The bytes buffered and not yet delivered; empty at the end of the data.
// Never reads the file.
std::string_view buffered_input(InputView view);

// Counts the first `count` bytes of buffered_input as delivered: the clean
// lines (line_scan.h) that `found`, clean_lines of buffered_input from its
// first byte, marks, up to the end of one of them. Each counts as the line
// read_line would deliver, read from the marks without another look at the
// bytes, so that a later failure numbers its line as read_line would.
void take_buffered(InputView view, std::size_t count, const CleanLines& found);

// The number of the last line delivered or taken (0 before the first): the
// next line is numbered one more.
std::uint64_t lines_delivered(InputView view);

// The next line without its line end, as read_line on the channel gives it
// (and with its failures); the view stays valid until the next refill or
// read_line. The byte right after it can be read (its CR, or a NUL).
std::string_view read_line(InputView view, CallSite site = {});

}  // namespace tullog
