#include "text_services/channels/input_file.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "text_services/channels/file_failure.h"
#include "text_services/scan/line_scan.h"

namespace tullog {

namespace detail {

namespace {

// Input is read in large pieces: small transfers cost several times more,
// and nothing a user sees depends on the piece size.
constexpr std::size_t kInputBufferSize = 64 * 1024;

// A failed read, the file marked as failed unless a signal stopped it.
FileFailure read_failure(InputFile& input, int host_error) {
  const FileFailure failure = failed_call(FileStep::read, host_error);
  input.file.failed = input.file.failed || !failure.stopped;
  return failure;
}

// A buffer of `capacity` bytes and the room after them, whose data bytes
// are not written before a read fills them: only the room is set, to NULs,
// so that a scan reading on past the data reads bytes set once.
std::unique_ptr<char[]> input_buffer(std::size_t capacity) {
  std::unique_ptr<char[]> buffer(new char[capacity + kBufferRoom]);
  std::memset(buffer.get() + capacity, 0, kBufferRoom);
  return buffer;
}

// A regular file with less than this left to read after a first full
// buffer is read on here: a thread and its buffers, set up and faulted in,
// cost more than its transfers made ahead save.
constexpr std::int64_t kReadAheadLeast = std::int64_t{4} << 20;

// Whether the transfers after this one are worth a thread of their own.
bool worth_reading_ahead(const InputFile& input, std::size_t just_read) {
  if (input.file.facts.kind != FileKind::regular) return true;
  const std::int64_t read = input.buffer_start + static_cast<std::int64_t>(input.filled + just_read);
  return input.file.facts.size - read >= kReadAheadLeast;
}

// Whether a byte waits at `position` (`waiting`), reading the next piece of
// the file when the buffer is used up.
FileResult fill(InputFile& input, bool& waiting) {
  waiting = false;
  if (!input.more_data) return std::nullopt;
  waiting = true;
  if (input.position < input.filled) return std::nullopt;
  waiting = false;
  stop_if_signalled();
  HostResult<std::size_t> got;
  std::optional<HostResult<std::size_t>> made_ahead;
  if (input.ahead) {
    made_ahead = input.ahead->collect(input.buffer);
    // None was made after it: reading goes on here, a failed transfer
    // tried again as it would be without reading ahead, and one the
    // thread had no memory for made here, in the buffer the file has.
    if (!made_ahead || made_ahead->error != 0 || made_ahead->value == 0) input.ahead.reset();
    input.ahead_refused = input.ahead_refused || !made_ahead;
  }
  if (made_ahead) {
    got = *made_ahead;
  } else {
    got = input.file.files->read(input.file.handle, input.buffer.get(), input.capacity);
    // A file read on past a first full buffer is likely to be read on to
    // its end: its next transfers are made ahead, unless a few MiB at most
    // are left. One read for its first lines (the start date) starts
    // nothing. Where no thread starts,
    // reading goes on as before.
    ++input.transfers;
    if (got.error == 0 && got.value == input.capacity && input.transfers >= 2 && !input.ahead_refused &&
        worth_reading_ahead(input, got.value)) {
      try {
        input.ahead = std::make_unique<ReadAhead>(*input.file.files, input.file.handle, input.capacity, input.capacity + kBufferRoom);
      } catch (const std::system_error&) {
        // Not a failure: the transfers are made here instead.
      } catch (const std::bad_alloc&) {
        // Nor is the memory for it lacking: the transfers need none more here.
        input.ahead_refused = true;
      }
    }
  }
  if (got.error != 0) return read_failure(input, got.error);
  if (got.value == 0) {
    input.more_data = false;
    return std::nullopt;
  }
  input.buffer_start += static_cast<std::int64_t>(input.filled);
  input.filled = got.value;
  input.position = 0;
  // Only a file without a CR can have LF-only line ends: once a CR is found
  // nothing more is looked for, and the first piece of a file with CR line
  // ends is the only one searched.
  if (!input.cr_seen) {
    input.cr_seen = std::memchr(input.buffer.get(), kCr, input.filled) != nullptr;
    if (!input.cr_seen && !input.lf_seen) input.lf_seen = std::memchr(input.buffer.get(), kLf, input.filled) != nullptr;
  }
  waiting = true;
  return std::nullopt;
}

// Numbers the line read_line last began: counted as lines are delivered,
// so that it is right however the lines before it were passed over.
FileFailure line_failure(const InputFile& input, ErrorNumber number) {
  return FileFailure{.number = number, .line = input.lines_begun};
}

FileResult add_to_line(InputFile& input, const char* bytes, std::size_t count) {
  if (input.line.size() + count > kLongestLine) return line_failure(input, ErrorNumber::kIllegalFunctionCall);
  try {
    input.line.append(bytes, count);
  } catch (const std::bad_alloc&) {
    return line_failure(input, ErrorNumber::kOutOfStringSpace);
  }
  return std::nullopt;
}

// A hole shorter than this costs more to pass than to read: what was read
// ahead is dropped for it, and reading ahead starts again.
constexpr std::int64_t kHoleWorthPassing = static_cast<std::int64_t>(kReadAheadDepth * kInputBufferSize);

// A buffer of NULs only may lie in a hole of the file, which reads as NULs
// without being stored: the file system is asked where data follows, and
// the rest of the hole is passed without being read. The next refill reads
// from there. A file whose look finds no hole worth passing (NULs stored as
// data, or small holes) is not asked again.
FileResult pass_hole(InputFile& input) {
  input.ahead.reset();
  const std::int64_t next = input.buffer_start + static_cast<std::int64_t>(input.filled);
  const HostResult<std::int64_t> data = input.file.files->seek_data(input.file.handle, next);
  if (data.error != 0) return read_failure(input, data.error);
  input.look_for_holes = data.value - next >= kHoleWorthPassing;
  input.buffer_start = data.value;
  input.filled = 0;
  input.position = 0;
  return std::nullopt;
}

[[noreturn]] void raise_input_failure(const InputFile& input, const FileFailure& failure, CallSite site) {
  raise_file_failure(failure, input.file.name, site);
}

}  // namespace

FileResult refill(InputFile& input, bool& data) {
  if (FileResult failure = fill(input, data); failure || !data) return failure;
  if (input.buffer[input.position] == kEndMark) {
    input.more_data = false;
    data = false;
  }
  return std::nullopt;
}

FileResult put_line_together(InputFile& input, std::string_view& line) {
  input.line.clear();
  line = {};
  // Set right after one or more LFs: a CR there is text, not a line end.
  bool after_line_feed = false;
  for (;;) {
    bool waiting = false;
    if (FileResult failure = fill(input, waiting)) return failure;
    if (!waiting) break;
    const char* bytes = input.buffer.get() + input.position;
    const std::size_t run = ordinary_prefix(bytes, input.filled - input.position);
    if (run > 0) {
      if (FileResult failure = add_to_line(input, bytes, run)) return failure;
      input.position += run;
      after_line_feed = false;
      continue;
    }
    const char byte = *bytes;
    if (byte == kEndMark) {
      input.more_data = false;
      break;
    }
    if (byte == kNul) {
      // A run of NULs is dropped as a single one is.
      const std::size_t nuls = nul_prefix(bytes, input.filled - input.position);
      input.position += nuls;
      after_line_feed = false;
      if (nuls == input.capacity && input.look_for_holes) {
        if (FileResult failure = pass_hole(input)) return failure;
      }
      continue;
    }
    ++input.position;
    if (byte == kLf) {
      if (FileResult failure = add_to_line(input, &byte, 1)) return failure;
      after_line_feed = true;
    } else if (after_line_feed) {
      if (FileResult failure = add_to_line(input, &byte, 1)) return failure;
      after_line_feed = false;
    } else {
      // The CR ends the line; an LF right after it belongs to that line end.
      bool data = false;
      if (FileResult failure = has_data_or_failure(input, data)) return failure;
      if (data && input.buffer[input.position] == kLf) ++input.position;
      break;
    }
  }
  line = input.line;
  return std::nullopt;
}

bool has_data_after_refill(InputFile& input, CallSite site) {
  bool data = false;
  if (const FileResult failure = refill(input, data)) raise_input_failure(input, *failure, site);
  return data;
}

std::string_view next_line_put_together(InputFile& input, CallSite site) {
  std::string_view line;
  if (const FileResult failure = put_line_together(input, line)) raise_input_failure(input, *failure, site);
  return line;
}

FileResult has_data_or_failure(InputFile& input, bool& data) {
  data = true;
  if (data_in_place(input)) return std::nullopt;
  return refill(input, data);
}

FileResult next_line_or_failure(InputFile& input, std::string_view& line) {
  if (line_in_place(input, line)) return std::nullopt;
  return put_line_together(input, line);
}

InputFile new_input_file(OpenFile file, std::unique_ptr<char[]> spare) {
  InputFile input;
  input.file = std::move(file);
  // With room past the data, so that a scan of the buffered bytes may read
  // on beyond their end; a spare one has its room set already.
  input.buffer = spare ? std::move(spare) : input_buffer(kInputBufferSize);
  input.capacity = kInputBufferSize;
  return input;
}

std::unique_ptr<char[]> spare_buffer(InputFile& input) {
  // Every buffer of an input file, those read ahead included, has
  // kInputBufferSize bytes and the room after them.
  assert(!input.ahead && input.capacity == kInputBufferSize);
  input.filled = 0;
  input.position = 0;
  input.more_data = false;
  return std::move(input.buffer);
}

bool input_accepts(const FileFacts& facts) {
  return facts.kind == FileKind::regular || (facts.kind == FileKind::character_device && facts.null_device);
}

std::string_view waiting_input(const InputFile& input) {
  if (!input.more_data) return {};
  return std::string_view(input.buffer.get() + input.position, input.filled - input.position);
}

void stop_reading_ahead(InputFile& input) { input.ahead.reset(); }

}  // namespace detail

namespace {

// How many CRs the `size` bytes at `bytes` hold: what a take's marks must
// say, checked where assertions are on.
[[maybe_unused]] std::uint64_t crs_in(const char* bytes, std::size_t size) {
  return static_cast<std::uint64_t>(std::count(bytes, bytes + size, kCr));
}

// How many line ends `found` marks up to the CR at `cr`, that one included:
// the CR a marked line ends with lies in a word the scan filled, as its LF
// after it need not.
std::uint64_t marked_ends_through(const CleanLines& found, std::size_t cr) {
  const std::size_t window = cr / kCleanWindow;
  const std::size_t bit = cr % kCleanWindow;
  const std::uint64_t through = found.ends[window] & ((std::uint64_t{2} << bit) - 1);
  return found.ends_before[window] + static_cast<std::uint64_t>(std::popcount(through));
}

}  // namespace

bool refill(InputView view, CallSite site) { return detail::has_data(*view.input, site); }

std::string_view buffered_input(InputView view) { return detail::waiting_input(*view.input); }

void take_buffered(InputView view, std::size_t count, const CleanLines& found) {
  detail::InputFile& input = *view.input;
  assert(count <= input.filled - input.position);
  count = std::min(count, input.filled - input.position);
  if (count == 0) return;
  const char* const taken = input.buffer.get() + input.position;
  // `count` ends a line: its last byte is the line's CR, or an LF after it.
  const std::size_t cr = count - (taken[count - 1] == kLf && count >= 2 ? 2 : 1);
  assert(cr < kCleanSpan && taken[cr] == kCr);
  const std::uint64_t lines = marked_ends_through(found, cr);
  // Every clean line has one CR, its end.
  assert(lines == crs_in(taken, count));
  input.lines_begun += lines;
  input.position += count;
}

std::uint64_t lines_delivered(InputView view) { return view.input->lines_begun; }

std::string_view read_line(InputView view, CallSite site) {
  detail::InputFile& input = *view.input;
  if (!detail::has_data(input, site)) raise_error(ErrorNumber::kInputPastEndOfFile, site);
  return detail::next_line(input, site);
}

}  // namespace tullog
