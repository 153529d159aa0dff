// The room of the channels: this interface, and the parts behind it (the
// input and append files, reading ahead, file names, the host calls'
// failures), with standard output's writes (output_stream.h).
//
// Plain text files on numbered channels: read line by line from the start,
// or extended line by line at the end. Every failure is raised as a numbered
// fatal error reported at `site`. An operation that opens, reads or writes a
// file first throws SignalStop when a terminating signal has arrived; the
// closes do not, so that the end of the run still writes what waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "text_services/failures/fatal_error.h"
#include "text_services/channels/input_view.h"

namespace tullog {

class FileSystem;
struct RunDirectory;
using FileHandle = int;

// Names an open file: 1 to 255.
using Channel = int;

// The file system the channels open files on from now on; null puts the
// host's back. Meant for tests, while no channel is open.
void use_file_system(FileSystem* file_system);

// Holds the current directory open as the run's: from now on every name
// is found from that directory, wherever it is moved (one removed finds
// nothing, 53), and messages name it by the path it has now. Gives the
// host's error, 0 when held; until a directory is held, names are found
// from the current directory as it is at each open.
int hold_run_directory();

// Lets the held directory go; names are then found as before one was held.
void release_run_directory();

// The directory names are found from, for opening a file of the run's
// outside the channels (resolve_name and open_existing).
const RunDirectory& run_directory();

// A file is never open under two names in one run: an open whose file this
// run has opened under another name (a link) raises 55. Input is a regular
// file or the null device, and so is a file appended to.

// Raises 55 when standard output is the regular file that `name` finds, as
// the opens find it: what is written there would land in that file. The
// name is resolved as the opens resolve it, so a name they refuse raises
// here what its open would. A name that finds no file is not it, nor is
// standard output that is a device or a pipe, which keeps nothing.
void refuse_standard_output(std::string_view name, CallSite site = {});

// The same for each of `names` in turn, standard output described once.
void refuse_standard_output(std::initializer_list<std::string_view> names, CallSite site = {});

// Opens an existing file for reading from its first byte.
void open_input(std::string_view name, Channel channel, CallSite site = {});

// How an append open waits for the lock another program holds on its file:
// it tries again until `limit` has passed and then raises 70, as a lock
// refused at once did; `notice`, when set, is called with the file's name
// once `notice_after` has passed. A terminating signal ends the wait.
struct LockWait {
  std::chrono::milliseconds limit{10'000};
  std::chrono::milliseconds notice_after{1'000};
  void (*notice)(std::string_view name) = nullptr;
};

// The wait the append opens make from now on, until end_channel_run.
void set_lock_wait(const LockWait& wait);

// Opens a file for adding lines at its end, creating it when missing,
// waiting for its lock as set_lock_wait says.

// Reads every byte of the existing file `name`, found and admitted as
// open_input finds and admits one, and hands them to `take` in file order
// in pieces of any size until the end or until `take` gives false; no
// channel is used and no line rule applies: an end mark, a NUL and a hole
// are bytes like any other. The file is closed before a failure is raised.
void read_whole_file(std::string_view name, const std::function<bool(std::string_view bytes)>& take,
                     CallSite site = {});

void open_append(std::string_view name, Channel channel, CallSite site = {});

// Whether an input channel has no more data; never consumes any (it may
// read the file to learn it).
bool at_end(Channel channel, CallSite site = {});

// The next line of an input channel without its line end; the view stays
// valid until the next read_line or at_end on that channel (each may
// refill its buffer), or its close. The byte right after it can be read
// (its CR, or a NUL).
std::string_view read_line(Channel channel, CallSite site = {});

// What read_line_or_failure gives: the line (valid as read_line's is), or
// `end` once the channel's data has ended; or the failure.
struct LineRead {
  std::string_view line = {};
  bool end = false;
  std::optional<FatalError> failure = {};
};

// at_end and then read_line, raising nothing: the failure either would
// raise is given back as a value, to be raised once what comes before it is
// done. A terminating signal still stops the run.
LineRead read_line_or_failure(Channel channel, CallSite site = {});

// The data of an input channel, for a reader that takes many lines at a
// time (input_view.h); valid until the channel is closed. Reading through
// it and through read_line on the channel reads the same data on.
InputView input_view(Channel channel, CallSite site = {});

// An input channel's regular file as it can be read at any offset, on
// many threads at once, through FileSystem::read_at.
struct InputAtOffsets {
  FileSystem* files = nullptr;
  FileHandle handle = -1;
  std::int64_t size = 0;  // as the open found it
};

// The file of an input channel that nothing has been read from yet, when
// it is a regular file; none otherwise. Throws SignalStop when a
// terminating signal has arrived, as the reads do.
std::optional<InputAtOffsets> unread_regular_input(Channel channel, CallSite site = {});

// Notes that reading the channel's data through read_at found a CR (when
// `cr_seen`), as its own reading would note it for files_with_lf_only, and
// puts the file's offset back at its start, where the channel's own reading
// begins.
void note_read_at_offsets(Channel channel, bool cr_seen, CallSite site = {});

// Adds the text and CR LF to an append channel.
void write_line(Channel channel, std::string_view text, CallSite site = {});

// Writes what waits, closes the file and frees the number; a channel that is
// not open is left alone. A file whose failure was raised before raises
// nothing more as it closes: each failure is reported once.
void close_channel(Channel channel, CallSite site = {});

// The name an open channel's file was opened by, for the line on standard
// error; empty when the channel is not open.
std::string_view channel_name(Channel channel);

// Closes every open channel as close_channel does, and ends the run's use
// of files: the files it opened may be opened again under any name.
void close_all_channels(CallSite site = {});

// The names of the inputs this run has closed whose data, over every time a
// file of that name was read, held an LF and not one CR, in the order first
// closed.
std::vector<std::string> files_with_lf_only();

// Ends what the channels keep of a run once its end has told it: the files
// it opened, the line ends its inputs held, the lock wait set for it. The
// next run in this process starts with none of them. Every channel is
// closed already.
void end_channel_run();

}  // namespace tullog
