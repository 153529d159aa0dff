#include "text_services/channels/append_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "text_services/scan/line_scan.h"

namespace tullog::detail {

namespace {

// How far before the end of a file appending looks for an end mark.
constexpr std::int64_t kLookBack = 128;

constexpr std::string_view kLineEnd = "\r\n";

// What a failed host call in `step` ends the appending with, or none.
FileResult failure_in(FileStep step, int host_error, bool gives_up = false) {
  if (host_error == 0) return std::nullopt;
  FileFailure failure = failed_call(step, host_error);
  failure.gives_up = gives_up;
  return failure;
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

// Writes the waiting bytes in one transfer. The buffer is empty from its
// start: bytes the file does not take are lost. The failure, if any.
FileResult write_waiting(AppendFile& append) {
  const std::size_t count = append.waiting;
  append.waiting = 0;
  const HostResult<std::size_t> taken = append.file.files->write(append.file.handle, append.buffer.get(), count);
  const std::size_t took = taken.value;
  // Nearly every transfer is taken whole: its last line end is known. Only a
  // short one looks back for the last line end among the bytes taken.
  std::size_t end = took == count ? append.last_line_end : took;
  while (end > 0 && !append.line_ends.test(end)) --end;
  if (end > 0 && !append.lost) append.whole_end = append.write_offset + static_cast<std::int64_t>(end);
  append.line_ends.reset();
  append.last_line_end = 0;
  append.write_offset += static_cast<std::int64_t>(took);
  if (taken.error == 0 && took == count) return std::nullopt;
  append.lost = true;
  if (taken.error == 0) return FileFailure{.number = ErrorNumber::kDiskFull};
  return failed_call(FileStep::write, taken.error);
}

// A transfer while lines are written. A failure that stops all further
// writing (disk full) gives the file up.
FileResult transfer(AppendFile& append) {
  FileResult failure = write_waiting(append);
  if (failure) failure->gives_up = !failure->stopped && failure->number == ErrorNumber::kDiskFull;
  return failure;
}

FileResult add_bytes(AppendFile& append, std::string_view bytes) {
  while (!bytes.empty()) {
    if (append.waiting == kAppendBufferSize) {
      if (FileResult failure = transfer(append)) return failure;
    }
    const std::size_t count = std::min(bytes.size(), kAppendBufferSize - append.waiting);
    std::memcpy(append.buffer.get() + append.waiting, bytes.data(), count);
    append.waiting += count;
    bytes.remove_prefix(count);
  }
  return std::nullopt;
}

void mark_line_end(AppendFile& append) {
  append.line_ends.set(append.waiting);
  append.last_line_end = append.waiting;
}

}  // namespace

AppendFile new_append_file(OpenFile file) {
  AppendFile append;
  append.file = std::move(file);
  append.buffer.reset(new char[kAppendBufferSize]());
  return append;
}

bool append_accepts(const FileFacts& facts) {
  return facts.kind == FileKind::regular || (facts.kind == FileKind::character_device && facts.null_device);
}

// The two bytes before the 128 are read with them, for the line end before
// where writing starts.
FileResult find_append_start(AppendFile& append) {
  if (append.file.facts.kind != FileKind::regular) return std::nullopt;
  FileSystem& files = *append.file.files;
  const FileHandle handle = append.file.handle;
  const HostResult<std::int64_t> size = files.seek(handle, 0, SeekFrom::end);
  if (size.error != 0) return failure_in(FileStep::seek, size.error);
  std::int64_t start = 0;
  std::string before;  // the last bytes before `start`, at most a line end's worth
  if (size.value > 0) {
    const std::int64_t look_from = std::max<std::int64_t>(size.value - kLookBack, 0);
    start = std::max<std::int64_t>(look_from - static_cast<std::int64_t>(kLineEnd.size()), 0);
    const HostResult<std::int64_t> placed = files.seek(handle, start, SeekFrom::start);
    if (placed.error != 0) return failure_in(FileStep::seek, placed.error);
    char* const buffer = append.buffer.get();
    for (;;) {
      const HostResult<std::size_t> got = files.read(handle, buffer, kAppendBufferSize);
      if (got.error != 0) return failure_in(FileStep::read, got.error, true);
      if (got.value == 0) break;
      const std::size_t count = got.value;
      // An end mark before the last 128 bytes is not looked for.
      const auto passed = static_cast<std::size_t>(std::clamp<std::int64_t>(look_from - start, 0, static_cast<std::int64_t>(count)));
      const char* mark = static_cast<const char*>(std::memchr(buffer + passed, kEndMark, count - passed));
      const std::size_t kept = mark != nullptr ? static_cast<std::size_t>(mark - buffer) : count;
      before.append(buffer, kept);
      before.erase(0, before.size() - std::min(before.size(), kLineEnd.size()));
      start += static_cast<std::int64_t>(kept);
      if (mark != nullptr) break;
    }
    const HostResult<std::int64_t> back = files.seek(handle, start, SeekFrom::start);
    if (back.error != 0) return failure_in(FileStep::seek, back.error);
  }
  append.waiting = 0;
  append.write_start = start;
  append.write_offset = start;
  append.whole_end = start;
  append.old_end = size.value;
  append.fresh_line = line_end_after(before);
  return std::nullopt;
}

FileResult add_line(AppendFile& append, std::string_view text) {
  // Nearly every line fits in the room left: no transfer can come of it.
  if (append.fresh_line.empty() && text.size() + kLineEnd.size() <= kAppendBufferSize - append.waiting) {
    char* const end = append.buffer.get() + append.waiting;
    std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(text.begin(), text.end(), end));
    append.waiting += text.size() + kLineEnd.size();
    mark_line_end(append);
    return std::nullopt;
  }
  if (!append.fresh_line.empty()) {
    if (FileResult failure = add_bytes(append, std::exchange(append.fresh_line, {}))) return failure;
    mark_line_end(append);
  }
  if (FileResult failure = add_bytes(append, text)) return failure;
  if (FileResult failure = add_bytes(append, kLineEnd)) return failure;
  mark_line_end(append);
  return std::nullopt;
}

// Whatever stands after the last whole line this run wrote is cut off: old
// bytes after the end mark that writing started at, or the part of a line
// that a failed transfer left. Should the cut fail, an end mark there hides
// what follows from every reader; it stands within a line's length of the
// end, in the last 128 bytes for every line the history holds, where the
// next append finds it. A file this run put nothing into stays as it was.
FileResult cut_after_new_text(AppendFile& append) {
  if (append.file.facts.kind != FileKind::regular || append.write_offset == append.write_start) return std::nullopt;
  if (std::max(append.old_end, append.write_offset) == append.whole_end) return std::nullopt;
  FileSystem& files = *append.file.files;
  const int cut = files.truncate(append.file.handle, append.whole_end).error;
  if (cut == 0) return std::nullopt;
  if (files.seek(append.file.handle, append.whole_end, SeekFrom::start).error == 0) {
    files.write(append.file.handle, &kEndMark, 1);
  }
  return failure_of(FileStep::truncate, cut);
}

// Whatever fails, the steps that leave the file sound are still taken; the
// first failure is the one given.
FileResult end_appending(AppendFile& append) {
  FileResult first;
  const auto note = [&first](FileResult failed) {
    if (!first) first = failed;
  };
  if (append.waiting > 0) {
    // The last transfer's failure is told by its number alone: a file too
    // large for the host is a full disk here, whatever the host calls it.
    FileResult last = write_waiting(append);
    if (last) last->host_error = 0;
    note(last);
  }
  note(cut_after_new_text(append));
  if (!first && append.file.facts.kind == FileKind::regular) {
    note(failure_of(FileStep::seek, append.file.files->seek(append.file.handle, 0, SeekFrom::end).error));
  }
  return first;
}

}  // namespace tullog::detail
