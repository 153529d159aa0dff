#include "text_services/sequential_file.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "host/process.h"
#include "host/signals.h"
#include "text_services/file_failure.h"
#include "text_services/file_name.h"
#include "text_services/line_scan.h"
#include "text_services/read_ahead.h"

namespace tullog {

namespace {

constexpr Channel kFirstChannel = 1;
constexpr Channel kLastChannel = 255;

// Appended text reaches the file 512 bytes at a time: what a failed run
// leaves in the history file depends on it.
constexpr std::size_t kAppendBufferSize = 512;
// Input is read in larger pieces: small transfers cost several times more,
// and nothing a user sees depends on the piece size.
constexpr std::size_t kInputBufferSize = 64 * 1024;
// How far before the end of a file appending looks for an end mark.
constexpr std::int64_t kLookBack = 128;

constexpr std::string_view kLineEnd = "\r\n";

enum class Mode { input, append };

struct SequentialFile {
  Channel number = 0;
  Mode mode = Mode::input;
  FileHandle handle = -1;
  std::string name;       // as the program gave it, for the line on standard error
  std::string full_name;  // absolute and upper-cased: what open_append compares
  FileFacts facts;        // which file it is, and its kind
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t filled = 0;    // input: bytes of buffer holding file data
  std::size_t position = 0;  // input: next byte to deliver; append: bytes waiting
  bool more_data = true;     // input: cleared for good at the end or an end mark
  std::int64_t buffer_start = 0;  // input: where in the file the buffer's first byte stands
  std::uint64_t lines_begun = 0;  // input: the lines delivered so far, the one read_line last began included
  int write_error = 0;            // append: the host's error of the last failed transfer
  std::int64_t write_start = 0;   // append: where writing started
  std::int64_t write_offset = 0;  // append: where the next transfer lands
  std::int64_t old_end = 0;       // append: the file's length when it was opened
  // append: the line end the first line written waits behind, so that it
  // starts a line of its own.
  std::string_view fresh_line;
  // append: where the last whole line of this run that reached the file
  // ends, and which counts of waiting bytes end a line.
  std::int64_t whole_end = 0;
  std::bitset<kAppendBufferSize + 1> line_ends;
  // append: the last count of waiting bytes that ends a line; 0 for none.
  std::size_t last_line_end = 0;
  bool lost = false;              // append: a transfer lost bytes; no later line is whole
  std::string line;               // input: a line read_line put together (not whole in the buffer)
  // input: the next transfer, made while the program works on this one;
  // started by a file longer than one buffer.
  std::unique_ptr<ReadAhead> ahead;
  int transfers = 0;  // input: the transfers made without reading ahead
  bool lf_seen = false;  // input: the data read holds an LF (looked for only while no CR is found)
  bool cr_seen = false;  // input: the data read holds a CR
  // input: whether a buffer of NULs only may stand at the start of a hole
  // worth passing; cleared for good by a look that finds none.
  bool look_for_holes = true;
};

// A file the run has opened: the name it was opened under and the path that
// reached it.
struct OpenedFile {
  std::string full_name;
  std::string path;
  FileFacts facts;
};

// The line ends met in the data of the files read under one name.
struct LineEndsSeen {
  std::string name;
  bool lf = false;
  bool cr = false;
};

struct ChannelTable {
  std::array<std::unique_ptr<SequentialFile>, kLastChannel + 1> files;
  std::vector<OpenedFile> opened;  // every file opened since the last close_all_channels
  std::vector<LineEndsSeen> line_ends;  // by name, over every input closed
  FileSystem* file_system = nullptr;
};

ChannelTable channel_table;

FileSystem& file_system() {
  return channel_table.file_system != nullptr ? *channel_table.file_system : host_file_system();
}

bool in_range(Channel channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

SequentialFile* find_channel(Channel channel) {
  return in_range(channel) ? channel_table.files[static_cast<std::size_t>(channel)].get() : nullptr;
}

SequentialFile& open_channel(Channel channel, CallSite site) {
  SequentialFile* file = find_channel(channel);
  if (file == nullptr) raise_error(ErrorNumber::kBadFileNameOrNumber, site);
  return *file;
}

// What a failed host call ends the operation with: an error number, or the
// stop for a terminating signal that ended the call.
struct Failure {
  ErrorNumber number = ErrorNumber::kPathFileAccessError;
  bool stopped = false;
};

// What the host's error in `step` ends the operation with; none when the
// call did what was asked, or its failure does not stop the operation.
std::optional<Failure> failure_of(FileStep step, int host_error) {
  if (host_error == 0) return std::nullopt;
  if (host_error == EINTR && recorded_signal() != 0) return Failure{.stopped = true};
  if (const std::optional<ErrorNumber> number = file_error_number(step, host_error)) return Failure{*number};
  return std::nullopt;
}

// Raises the failure's error, or stops for a terminating signal; the file
// and the host's error are named for the line on standard error.
[[noreturn]] void raise_file_failure(Failure failure, std::string_view name, int host_error, CallSite site) {
  if (failure.stopped) stop_if_signalled();
  raise_error(failure.number, name_context(name, host_error), site);
}

// A host call that failed in `step` with `host_error`, never 0.
[[noreturn]] void raise_host_failure(std::string_view name, FileStep step, int host_error, CallSite site) {
  raise_file_failure(failure_of(step, host_error).value_or(Failure{}), name, host_error, site);
}

// Whatever stands after the last whole line this run wrote is cut off: old
// bytes after the end mark that writing started at, or the part of a line
// that a failed transfer left. Should the cut fail, an end mark there hides
// what follows from every reader; it stands within a line's length of the
// end, in the last 128 bytes for every line the history holds, where the
// next append finds it. A file this run put nothing into stays as it was.
// The host's error for the cut, or 0.
int cut_after_new_text(SequentialFile& file) {
  if (file.facts.kind != FileKind::regular || file.write_offset == file.write_start) return 0;
  if (std::max(file.old_end, file.write_offset) == file.whole_end) return 0;
  FileSystem& files = file_system();
  const int cut = files.truncate(file.handle, file.whole_end);
  if (cut == 0) return 0;
  if (files.seek(file.handle, file.whole_end, SeekFrom::start).error == 0) {
    files.write(file.handle, &kEndMark, 1);
  }
  return cut;
}

// Closes the file without looking at the result and frees the number, so
// that the end of the run does not meet the channel again. Old bytes after
// new text are cut off first.
void note_line_ends_seen(const SequentialFile& file) {
  if (file.mode != Mode::input) return;
  auto seen = std::find_if(channel_table.line_ends.begin(), channel_table.line_ends.end(),
                           [&file](const LineEndsSeen& entry) { return entry.name == file.name; });
  if (seen == channel_table.line_ends.end()) {
    channel_table.line_ends.push_back(LineEndsSeen{file.name});
    seen = channel_table.line_ends.end() - 1;
  }
  seen->lf = seen->lf || file.lf_seen;
  seen->cr = seen->cr || file.cr_seen;
}

void release_channel(SequentialFile& file) {
  note_line_ends_seen(file);
  cut_after_new_text(file);
  file.ahead.reset();
  file_system().close(file.handle);
  channel_table.files[static_cast<std::size_t>(file.number)].reset();
}

// ---- Opening ----

void check_free_channel(Channel channel, CallSite site) {
  if (!in_range(channel)) raise_error(ErrorNumber::kBadFileNameOrNumber, site);
  if (find_channel(channel) != nullptr) raise_error(ErrorNumber::kFileAlreadyOpen, site);
}

std::unique_ptr<SequentialFile> new_channel(Channel channel, Mode mode, std::size_t capacity,
                                            const FileName& name) {
  auto file = std::make_unique<SequentialFile>();
  file->number = channel;
  file->mode = mode;
  file->name = name.given;
  file->full_name = name.full_name;
  // Zeroed, and with room past the data, so that a scan of the buffered
  // bytes may read on beyond their end.
  file->buffer.reset(new char[capacity + kBufferRoom]());
  file->capacity = capacity;
  return file;
}

// Whether the file that `facts` names is open on a channel or, closed since,
// still reached by the path it was opened under (a file removed since may
// have left its number to a new one).
bool still_the_same(const OpenedFile& earlier, const FileFacts& facts) {
  for (const auto& open_file : channel_table.files) {
    if (open_file && open_file->full_name == earlier.full_name) return true;
  }
  FileFacts now;
  return file_system().describe_path(earlier.path, now) == 0 && now.device == facts.device &&
         now.inode == facts.inode;
}

bool same_file(const FileFacts& one, const FileFacts& other) {
  return one.device == other.device && one.inode == other.inode;
}

// Which kinds of file a channel takes: input reads only what ends, appending
// writes to a file or a device, never to a pipe another program reads.
bool kind_allowed(Mode mode, const FileFacts& facts) {
  if (facts.kind == FileKind::regular) return true;
  if (facts.kind != FileKind::character_device) return false;
  return mode == Mode::append || facts.null_device;
}

// Takes the newly opened file on, or closes it and raises: a file not of a
// kind the channel takes (75), or one this run has opened under another
// name, through a link, which would read its own output or write into its
// inputs (55). Nothing has been read or written yet.
void admit(SequentialFile& file, const std::string& path, CallSite site) {
  FileSystem& files = file_system();
  std::optional<Failure> failure = failure_of(FileStep::describe, files.describe(file.handle, file.facts));
  if (!failure && !kind_allowed(file.mode, file.facts)) failure = Failure{ErrorNumber::kPathFileAccessError};
  for (const OpenedFile& earlier : channel_table.opened) {
    if (failure) break;
    if (earlier.full_name != file.full_name && same_file(earlier.facts, file.facts) &&
        still_the_same(earlier, file.facts)) {
      failure = Failure{ErrorNumber::kFileAlreadyOpen};
    }
  }
  const auto known = std::find_if(channel_table.opened.begin(), channel_table.opened.end(),
                                  [&](const OpenedFile& earlier) { return earlier.full_name == file.full_name; });
  if (!failure && known != channel_table.opened.end()) {
    known->path = path;
    known->facts = file.facts;
  } else if (!failure) {
    try {
      channel_table.opened.push_back(OpenedFile{file.full_name, path, file.facts});
    } catch (const std::bad_alloc&) {
      failure = Failure{ErrorNumber::kOutOfMemory};
    }
  }
  if (failure) {
    files.close(file.handle);
    raise_file_failure(*failure, file.name, 0, site);
  }
}

// Raises the error of an open that failed. A socket refuses to be opened
// as a device with no driver does; it is a file of the wrong kind.
[[noreturn]] void raise_open_failure(FileStep step, int host_error, const std::string& path,
                                     const FileName& name, CallSite site) {
  FileFacts facts;
  if (host_error == ENXIO && file_system().describe_path(path, facts) == 0 &&
      facts.kind == FileKind::socket) {
    raise_error(ErrorNumber::kPathFileAccessError, name_context(name.given, host_error), site);
  }
  const Failure failure = failure_of(step, host_error).value_or(Failure{});
  if (failure.stopped) stop_if_signalled();
  ErrorContext context = name_context(name.given, host_error);
  // Where a file that is not there was looked for: the directory of the name as resolved.
  if (failure.number == ErrorNumber::kFileNotFound) {
    context.directory = name.path.substr(0, std::max(name.leaf - 1, name.root + 1));
  }
  raise_error(failure.number, std::move(context), site);
}

void install(std::unique_ptr<SequentialFile> file) {
  const auto index = static_cast<std::size_t>(file->number);
  channel_table.files[index] = std::move(file);
}

// Runs the memory-hungry part of an open; running out of memory there is
// error 7.
template <typename Work>
auto with_memory_for_channel(Work work, std::string_view name, CallSite site) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::kOutOfMemory, name_context(name), site);
  }
}

// What the first line written waits behind, after the `before` bytes that
// stand before where writing starts (the last two at most): nothing at the
// start of the file or after a line end; after a lone CR, the LF that
// makes it one; after any other byte (a line a killed run left torn), a
// whole line end.
std::string_view line_end_after(std::string_view before) {
  if (before.empty() || before.ends_with(kLineEnd)) return {};
  if (before.back() == kCr) return kLineEnd.substr(1);
  return kLineEnd;
}

// Writing starts at the first end mark in the last 128 bytes of the file, or
// at its end when there is none there. A device has no end to look for: it
// takes the text as it comes. The two bytes before the 128 are read with
// them, for the line end before where writing starts.
void find_append_start(SequentialFile& file, CallSite site) {
  if (file.facts.kind != FileKind::regular) return;
  FileSystem& files = file_system();
  const HostResult size = files.seek(file.handle, 0, SeekFrom::end);
  if (size.error != 0) raise_host_failure(file.name, FileStep::seek, size.error, site);
  std::int64_t start = 0;
  std::string before;  // the last bytes before `start`, at most a line end's worth
  if (size.value > 0) {
    const std::int64_t look_from = std::max<std::int64_t>(size.value - kLookBack, 0);
    start = std::max<std::int64_t>(look_from - static_cast<std::int64_t>(kLineEnd.size()), 0);
    const HostResult placed = files.seek(file.handle, start, SeekFrom::start);
    if (placed.error != 0) raise_host_failure(file.name, FileStep::seek, placed.error, site);
    for (;;) {
      const HostResult got = files.read(file.handle, file.buffer.get(), file.capacity);
      if (got.error != 0) {
        const std::string name = file.name;
        release_channel(file);
        raise_host_failure(name, FileStep::read, got.error, site);
      }
      if (got.value == 0) break;
      const auto count = static_cast<std::size_t>(got.value);
      // An end mark before the last 128 bytes is not looked for.
      const auto passed = static_cast<std::size_t>(std::clamp<std::int64_t>(look_from - start, 0, got.value));
      const char* mark = static_cast<const char*>(std::memchr(file.buffer.get() + passed, kEndMark, count - passed));
      const std::size_t kept = mark != nullptr ? static_cast<std::size_t>(mark - file.buffer.get()) : count;
      before.append(file.buffer.get(), kept);
      before.erase(0, before.size() - std::min(before.size(), kLineEnd.size()));
      start += static_cast<std::int64_t>(kept);
      if (mark != nullptr) break;
    }
    const HostResult back = files.seek(file.handle, start, SeekFrom::start);
    if (back.error != 0) raise_host_failure(file.name, FileStep::seek, back.error, site);
  }
  file.position = 0;
  file.filled = 0;
  file.write_start = start;
  file.write_offset = start;
  file.whole_end = start;
  file.old_end = size.value;
  file.fresh_line = line_end_after(before);
}

// ---- Reading ----

SequentialFile& input_channel(Channel channel, ErrorNumber append_error, CallSite site) {
  SequentialFile& file = open_channel(channel, site);
  if (file.mode != Mode::input) raise_error(append_error, site);
  return file;
}

// Whether a byte waits at `position`, reading the next piece of the file
// when the buffer is used up.
bool fill(SequentialFile& file, CallSite site) {
  if (!file.more_data) return false;
  if (file.position < file.filled) return true;
  stop_if_signalled();
  HostResult got;
  if (file.ahead) {
    got = file.ahead->collect(file.buffer);
    // None was made after it: reading goes on here, a failed transfer
    // tried again as it would be without reading ahead.
    if (got.error != 0 || got.value == 0) file.ahead.reset();
  } else {
    got = file_system().read(file.handle, file.buffer.get(), file.capacity);
    // A file read on past a first full buffer is likely to be read on to
    // its end: its next transfers are made ahead. One read for its first
    // lines (the start date) starts nothing. Where no thread starts,
    // reading goes on as before.
    ++file.transfers;
    if (got.error == 0 && static_cast<std::size_t>(got.value) == file.capacity && file.transfers >= 2) {
      try {
        file.ahead = std::make_unique<ReadAhead>(file_system(), file.handle, file.capacity, file.capacity + kBufferRoom);
      } catch (const std::system_error&) {
        // Not a failure: the transfers are made here instead.
      }
    }
  }
  if (got.error != 0) raise_host_failure(file.name, FileStep::read, got.error, site);
  if (got.value == 0) {
    file.more_data = false;
    return false;
  }
  file.buffer_start += static_cast<std::int64_t>(file.filled);
  file.filled = static_cast<std::size_t>(got.value);
  file.position = 0;
  // Only a file without a CR can have LF-only line ends: once a CR is found
  // nothing more is looked for, and the first piece of a file with CR line
  // ends is the only one searched.
  if (!file.cr_seen) {
    file.cr_seen = std::memchr(file.buffer.get(), kCr, file.filled) != nullptr;
    if (!file.cr_seen && !file.lf_seen) file.lf_seen = std::memchr(file.buffer.get(), kLf, file.filled) != nullptr;
  }
  return true;
}

// Whether the next byte is data: false at the end of the file or at an end
// mark, which stays next and ends the data for good.
bool next_is_data(SequentialFile& file, CallSite site) {
  if (!fill(file, site)) return false;
  if (file.buffer[file.position] == kEndMark) {
    file.more_data = false;
    return false;
  }
  return true;
}

// Numbers the line read_line last began: counted as lines are delivered,
// so that it is right however the lines before it were passed over.
[[noreturn]] void raise_line_failure(SequentialFile& file, ErrorNumber number, CallSite site) {
  ErrorContext context = name_context(file.name);
  context.line = file.lines_begun;
  raise_error(number, std::move(context), site);
}

void add_to_line(SequentialFile& file, const char* bytes, std::size_t count, CallSite site) {
  if (file.line.size() + count > kLongestLine) raise_line_failure(file, ErrorNumber::kIllegalFunctionCall, site);
  try {
    file.line.append(bytes, count);
  } catch (const std::bad_alloc&) {
    raise_line_failure(file, ErrorNumber::kOutOfStringSpace, site);
  }
}

// ---- Writing ----

// Writes the waiting bytes in one transfer. The buffer is empty from its
// start: bytes the file does not take are lost. The failure, if any.
std::optional<Failure> write_waiting(SequentialFile& file) {
  const std::size_t count = file.position;
  file.position = 0;
  const HostResult taken = file_system().write(file.handle, file.buffer.get(), count);
  const auto took = static_cast<std::size_t>(taken.value);
  // Nearly every transfer is taken whole: its last line end is known. Only a
  // short one looks back for the last line end among the bytes taken.
  std::size_t end = took == count ? file.last_line_end : took;
  while (end > 0 && !file.line_ends.test(end)) --end;
  if (end > 0 && !file.lost) file.whole_end = file.write_offset + static_cast<std::int64_t>(end);
  file.line_ends.reset();
  file.last_line_end = 0;
  file.write_offset += taken.value;
  if (taken.error == 0 && took == count) return std::nullopt;
  file.lost = true;
  file.write_error = taken.error;
  if (taken.error == 0) return Failure{ErrorNumber::kDiskFull};
  return failure_of(FileStep::write, taken.error).value_or(Failure{});
}

// A transfer while lines are written. A failure that stops all further
// writing (disk full) releases the channel before it is raised.
void transfer(SequentialFile& file, CallSite site) {
  if (const std::optional<Failure> failure = write_waiting(file)) {
    const std::string name = file.name;
    const int host_error = file.write_error;
    if (!failure->stopped && failure->number == ErrorNumber::kDiskFull) release_channel(file);
    raise_file_failure(*failure, name, host_error, site);
  }
}

void add_bytes(SequentialFile& file, std::string_view bytes, CallSite site) {
  while (!bytes.empty()) {
    if (file.position == kAppendBufferSize) transfer(file, site);
    const std::size_t count = std::min(bytes.size(), kAppendBufferSize - file.position);
    std::memcpy(file.buffer.get() + file.position, bytes.data(), count);
    file.position += count;
    bytes.remove_prefix(count);
  }
}

// The length of the line at the start of `data` when read_line's first
// step gives it where it stands: no CR, LF, NUL or end mark before its CR,
// and that CR not the last of the `size` bytes (whether an LF follows is
// known). kNotClean otherwise, and for a line too long to be read.
constexpr std::size_t kNotClean = static_cast<std::size_t>(-1);
std::size_t clean_line_length(const char* data, std::size_t size) {
  const std::size_t special = ordinary_prefix(data, size);
  return special + 1 < size && data[special] == kCr && special <= kLongestLine ? special : kNotClean;
}

// A hole shorter than this costs more to pass than to read: what was read
// ahead is dropped for it, and reading ahead starts again.
constexpr std::int64_t kHoleWorthPassing = static_cast<std::int64_t>(kReadAheadDepth * kInputBufferSize);

// A buffer of NULs only may lie in a hole of the file, which reads as NULs
// without being stored: the file system is asked where data follows, and
// the rest of the hole is passed without being read. The next refill reads
// from there. A file whose look finds no hole worth passing (NULs stored as
// data, or small holes) is not asked again.
void pass_hole(SequentialFile& file, CallSite site) {
  file.ahead.reset();
  const std::int64_t next = file.buffer_start + static_cast<std::int64_t>(file.filled);
  const HostResult data = file_system().seek_data(file.handle, next);
  if (data.error != 0) raise_host_failure(file.name, FileStep::read, data.error, site);
  file.look_for_holes = data.value - next >= kHoleWorthPassing;
  file.buffer_start = data.value;
  file.filled = 0;
  file.position = 0;
}

// The next line; the channel stands before data.
std::string_view next_line(SequentialFile& file, CallSite site) {
  ++file.lines_begun;
  // Nearly every line lies whole in the buffer with no CR, LF, NUL or end
  // mark before its CR: it is given where it stands. A CR that is the last byte
  // buffered takes the path below, since whether an LF follows it is known
  // only after the next refill.
  {
    const char* start = file.buffer.get() + file.position;
    const std::size_t run = clean_line_length(start, file.filled - file.position);
    if (run != kNotClean) {
      file.position += run + 1;
      if (file.buffer[file.position] == kLf) ++file.position;
      return std::string_view(start, run);
    }
  }
  file.line.clear();
  // Set right after one or more LFs: a CR there is text, not a line end.
  bool after_line_feed = false;
  while (fill(file, site)) {
    const char* waiting = file.buffer.get() + file.position;
    const std::size_t run = ordinary_prefix(waiting, file.filled - file.position);
    if (run > 0) {
      add_to_line(file, waiting, run, site);
      file.position += run;
      after_line_feed = false;
      continue;
    }
    const char byte = *waiting;
    if (byte == kEndMark) {
      file.more_data = false;
      break;
    }
    if (byte == kNul) {
      // A run of NULs is dropped as a single one is.
      const std::size_t nuls = nul_prefix(waiting, file.filled - file.position);
      file.position += nuls;
      after_line_feed = false;
      if (nuls == file.capacity && file.look_for_holes) pass_hole(file, site);
      continue;
    }
    ++file.position;
    if (byte == kLf) {
      add_to_line(file, &byte, 1, site);
      after_line_feed = true;
    } else if (after_line_feed) {
      add_to_line(file, &byte, 1, site);
      after_line_feed = false;
    } else {
      // The CR ends the line; an LF right after it belongs to that line end.
      if (next_is_data(file, site) && file.buffer[file.position] == kLf) ++file.position;
      break;
    }
  }
  return file.line;
}

}  // namespace

void use_file_system(FileSystem* files) { channel_table.file_system = files; }

void refuse_standard_output(std::string_view name, CallSite site) {
  FileSystem& files = file_system();
  FileFacts written;
  if (files.describe(kStandardOutput, written) != 0 || written.kind != FileKind::regular) return;
  const FileName file_name = with_memory_for_channel([&] { return resolve_name(name, files, site); }, name, site);
  if (file_name.device) return;
  FileFacts named;
  int found = files.describe_path(file_name.path, named);
  if (found == ENOENT) {
    std::string other;
    const bool in_other_case =
        with_memory_for_channel([&] { return find_in_other_letter_case(file_name, files, other); }, name, site) == 0 &&
        !other.empty();
    if (in_other_case) found = files.describe_path(other, named);
  }
  if (found != 0 || !same_file(named, written)) return;
  ErrorContext context = name_context(name);
  context.standard_output = true;
  raise_error(ErrorNumber::kFileAlreadyOpen, std::move(context), site);
}

void open_input(std::string_view name, Channel channel, CallSite site) {
  stop_if_signalled();
  const FileName file_name = with_memory_for_channel([&] { return resolve_name(name, file_system(), site); }, name, site);
  check_free_channel(channel, site);
  if (file_name.device) raise_error(ErrorNumber::kDeviceUnavailable, name_context(name), site);
  auto file = with_memory_for_channel(
      [&] { return new_channel(channel, Mode::input, kInputBufferSize, file_name); }, name, site);
  std::string path;
  const HostResult opened = with_memory_for_channel(
      [&] { return open_existing(file_name, file_system(), &FileSystem::open_for_reading, path, site); }, name, site);
  if (opened.error != 0) raise_open_failure(FileStep::open_input, opened.error, path, file_name, site);
  file->handle = static_cast<FileHandle>(opened.value);
  admit(*file, path, site);
  install(std::move(file));
}

void open_append(std::string_view name, Channel channel, CallSite site) {
  stop_if_signalled();
  const FileName file_name = with_memory_for_channel([&] { return resolve_name(name, file_system(), site); }, name, site);
  check_free_channel(channel, site);
  if (file_name.device) raise_error(ErrorNumber::kDeviceUnavailable, name_context(name), site);
  for (const auto& open_file : channel_table.files) {
    if (open_file && open_file->full_name == file_name.full_name) {
      raise_error(ErrorNumber::kFileAlreadyOpen, name_context(name), site);
    }
  }
  auto file = with_memory_for_channel(
      [&] { return new_channel(channel, Mode::append, kAppendBufferSize, file_name); }, name, site);

  FileSystem& files = file_system();
  FileStep step = FileStep::open_append;
  std::string path;
  HostResult opened = with_memory_for_channel(
      [&] { return open_existing(file_name, files, &FileSystem::open_for_update, path, site); }, name, site);
  if (opened.error == ENOENT) {
    // A missing file is made with the name exactly as given.
    step = FileStep::create;
    path = file_name.path;
    opened = files.create_for_update(path);
  }
  if (opened.error != 0) raise_open_failure(step, opened.error, path, file_name, site);
  file->handle = static_cast<FileHandle>(opened.value);
  admit(*file, path, site);

  // Two runs at once must not mix their lines in one file. A device keeps
  // no lines to mix, and its lock would be one for every program that uses
  // it: two runs whose history is /dev/null would refuse each other.
  const bool keeps_text = file->facts.kind != FileKind::character_device;
  if (const int locked = keeps_text ? files.lock(file->handle) : 0; locked != 0) {
    if (const std::optional<ErrorNumber> number = file_error_number(FileStep::lock, locked)) {
      files.close(file->handle);
      raise_error(*number, name_context(name, locked), site);
    }
  }
  SequentialFile& installed = *file;
  install(std::move(file));
  find_append_start(installed, site);
}

std::string_view read_line(Channel channel, CallSite site) {
  SequentialFile& file = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  if (!next_is_data(file, site)) raise_error(ErrorNumber::kInputPastEndOfFile, site);
  return next_line(file, site);
}

std::string_view buffered_input(Channel channel, CallSite site) {
  const SequentialFile& file = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  if (!file.more_data) return {};
  return std::string_view(file.buffer.get() + file.position, file.filled - file.position);
}

void take_buffered(Channel channel, std::size_t count, std::uint64_t lines, CallSite site) {
  SequentialFile& file = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  assert(count <= file.filled - file.position);
  assert(lines <= count);
  file.position += std::min(count, file.filled - file.position);
  file.lines_begun += lines;
}

bool at_end(Channel channel, CallSite site) {
  SequentialFile& file = input_channel(channel, ErrorNumber::kBadFileMode, site);
  return !next_is_data(file, site);
}

void write_line(Channel channel, std::string_view text, CallSite site) {
  SequentialFile& file = open_channel(channel, site);
  if (file.mode != Mode::append) raise_error(ErrorNumber::kBadFileMode, site);
  stop_if_signalled();
  if (!file.fresh_line.empty()) {
    add_bytes(file, std::exchange(file.fresh_line, {}), site);
    file.line_ends.set(file.position);
    file.last_line_end = file.position;
  }
  add_bytes(file, text, site);
  add_bytes(file, kLineEnd, site);
  file.line_ends.set(file.position);
  file.last_line_end = file.position;
}

void close_channel(Channel channel, CallSite site) {
  SequentialFile* found = find_channel(channel);
  if (found == nullptr) return;
  SequentialFile& file = *found;
  FileSystem& files = file_system();
  // Whatever fails, the steps that leave the file sound are still taken, and
  // the channel is released before the first failure is raised: the end of
  // the run closes whatever is open, and must not meet this channel again.
  std::optional<Failure> first;
  int host_error = 0;
  // The first failure is the one raised.
  const auto note = [&](std::optional<Failure> failed, int error) {
    if (first || !failed) return;
    first = failed;
    host_error = error;
  };
  if (file.mode == Mode::append) {
    if (file.position > 0) note(write_waiting(file), file.write_error);
    const int cut = cut_after_new_text(file);
    note(failure_of(FileStep::truncate, cut), cut);
    if (!first && file.facts.kind == FileKind::regular) {
      const int placed = files.seek(file.handle, 0, SeekFrom::end).error;
      note(failure_of(FileStep::seek, placed), placed);
    }
  }
  file.ahead.reset();
  note_line_ends_seen(file);
  const int closed = files.close(file.handle);
  const std::string name = first || closed != 0 ? file.name : std::string();
  channel_table.files[static_cast<std::size_t>(channel)].reset();
  note(failure_of(FileStep::close, closed), closed);
  if (first) raise_file_failure(*first, name, host_error, site);
}

std::string_view channel_name(Channel channel) {
  const SequentialFile* file = find_channel(channel);
  return file != nullptr ? std::string_view(file->name) : std::string_view{};
}

void close_all_channels(CallSite site) {
  for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    close_channel(channel, site);
  }
  // The run's files are done with; a later run may meet the same files anew.
  channel_table.opened.clear();
}

std::vector<std::string> files_with_lf_only() {
  std::vector<std::string> names;
  for (const LineEndsSeen& seen : channel_table.line_ends) {
    if (seen.lf && !seen.cr) names.push_back(seen.name);
  }
  return names;
}

}  // namespace tullog
