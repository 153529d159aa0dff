#include "analysis/run_sequence.h"
#include "text_services/command_line.h"
#include "text_services/program_run.h"

int main(int argc, char** argv) {
  handle_command_line(argc, argv);
  run_program(run);
}
