#include <optional>

#include "analysis/run_sequence.h"
#include "text_services/command_line.h"
#include "text_services/program_run.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = handle_command_line(argc, argv)) exit_program(*status);
  exit_program(run_program(run));
}
