// The start and the end of the program: the start-up steps, the end sequence
// shared by the normal end and every fatal error, and the key prompt.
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
// standard input tested.
void start_program(RunState& state);

// The normal end: the end sequence with no error.
[[noreturn]] void end_program(RunState& state, CallSite site = {});

// Channels closed (a new error there is reported and the sequence starts
// again), the key prompt after an error, the console given back, the exit;
// after a terminating signal, no prompt, and the end is by that signal.
[[noreturn]] void finish_run(RunState& state, CallSite site);

// start_program, then `body`, then end_program; a FatalError raised in `body`
// is reported and ends the run through finish_run, as SignalStop does
// without a report.
[[noreturn]] void run_program(void (*body)());
