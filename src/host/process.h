// The process and its standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_result.h"

namespace tullog {

// The standard streams' descriptors.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;
inline constexpr int kStandardStreams = 3;

// The arguments the program was started with, after its own name, in the
// encoding file names take (UTF-8 on Windows, whatever the code page).
std::vector<std::string> program_arguments(int argc, const char* const* argv);

// Opens /dev/null on each of standard input, output and error that is not
// open, so that no file the program opens later takes their numbers; the
// host's error when that cannot be done.
HostResult<> fill_standard_streams();

// Whether the file descriptor is a terminal.
bool is_terminal(int fd);

// Whether two file descriptors are the same file or the same terminal.
bool same_file(int fd, int other_fd);

// Writes the bytes to the file descriptor at once, unbuffered, waiting
// while it takes no more (also when it does not block). A failure loses the
// rest: the host's error of the write that failed, EIO for one that took
// nothing, and ETIMEDOUT when a terminating signal has arrived and the
// descriptor took no more within the time wait_for_output leaves.
HostResult<> write_bytes(int fd, std::string_view bytes);

// write_bytes, its result ignored: a failure is not reported.
void write_unreported(int fd, std::string_view bytes);

// The user's home directory as the environment gives it; empty when unset.
std::string_view home_directory();

// Ends the process with `status`, without running destructors or flushing.
[[noreturn]] void end_process(int status);

}  // namespace tullog
