/*
 * Turns the command line into one of three endings: an early status, a history listing or a
 * program run.
 */
#include "analysis/command_line.h"
#include "analysis/history_listing.h"
#include "analysis/run_sequence.h"
#include "host/process.h"
#include "text_services/program/program_run.h"

int main(int argc, char** argv) {
  using namespace tullog;
  const CommandLine command_line = read_command_line(program_arguments(argc, argv));
  if (command_line.status) exit_program(*command_line.status);
  const RunOptions& options = command_line.options;
  // Relies on exit_program not returning, or a normal run would follow the listing.
  if (options.history) exit_program(run_reading_program(run_setting(options), [&options] { return list_history(options); }));
  exit_program(run_program(run_setting(options), run_body(options)));
}
