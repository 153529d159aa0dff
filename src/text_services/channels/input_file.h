// A file read line by line from its first byte: its buffer, where reading
// stands, and the lines delivered so far. Internal to the channels, which
// check the channel and its mode; a failure is raised at `site`, or given
// back as a FileResult by the parts that say so; a failed read keeps the
// file.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text_services/failures/fatal_error.h"
#include "text_services/channels/file_failure.h"
#include "text_services/channels/input_view.h"
#include "text_services/scan/line_scan.h"
#include "text_services/channels/open_file.h"
#include "text_services/channels/read_ahead.h"

namespace tullog::detail {

struct InputFile {
  OpenFile file;
  std::unique_ptr<char[]> buffer;  // capacity bytes and kBufferRoom NULs after them
  std::size_t capacity = 0;
  std::size_t filled = 0;    // bytes of buffer holding file data
  std::size_t position = 0;  // the next byte to deliver
  bool more_data = true;     // cleared for good at the end or an end mark
  std::int64_t buffer_start = 0;  // where in the file the buffer's first byte stands
  std::uint64_t lines_begun = 0;  // the lines delivered, the one next_line last began included
  std::string line;  // a line next_line put together (not whole in the buffer)
  // The next transfer, made while the program works on this one; started by
  // a file longer than one buffer.
  std::unique_ptr<ReadAhead> ahead;
  int transfers = 0;     // the transfers made without reading ahead
  bool ahead_refused = false;  // memory for reading ahead was lacking: the transfers are made here
  bool lf_seen = false;  // the data read holds an LF (looked for only while no CR is found)
  bool cr_seen = false;  // the data read holds a CR
  // Whether a buffer of NULs only may stand at the start of a hole worth
  // passing; cleared for good by a look that finds none.
  bool look_for_holes = true;
};

// An input file of that name with its buffer, not yet open: `spare`, the
// buffer a closed input file left (spare_buffer), when there is one, else a
// new one. Throws std::bad_alloc.
InputFile new_input_file(OpenFile file, std::unique_ptr<char[]> spare = nullptr);

// The buffer of an input file that is done with, for the next one: the
// log is read twice, and a buffer used before has its pages in memory where
// a new one is faulted in page by page as a read fills it.
std::unique_ptr<char[]> spare_buffer(InputFile& input);

// Which files input accepts: a regular file or the null device.
bool input_accepts(const FileFacts& facts);

// has_data and next_line where the buffer does not serve: a refill, the
// end of the data, a line not whole in the buffer or with bytes of rules of
// their own; the answer in `data` or `line`, and the failure given back (a
// failed read marks the file as failed). Nearly every call is served by the
// inline parts below, which keep the calls per line of the read path few.
FileResult refill(InputFile& input, bool& data);
FileResult put_line_together(InputFile& input, std::string_view& line);

// The same, raising the failure at `site`.
bool has_data_after_refill(InputFile& input, CallSite site);
std::string_view next_line_put_together(InputFile& input, CallSite site);

// Whether the next byte is data that the buffer holds, no end mark.
inline bool data_in_place(const InputFile& input) {
  return input.more_data && input.position < input.filled && input.buffer[input.position] != kEndMark;
}

// Whether the next byte is data, refilling the buffer when it is used up:
// false at the end of the file or at an end mark, which stays next and ends
// the data for good.
inline bool has_data(InputFile& input, CallSite site) {
  if (data_in_place(input)) return true;
  return has_data_after_refill(input, site);
}

// Begins the next line (has_data must have said there is one) and gives it
// where it stands when it can be: nearly every line lies whole in the
// buffer with no CR, LF, NUL or end mark before its CR, and that CR not the
// last byte buffered (whether an LF follows is known). False when it must
// be put together.
inline bool line_in_place(InputFile& input, std::string_view& line) {
  assert(input.more_data && input.position < input.filled);
  ++input.lines_begun;
  const char* start = input.buffer.get() + input.position;
  const std::size_t size = input.filled - input.position;
  const std::size_t run = ordinary_prefix(start, size);
  if (run + 1 < size && start[run] == kCr && run <= kLongestLine) {
    input.position += run + 1;
    if (input.buffer[input.position] == kLf) ++input.position;
    line = std::string_view(start, run);
    return true;
  }
  return false;
}

// The next line without its line end (has_data must have said there is
// one); valid until the next has_data or next_line.
inline std::string_view next_line(InputFile& input, CallSite site) {
  std::string_view line;
  if (line_in_place(input, line)) return line;
  return next_line_put_together(input, site);
}

// has_data and next_line raising nothing: the answer in `data` or `line`,
// the failure given back.
FileResult has_data_or_failure(InputFile& input, bool& data);
FileResult next_line_or_failure(InputFile& input, std::string_view& line);

// The bytes buffered and not yet delivered; empty at the end of the data.
std::string_view waiting_input(const InputFile& input);


// Ends the transfers made ahead; before the file is closed.
void stop_reading_ahead(InputFile& input);

}  // namespace tullog::detail
