// The command line: the options of a run, the few that tell about the
// program, and the refusal of anything else, all before any file or the
// terminal is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_services/program_run.h"

namespace tullog {

// What the command line asks for: a run with its options, or a status that
// ends the process at once.
struct CommandLine {
  std::optional<int> status;
  RunOptions options;
};

// Reads the arguments. --help or -h prints the usage and --version or -V the
// version on standard output (followed by --verbose, also the line
// "scan kernel: NAME" with the scan kernel the run would use), and gives status 0 (1 when standard output
// takes nothing); an argument it does not take, a second directory, an
// option without its value or a format that `format_known` refuses gets a
// line on standard error and status 2. No argument: a run with no option.
// `arguments` come after the program's own name.
CommandLine read_command_line(const std::vector<std::string>& arguments, bool (*format_known)(std::string_view name));

}  // namespace tullog
