// The start and the end of the program: the start-up steps, the end sequence
// shared by the normal end and every fatal error, the key prompt, and the end
// of the process.
#pragma once

#include <cstdint>

#include "text_services/fatal_error.h"

// The exit statuses.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitFailure = 1,  // a failure was reported
  kExitUsage = 2,    // the command line was not understood
};

// The state of one run, held by run_program from start to exit.
struct RunState {
  std::uint16_t error_code = 0;  // 0, or the number of the last error reported
  bool console_input = false;    // standard input is the terminal
  bool console_open = false;
  bool error_stream_apart = false;  // standard error is not where standard output goes
};

// Closed standard streams filled, signals taken over, the console opened,
// standard input tested; false when a closed standard stream cannot be filled,
// and nothing else is done.
bool start_program(RunState& state);

// The normal end: the end sequence with no error. Gives the exit status.
int end_program(RunState& state, CallSite site = {});

// The end sequence: channels closed (a new error there is reported and the
// sequence starts again), the key prompt after an error, the console given
// back. Gives the exit status; after a terminating signal there is no prompt.
int finish_run(RunState& state, CallSite site);

// `body`, then end_program, on a started run; a FatalError raised in `body`
// is reported and the run ends through finish_run, as SignalStop does without
// a report. Gives the exit status.
int run_started(RunState& state, void (*body)());

// start_program, then run_started; gives the exit status.
int run_program(void (*body)());

// Ends the process: by the terminating signal that arrived during the run, if
// any, with `status` otherwise. Only main calls it; nothing else ends the
// process.
[[noreturn]] void exit_program(int status);
