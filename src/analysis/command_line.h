// The command line: the options of a run, the few that tell about the
// program, and the refusal of anything else, all before any file or the
// terminal is touched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_options.h"

namespace tullog {

// What the command line asks for: a run with its options, or a status that
// ends the process at once.
struct CommandLine {
  std::optional<int> status;
  RunOptions options;
};

// What the arguments read so far ask for.
struct CommandRequest {
  bool help = false;
  bool version = false;
  bool verbose = false;
  RunOptions options;
};

// One option as it is typed, shown in the help and completed by the shells.
struct CommandOption {
  std::string_view name;   // the long name without "--"; empty: none
  char letter;             // the short letter; 0: none
  std::string_view value;  // the name of the value it takes, as the help shows it; empty: it takes none
  // Its line in the help; "{history}" stands for the history file's name
  // and "{formats}" for the list of formats.
  std::string_view help;
  // Takes the option, with its value, into the request; gives what is
  // wrong with it, empty when nothing is.
  std::string (*take)(CommandRequest& request, std::string_view value);
};

// Every option, in the order the help lists them.
std::span<const CommandOption> command_options();

// What the arguments come to: a run, the help, the version, or a refusal.
enum class CommandAnswer { run, help, version, refusal };

struct ParsedCommandLine {
  CommandAnswer answer = CommandAnswer::run;
  bool verbose = false;  // the version with the scan kernel in use
  RunOptions options;    // for a run
  std::string refusal;   // for a refusal: what is wrong, as said after the program's name
};

// Reads the arguments as people type them: short options alone or bundled
// ("-nC DIR"), a short option's value attached or the next argument, a long
// option's value after "=" or as the next argument, a long option by any
// prefix that names it alone, "--" ending the options, one directory. The
// help or the version anywhere wins over everything else; --verbose goes
// with the version. Otherwise the first thing wrong is refused.
// `arguments` come after the program's own name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

// The help: the usage, the files, a line for every option, the exit status.
std::string usage_text();

// Reads the arguments (parse_command_line) and answers what asks for an
// answer: the help or the version (followed by --verbose, also the line
// "scan kernel: NAME" with the scan kernel the run would use) on standard
// output, with status 0 (1 when standard output takes nothing); a refusal
// on standard error, with status 2. No argument: a run with no option.
CommandLine read_command_line(const std::vector<std::string>& arguments);

}  // namespace tullog
