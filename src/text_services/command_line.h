// The command line: the few options that tell about the program, and the
// refusal of anything else, all before any file or the terminal is touched.
#pragma once

#include <optional>

// With no argument gives no status, and the run goes on. --help or -h prints
// the usage and --version the version on standard output, and gives status 0
// (1 when standard output takes nothing); any other argument gets a line on
// standard error and status 2. A status given ends the process at once.
std::optional<int> handle_command_line(int argc, const char* const* argv);
