// A file extended line by line at its end: the lines waiting for their
// transfer and what is known of the lines that reached the file, so that
// only whole lines stay after a failure. Internal to the channels, which
// check the channel and its mode; a failure is given back as a value for
// the channels to raise once they have done with the channel.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text_services/channels/file_failure.h"
#include "text_services/channels/open_file.h"

namespace tullog::detail {

// Appended text reaches the file 512 bytes at a time: what a failed run
// leaves in the history file depends on it.
constexpr std::size_t kAppendBufferSize = 512;

struct AppendFile {
  OpenFile file;
  std::unique_ptr<char[]> buffer;  // kAppendBufferSize bytes
  std::size_t waiting = 0;         // bytes of buffer waiting for their transfer
  std::int64_t write_start = 0;    // where writing started
  std::int64_t write_offset = 0;   // where the next transfer lands
  std::int64_t old_end = 0;        // the file's length when it was opened
  // The line end the first line written waits behind, so that it starts a
  // line of its own.
  std::string_view fresh_line;
  // Where the last whole line of this run that reached the file ends, and
  // which counts of waiting bytes end a line; the last of those, 0 for none.
  std::int64_t whole_end = 0;
  std::bitset<kAppendBufferSize + 1> line_ends;
  std::size_t last_line_end = 0;
  bool lost = false;  // a transfer lost bytes; no later line is whole
};

// An append file of that name with its buffer, not yet open. Throws
// std::bad_alloc.
AppendFile new_append_file(OpenFile file);

// Which files appending accepts: a regular file or the null device, never a
// pipe another program reads, nor a terminal or another device, which would
// act on the control bytes a name holds.
bool append_accepts(const FileFacts& facts);

// Finds where writing starts in the newly opened file: at the first end
// mark in its last 128 bytes, else at its end; the null device takes the text as
// it comes. The line end the first line waits behind is found with it.
FileResult find_append_start(AppendFile& append);

// Adds the text and CR LF, transferring the waiting bytes whenever 512 wait.
FileResult add_line(AppendFile& append, std::string_view text);

// Transfers what waits, cuts off what stands after the last whole line this
// run wrote, and leaves the file's offset at its end; the first failure.
FileResult end_appending(AppendFile& append);

// Cuts off whatever stands after the last whole line this run wrote, as
// end_appending does; for a file given up.
FileResult cut_after_new_text(AppendFile& append);

}  // namespace tullog::detail
