#include "analysis/command_line.h"
#include "analysis/run_sequence.h"
#include "host/process.h"
#include "text_services/program_run.h"

int main(int argc, char** argv) {
  using namespace tullog;
  const CommandLine command_line = read_command_line(program_arguments(argc, argv));
  if (command_line.status) exit_program(*command_line.status);
  exit_program(run_program(run_setting(command_line.options), run_body(command_line.options)));
}
