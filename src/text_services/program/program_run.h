// The room of the program: its start and end (this header), the line in
// plain words for a failure (failure_line.h), and the threads a run starts
// (task_threads.h).
//
// The start and the end of the program: the start-up steps, the end sequence
// shared by the normal end and every fatal error, the key prompt, and the end
// of the process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text_services/failures/fatal_error.h"

namespace tullog {

// The exit statuses.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitFailure = 1,  // a failure was reported
  kExitUsage = 2,    // the command line was not understood
};

// What the start and the end need to know of the run the layer above asked
// for, as plain facts.
struct RunSetting {
  std::string directory;  // entered before anything is opened; empty: the current directory
  // Standard output is for scripts: nothing is drawn, and failures are
  // reported on standard error alone.
  bool script_output = false;
};

// The program's own run, as main hands it over.
struct RunBody {
  // The run itself; gives the bytes for standard output after its normal
  // end, empty when it has none.
  std::function<std::string()> run;
  // What a file whose lines end with LF only did to the run, and what to
  // do, in words for the warning after it.
  std::string (*lf_only_consequence)(std::string_view file);
  // What to do instead when `file` cannot be written in its directory;
  // empty when nothing is to be said. Null: nothing.
  std::string (*unwritable_advice)(std::string_view file) = nullptr;
};

// Gives back memory that malloc gave.
struct MemoryFree {
  void operator()(char* memory) const { std::free(memory); }
};

// The state of one run, held by run_program from start to exit.
struct RunState {
  int error_code = 0;  // 0, or the number of the last error reported
  bool console_input = false;    // standard input is the terminal
  bool console_open = false;
  bool error_stream_apart = false;  // standard error is not where standard output goes
  // Where standard error is what standard output is, the lines in plain
  // words wait until everything else is written.
  std::string waiting_error_lines;
  // Output for scripts: nothing drawn, failures reported on standard error
  // only.
  bool script_output = false;
  std::string end_output;  // written to standard output after a normal end
  // Set aside as the run starts (by malloc), given back when memory runs out.
  std::unique_ptr<char, MemoryFree> memory_reserve;
};

// Closed standard streams filled, the directory of the run entered, signals
// taken over, the console opened (on nothing for output for scripts), standard
// input tested. Gives no status when the run may begin; otherwise the exit
// status, nothing else having been done: 1 when a closed standard stream
// cannot be filled, 2 when the directory cannot be entered (told on
// standard error).
std::optional<int> start_program(RunState& state, const RunSetting& setting);

// The normal end: the end sequence with no error. Gives the exit status.
int end_program(RunState& state, const RunBody& body, CallSite site = {});

// The end sequence: channels closed (a new error there is reported and the
// sequence starts again), the key prompt after an error, the console given
// back, the run's bytes for standard output written after a normal end, then the lines in plain
// words that waited, the failure of standard output (but a reader gone)
// and the warnings on files whose lines end with LF only. Gives the exit
// status: 1 after a failure, standard output's included; after a
// terminating signal there is no prompt.
int finish_run(RunState& state, CallSite site, const RunBody& body);

// `body`, then end_program, on a started run; a FatalError raised in `body`
// is reported and the run ends through finish_run, as SignalStop does without
// a report. Gives the exit status.
int run_started(RunState& state, const RunBody& body);

// start_program, then run_started; gives the exit status.
int run_program(const RunSetting& setting, const RunBody& body);

// A run that only reads and writes what it shows on standard output as it
// goes, as --history asks: started in `setting`'s directory as a run for
// scripts is (nothing drawn, no key prompt, a failure reported on standard
// error alone), `body` giving its exit status, and ended as run_program
// ends one. Gives the exit status.
int run_reading_program(const RunSetting& setting, const std::function<int()>& body);

// Ends the process: by the terminating signal that arrived during the run, if
// any, with `status` otherwise. Only main calls it; nothing else ends the
// process.
[[noreturn]] void exit_program(int status);

}  // namespace tullog
