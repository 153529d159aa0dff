#include "analysis/run_sequence.h"
#include "text_services/program_run.h"

int main() { run_program(run); }
