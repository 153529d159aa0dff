#include "text_services/channels/sequential_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/file_system.h"
#include "host/process.h"
#include "host/signals.h"
#include "text_services/channels/append_file.h"
#include "text_services/channels/file_failure.h"
#include "text_services/channels/file_name.h"
#include "text_services/channels/input_file.h"

namespace tullog {

namespace {

using detail::AppendFile;
using detail::InputFile;
using detail::OpenFile;

constexpr Channel kFirstChannel = 1;
constexpr Channel kLastChannel = 255;

// A file read whole goes in pieces that stay in the processor's cache from
// the kernel's copy to the reader's pass: 64 KiB read a large history a
// fifth faster than 128 KiB (bench/history).
constexpr std::size_t kWholeReadPiece = 64 * 1024;

// What a channel holds: a file it reads or a file it appends to.
using ChannelFile = std::variant<InputFile, AppendFile>;

OpenFile& opened(ChannelFile& channel_file) {
  return std::visit([](auto& file) -> OpenFile& { return file.file; }, channel_file);
}
const OpenFile& opened(const ChannelFile& channel_file) {
  return std::visit([](const auto& file) -> const OpenFile& { return file.file; }, channel_file);
}

// A file the run has opened: the name it was opened under and the path that
// reached it.
struct OpenedFile {
  std::string full_name;
  DirectoryHandle from = kCurrentDirectory;
  std::string path;
  FileFacts facts;
  std::string name;  // as the program gave it
};

// The line ends met in the data of the files read under one name.
struct LineEndsSeen {
  std::string name;
  bool lf = false;
  bool cr = false;
};

struct ChannelTable {
  std::array<std::unique_ptr<ChannelFile>, kLastChannel + 1> files;
  std::vector<OpenedFile> opened;  // every file opened since the last close_all_channels
  std::vector<LineEndsSeen> line_ends;  // by name, over every input closed this run
  LockWait lock_wait;                   // how this run's append opens wait
  FileSystem* file_system = nullptr;
  RunDirectory directory;
  FileSystem* directory_files = nullptr;  // the file system that holds the directory
  std::unique_ptr<char[]> spare_input_buffer;  // what the last input closed left, for the next
};

// The channels, and what they keep of the run under way (the files it
// opened, the line ends their data held, the lock wait, a spare buffer) until
// end_channel_run; the file system and the directory held stay until the
// calls that set them are made again.
ChannelTable channel_table;

// How often a lock held by another program is asked for again.
constexpr std::chrono::milliseconds kLockRetry{50};

FileSystem& file_system() {
  return channel_table.file_system != nullptr ? *channel_table.file_system : host_file_system();
}

bool in_range(Channel channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

std::unique_ptr<ChannelFile>& slot(Channel channel) {
  assert(in_range(channel));
  return channel_table.files[static_cast<std::size_t>(channel)];
}

ChannelFile* find_channel(Channel channel) { return in_range(channel) ? slot(channel).get() : nullptr; }

ChannelFile& open_channel(Channel channel, CallSite site) {
  ChannelFile* file = find_channel(channel);
  if (file == nullptr) raise_error(ErrorNumber::kBadFileNameOrNumber, site);
  return *file;
}

// The channel's input file; `append_error` when it appends.
InputFile& input_channel(Channel channel, ErrorNumber append_error, CallSite site) {
  InputFile* input = std::get_if<InputFile>(&open_channel(channel, site));
  if (input == nullptr) raise_error(append_error, site);
  return *input;
}

// What an input's data held, noted under its name when it is closed.
void note_line_ends_seen(const InputFile& input) {
  auto seen = std::find_if(channel_table.line_ends.begin(), channel_table.line_ends.end(),
                           [&input](const LineEndsSeen& entry) { return entry.name == input.file.name; });
  if (seen == channel_table.line_ends.end()) {
    channel_table.line_ends.push_back(LineEndsSeen{input.file.name});
    seen = channel_table.line_ends.end() - 1;
  }
  seen->lf = seen->lf || input.lf_seen;
  seen->cr = seen->cr || input.cr_seen;
}

// Closes an append file given up without looking at the result and frees
// the number, so that the end of the run does not meet the channel again.
// Old bytes after new text are cut off first.
void release_channel(Channel channel, AppendFile& append) {
  cut_after_new_text(append);
  append.file.files->close(append.file.handle);
  slot(channel).reset();
}

// Raises an append file's failure, releasing its channel first when the
// file is given up.
[[noreturn]] void raise_append_failure(Channel channel, AppendFile& append, const FileFailure& failure,
                                       CallSite site) {
  const std::string name = append.file.name;
  append.file.failed = append.file.failed || !failure.stopped;
  if (failure.gives_up) release_channel(channel, append);
  raise_file_failure(failure, name, site);
}

// ---- Opening ----

void check_free_channel(Channel channel, CallSite site) {
  if (!in_range(channel)) raise_error(ErrorNumber::kBadFileNameOrNumber, site);
  if (find_channel(channel) != nullptr) raise_error(ErrorNumber::kFileAlreadyOpen, site);
}

OpenFile file_named(const FileName& name) {
  OpenFile file;
  file.files = &file_system();
  file.name = name.given;
  file.full_name = name.full_name;
  return file;
}

// Whether the file that `facts` names is open on a channel or, closed since,
// still reached by the path it was opened under (a file removed since may
// have left its number to a new one).
bool same_file(const FileFacts& one, const FileFacts& other) {
  return one.device == other.device && one.inode == other.inode;
}

bool still_the_same(const OpenedFile& earlier, const FileFacts& facts) {
  for (const auto& open_file : channel_table.files) {
    if (open_file && opened(*open_file).full_name == earlier.full_name) return true;
  }
  const HostResult<FileFacts> now = file_system().describe_path(earlier.from, earlier.path);
  return now.error == 0 && same_file(now.value, facts);
}

// Takes the newly opened file on, or closes it and raises: a file not of a
// kind the channel `accepts` (75), or one this run has opened under another
// name, through a link, which would read its own output or write into its
// inputs (55). Nothing has been read or written yet. `opened_as`, when
// given, is what the open found the file to be.
void admit(OpenFile& file, bool (*accepts)(const FileFacts&), DirectoryHandle from, const std::string& path,
           CallSite site, const HostResult<FileFacts>* opened_as = nullptr) {
  FileSystem& files = file_system();
  const HostResult<FileFacts> described = opened_as != nullptr ? *opened_as : files.describe(file.handle);
  file.facts = described.value;
  FileResult failure = failure_of(FileStep::describe, described.error);
  if (!failure && !accepts(file.facts)) failure = FileFailure{};
  std::string same_as;
  for (const OpenedFile& earlier : channel_table.opened) {
    if (failure) break;
    if (earlier.full_name != file.full_name && same_file(earlier.facts, file.facts) &&
        still_the_same(earlier, file.facts)) {
      failure = FileFailure{.number = ErrorNumber::kFileAlreadyOpen};
      same_as = earlier.name;
    }
  }
  const auto known = std::find_if(channel_table.opened.begin(), channel_table.opened.end(),
                                  [&](const OpenedFile& earlier) { return earlier.full_name == file.full_name; });
  if (!failure && known != channel_table.opened.end()) {
    known->from = from;
    known->path = path;
    known->facts = file.facts;
  } else if (!failure) {
    try {
      channel_table.opened.push_back(OpenedFile{file.full_name, from, path, file.facts, file.name});
    } catch (const std::bad_alloc&) {
      failure = FileFailure{.number = ErrorNumber::kOutOfMemory};
    }
  }
  if (failure) {
    files.close(file.handle);
    if (!same_as.empty()) {
      ErrorContext context = name_context(file.name);
      context.same_as = std::move(same_as);
      raise_error(failure->number, std::move(context), site);
    }
    // A file refused here names no host error.
    failure->host_error = 0;
    raise_file_failure(*failure, file.name, site);
  }
}

// Raises the error of an open that failed. A socket refuses to be opened
// as a device with no driver does; it is a file of the wrong kind.
[[noreturn]] void raise_open_failure(FileStep step, int host_error, const std::string& path,
                                     const FileName& name, CallSite site) {
  if (const HostResult<FileFacts> found =
          host_error == ENXIO ? file_system().describe_path(name.from, path) : HostResult<FileFacts>{};
      host_error == ENXIO && found.error == 0 && found.value.kind == FileKind::socket) {
    raise_error(ErrorNumber::kPathFileAccessError, name_context(name.given, host_error), site);
  }
  refuse_removed_directory(name, file_system(), host_error, site);
  const FileFailure failure = failed_call(step, host_error);
  if (failure.stopped) stop_if_signalled();
  ErrorContext context = name_context(name.given, host_error);
  // Where a file that is not there was looked for, or one that may not be
  // written lies: the directory of the name as resolved.
  const bool writing = step == FileStep::open_append || step == FileStep::create;
  if (failure.number == ErrorNumber::kFileNotFound ||
      (writing && (host_error == EACCES || host_error == EPERM || host_error == EROFS))) {
    context.directory = name_directory(name);
  }
  raise_error(failure.number, std::move(context), site);
}

bool held_by_another(int host_error) { return host_error == EWOULDBLOCK || host_error == EAGAIN; }

// Takes the lock on an open file, waiting for another program to give it up
// as lock_wait says; the last try's result. The file is closed before a
// terminating signal ends the wait.
HostResult<> take_lock(FileSystem& files, FileHandle handle, std::string_view name) {
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::now();
  const LockWait wait = channel_table.lock_wait;
  bool told = false;
  for (;;) {
    const HostResult<> tried = files.lock(handle);
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (!held_by_another(tried.error) || waited >= wait.limit) return tried;
    if (!told && waited >= wait.notice_after) {
      told = true;
      if (wait.notice != nullptr) wait.notice(name);
    }
    const milliseconds pause = std::min(kLockRetry, wait.limit - waited);
    if (pause_unless_signalled(static_cast<int>(pause.count())).error != 0) {
      files.close(handle);
      stop_if_signalled();
    }
  }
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

// `name` resolved from the run's directory.
FileName resolved(std::string_view name, CallSite site) {
  return with_memory_for_channel(
      [&] { return resolve_name(name, file_system(), channel_table.directory, site); }, name, site);
}

// The file `name` names, to be opened on `channel`: raises first for a
// terminating signal, then as resolving the name does, for a channel not
// free and for a device name.
FileName name_for_channel(std::string_view name, Channel channel, CallSite site) {
  stop_if_signalled();
  const FileName file_name = resolved(name, site);
  check_free_channel(channel, site);
  if (file_name.device) raise_error(ErrorNumber::kDeviceUnavailable, name_context(name), site);
  return file_name;
}

// Opens the existing file `file_name` names for reading, as `file`, which
// it admits as an input; raises when it cannot.
void open_for_input(OpenFile& file, const FileName& file_name, std::string_view name, CallSite site) {
  std::string path;
  const HostResult<DescribedFile> opened_file = with_memory_for_channel(
      [&] { return open_existing(file_name, file_system(), &FileSystem::open_described_for_reading, path, site); },
      name, site);
  if (opened_file.error != 0) raise_open_failure(FileStep::open_input, opened_file.error, path, file_name, site);
  file.handle = opened_file.value.handle;
  admit(file, detail::input_accepts, file_name.from, path, site, &opened_file.value.facts);
}

}  // namespace

void use_file_system(FileSystem* files) {
  assert(std::none_of(channel_table.files.begin(), channel_table.files.end(),
                      [](const std::unique_ptr<ChannelFile>& file) { return file != nullptr; }));
  channel_table.file_system = files;
}

int hold_run_directory() {
  release_run_directory();
  FileSystem& files = file_system();
  // Opened first: the current directory is then the directory held, and its
  // path is the path that directory has.
  const HostResult<DirectoryHandle> held = files.open_directory(".");
  if (held.error != 0) return held.error;
  HostResult<std::string> path = files.current_directory();
  if (path.error != 0) {
    files.close(held.value);
    return path.error;
  }
  channel_table.directory = RunDirectory{held.value, std::move(path.value)};
  channel_table.directory_files = &files;
  return 0;
}

void release_run_directory() {
  if (channel_table.directory.handle == kCurrentDirectory) return;
  channel_table.directory_files->close(channel_table.directory.handle);
  channel_table.directory = RunDirectory{};
  channel_table.directory_files = nullptr;
}

const RunDirectory& run_directory() { return channel_table.directory; }

namespace {

// Raises 55 when `written`, standard output's facts, are those of the
// regular file that `name` finds.
void refuse_file_written(std::string_view name, const FileFacts& written, CallSite site) {
  FileSystem& files = file_system();
  const FileName file_name = resolved(name, site);
  if (file_name.device) return;
  HostResult<FileFacts> named = files.describe_path(file_name.from, file_name.local);
  if (named.error == ENOENT) {
    const HostResult<std::string> other =
        with_memory_for_channel([&] { return find_in_other_letter_case(file_name, files); }, name, site);
    if (other.error == 0 && !other.value.empty()) named = files.describe_path(file_name.from, other.value);
  }
  if (named.error != 0 || !same_file(named.value, written)) return;
  ErrorContext context = name_context(name);
  context.standard_output = true;
  raise_error(ErrorNumber::kFileAlreadyOpen, std::move(context), site);
}

}  // namespace

void refuse_standard_output(std::initializer_list<std::string_view> names, CallSite site) {
  const HostResult<FileFacts> written = file_system().describe(kStandardOutput);
  if (written.error != 0 || written.value.kind != FileKind::regular) return;
  for (const std::string_view name : names) refuse_file_written(name, written.value, site);
}

void refuse_standard_output(std::string_view name, CallSite site) { refuse_standard_output({name}, site); }

void set_lock_wait(const LockWait& wait) { channel_table.lock_wait = wait; }

void open_input(std::string_view name, Channel channel, CallSite site) {
  const FileName file_name = name_for_channel(name, channel, site);
  auto file = with_memory_for_channel(
      [&] {
        return std::make_unique<ChannelFile>(new_input_file(file_named(file_name), std::move(channel_table.spare_input_buffer)));
      },
      name, site);
  open_for_input(opened(*file), file_name, name, site);
  slot(channel) = std::move(file);
}

void read_whole_file(std::string_view name, const std::function<bool(std::string_view bytes)>& take,
                     CallSite site) {
  stop_if_signalled();
  const FileName file_name = resolved(name, site);
  if (file_name.device) raise_error(ErrorNumber::kDeviceUnavailable, name_context(name), site);
  OpenFile file = with_memory_for_channel([&] { return file_named(file_name); }, name, site);
  open_for_input(file, file_name, name, site);
  FileSystem& files = *file.files;
  const std::unique_ptr<char[]> piece(new (std::nothrow) char[kWholeReadPiece]);
  if (!piece) {
    files.close(file.handle);
    raise_error(ErrorNumber::kOutOfMemory, name_context(name), site);
  }
  for (;;) {
    if (recorded_signal() != 0) files.close(file.handle);
    stop_if_signalled();
    const HostResult<std::size_t> got = files.read(file.handle, piece.get(), kWholeReadPiece);
    if (got.error != 0) {
      files.close(file.handle);
      raise_host_failure(file.name, FileStep::read, got.error, site);
    }
    if (got.value == 0 || !take(std::string_view(piece.get(), got.value))) break;
  }
  const int closed = files.close(file.handle).error;
  if (const FileResult failure = failure_of(FileStep::close, closed)) raise_file_failure(*failure, file.name, site);
}

void open_append(std::string_view name, Channel channel, CallSite site) {
  const FileName file_name = name_for_channel(name, channel, site);
  for (const auto& open_file : channel_table.files) {
    if (open_file && opened(*open_file).full_name == file_name.full_name) {
      raise_error(ErrorNumber::kFileAlreadyOpen, name_context(name), site);
    }
  }
  auto file = with_memory_for_channel(
      [&] { return std::make_unique<ChannelFile>(new_append_file(file_named(file_name))); }, name, site);
  AppendFile& append = std::get<AppendFile>(*file);

  FileSystem& files = file_system();
  FileStep step = FileStep::open_append;
  std::string path;
  HostResult<FileHandle> opened_file = with_memory_for_channel(
      [&] { return open_existing(file_name, files, &FileSystem::open_for_update, path, site); }, name, site);
  if (opened_file.error == ENOENT) {
    // A missing file is made with the name exactly as given.
    step = FileStep::create;
    path = file_name.local;
    opened_file = files.create_for_update(file_name.from, path);
  }
  if (opened_file.error != 0) raise_open_failure(step, opened_file.error, path, file_name, site);
  append.file.handle = opened_file.value;
  admit(append.file, detail::append_accepts, file_name.from, path, site);

  // Two runs at once must not mix their lines in one file. A device keeps
  // no lines to mix, and its lock would be one for every program that uses
  // it: two runs whose history is /dev/null would refuse each other.
  const bool keeps_text = append.file.facts.kind != FileKind::character_device;
  const HostResult<> locked = keeps_text ? take_lock(files, append.file.handle, name) : HostResult<>{};
  if (const FileResult failure = step_failure(FileStep::lock, locked.error)) {
    files.close(append.file.handle);
    raise_file_failure(*failure, name, site);
  }
  slot(channel) = std::move(file);
  if (const FileResult failure = find_append_start(append)) {
    raise_append_failure(channel, append, *failure, site);
  }
}

std::string_view read_line(Channel channel, CallSite site) {
  InputFile& input = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  if (!has_data(input, site)) raise_error(ErrorNumber::kInputPastEndOfFile, site);
  return next_line(input, site);
}

LineRead read_line_or_failure(Channel channel, CallSite site) {
  ChannelFile* found = find_channel(channel);
  if (found == nullptr) return {.failure = FatalError{ErrorNumber::kBadFileNameOrNumber, site}};
  InputFile* input = std::get_if<InputFile>(found);
  if (input == nullptr) return {.failure = FatalError{ErrorNumber::kBadFileMode, site}};
  bool data = false;
  if (const FileResult failure = has_data_or_failure(*input, data)) {
    return {.failure = file_failure_error(*failure, input->file.name, site)};
  }
  if (!data) return {.end = true};
  std::string_view line;
  if (const FileResult failure = next_line_or_failure(*input, line)) {
    return {.failure = file_failure_error(*failure, input->file.name, site)};
  }
  return {.line = line};
}

std::optional<InputAtOffsets> unread_regular_input(Channel channel, CallSite site) {
  InputFile& input = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  stop_if_signalled();
  if (input.file.facts.kind != FileKind::regular || input.buffer_start != 0 || input.filled != 0 ||
      input.transfers != 0 || input.ahead || !input.more_data) {
    return std::nullopt;
  }
  return InputAtOffsets{input.file.files, input.file.handle, input.file.facts.size};
}

void note_read_at_offsets(Channel channel, bool cr_seen, CallSite site) {
  InputFile& input = input_channel(channel, ErrorNumber::kInputPastEndOfFile, site);
  input.cr_seen = input.cr_seen || cr_seen;
  const HostResult<std::int64_t> back = input.file.files->seek(input.file.handle, 0, SeekFrom::start);
  if (back.error != 0) raise_host_failure(input.file.name, FileStep::seek, back.error, site);
}

InputView input_view(Channel channel, CallSite site) {
  return InputView{&input_channel(channel, ErrorNumber::kInputPastEndOfFile, site)};
}

bool at_end(Channel channel, CallSite site) {
  return !has_data(input_channel(channel, ErrorNumber::kBadFileMode, site), site);
}

void write_line(Channel channel, std::string_view text, CallSite site) {
  AppendFile* append = std::get_if<AppendFile>(&open_channel(channel, site));
  if (append == nullptr) raise_error(ErrorNumber::kBadFileMode, site);
  stop_if_signalled();
  if (const FileResult failure = add_line(*append, text)) {
    raise_append_failure(channel, *append, *failure, site);
  }
}

void close_channel(Channel channel, CallSite site) {
  ChannelFile* found = find_channel(channel);
  if (found == nullptr) return;
  // Whatever fails, the steps that leave the file sound are still taken, and
  // the channel is released before the first failure is raised: the end of
  // the run closes whatever is open, and must not meet this channel again.
  struct Ending {
    FileResult operator()(AppendFile& append) const { return end_appending(append); }
    FileResult operator()(InputFile& input) const {
      stop_reading_ahead(input);
      note_line_ends_seen(input);
      channel_table.spare_input_buffer = spare_buffer(input);
      return std::nullopt;
    }
  };
  FileResult first = std::visit(Ending{}, *found);
  const OpenFile& file = opened(*found);
  const int closed = file.files->close(file.handle).error;
  const std::string name = first || closed != 0 ? file.name : std::string();
  const bool failed_before = file.failed;
  slot(channel).reset();
  if (!first) first = failure_of(FileStep::close, closed);
  if (first && !(failed_before && !first->stopped)) raise_file_failure(*first, name, site);
}

std::string_view channel_name(Channel channel) {
  const ChannelFile* file = find_channel(channel);
  return file != nullptr ? std::string_view(opened(*file).name) : std::string_view{};
}

void close_all_channels(CallSite site) {
  for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    close_channel(channel, site);
  }
  // The run's files are done with; a later run may meet the same files anew.
  channel_table.opened.clear();
}

void end_channel_run() {
  assert(std::none_of(channel_table.files.begin(), channel_table.files.end(),
                      [](const std::unique_ptr<ChannelFile>& file) { return file != nullptr; }));
  channel_table.opened.clear();
  channel_table.line_ends.clear();
  channel_table.lock_wait = LockWait{};
  channel_table.spare_input_buffer.reset();
}

std::vector<std::string> files_with_lf_only() {
  std::vector<std::string> names;
  for (const LineEndsSeen& seen : channel_table.line_ends) {
    if (seen.lf && !seen.cr) names.push_back(seen.name);
  }
  return names;
}

}  // namespace tullog
