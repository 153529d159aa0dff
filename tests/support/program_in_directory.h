// Running the built program to its end in a test's directory, on POSIX:
// standard input from the null device, standard output and standard error
// on files, opened as a shell's redirections open them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/log_ranges.h"
#include "support/child_wait.h"
#include "support/file_bytes.h"
#include "support/program_command.h"
#include "text_services/scan/scan_kernel.h"

namespace tullog {

// What a run gave.
struct ProgramOutcome {
  int status = -1;     // as a shell shows it
  std::string output;  // standard output, when it went to a file of the test's own
  std::string error;   // standard error, when it went to a file of its own
};

// How the run is made.
struct ProgramRunOptions {
  std::vector<std::string> arguments;
  bool error_with_output = false;  // standard error opened on the output file too
  // A file of the run's directory that standard output is opened on, as the
  // shell's ">>" (or ">" with `truncate_output`) opens it; none: a file of
  // the test's own.
  std::string output_on;
  bool truncate_output = false;
  int directory = -1;  // the directory the run is made in, open; -1: the test's directory
  std::string home;                // HOME, when not empty
  std::optional<std::string> kernel;  // TULLOG_KERNEL, when given
  std::optional<std::string> threads;  // TULLOG_THREADS, when given
  std::filesystem::path start_in;  // where the program starts; empty: the test's directory
};

// Runs the program in `directory` as `options` say, waiting for it as
// wait_for_child does. The files of its own that standard output and
// standard error go to stand beside the directory and are removed.
inline ProgramOutcome run_in_directory(const std::filesystem::path& directory, const ProgramRunOptions& options) {
  const std::filesystem::path output = directory.string() + ".out";
  const std::filesystem::path error = directory.string() + ".err";
  std::vector<std::string> argv{"tullog"};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  const test_platform::ProgramCommand command(TULLOG_BINARY, argv);
  const std::filesystem::path output_on = directory / options.output_on;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = options.output_on.empty()
                        ? open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : open(output_on.c_str(),
                               O_WRONLY | O_CREAT | (options.truncate_output ? O_TRUNC : O_APPEND), 0644);
    const int err = options.error_with_output ? out : open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    const std::filesystem::path& start = options.start_in.empty() ? directory : options.start_in;
    if (options.directory >= 0 ? fchdir(options.directory) != 0 : chdir(start.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.home.empty()) setenv("HOME", options.home.c_str(), 1);
    if (options.kernel) setenv(std::string(kKernelVariable).c_str(), options.kernel->c_str(), 1);
    if (options.threads) setenv(std::string(kThreadsVariable).c_str(), options.threads->c_str(), 1);
    command.exec();
    _exit(127);
  }
  ProgramOutcome outcome;
  outcome.status = shell_status(wait_for_child(child, kProgramRunLimit));
  outcome.output = read_file(output);
  outcome.error = read_file(error);
  std::filesystem::remove(output);
  std::filesystem::remove(error);
  return outcome;
}

}  // namespace tullog
