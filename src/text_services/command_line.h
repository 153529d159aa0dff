// The command line: the few options that tell about the program, and the
// refusal of anything else, all before any file or the terminal is touched.
#pragma once

// With no argument returns at once. --help or -h prints the usage and
// --version the version on standard output, then ends the process with
// status 0; any other argument ends it with a line on standard error and
// status 2.
void handle_command_line(int argc, const char* const* argv);
