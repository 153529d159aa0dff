/*
 * Decides from the arguments alone whether the run goes on: an empty result lets it, a status ends
 * it. The first argument selects the case, and anything after it is refused, even behind a good
 * option.
 */
#include "text_services/command_line.h"

#include <string>
#include <string_view>

#include "host/process.h"
#include "text_services/failure_line.h"
#include "text_services/program_run.h"

#ifndef TULLOG_VERSION
#error "TULLOG_VERSION: the build passes the project's version"
#endif

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

constexpr std::string_view kUsage =
    "usage: tullog [--help | --version]\n"
    "\n"
    "Reads the dialing directory TULMA.FON and the call log tulma.log in the\n"
    "current directory, shows the calls and minutes of every directory entry,\n"
    "and appends the same report to tulma.his in that directory.\n"
    "\n"
    "Exit status: 0 when the report is complete, 1 when a failure ended the\n"
    "run, 2 for an argument it does not take.\n"
    "See tullog(1).\n";

int print(std::string_view text) {
  // Text that could not be written counts as a failure, so a caller that captures it does not take
  // missing output for success.
  if (write_all(kStandardOutput, text)) return kExitNormal;
  write_unreported(kStandardError, std::string(kProgramName) + ": cannot write to standard output\n");
  return kExitFailure;
}

int refuse(std::string_view argument) {
  const std::string name(kProgramName);
  write_unreported(kStandardError, name + ": unexpected argument '" + visible_text(argument) + "'\n" +
                                       "Try '" + name + " --help'.\n");
  return kExitUsage;
}

}  // namespace

std::optional<int> handle_command_line(int argc, const char* const* argv) {
  // This covers an argc of 0 too, so argv[1] is read only when it exists.
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  // "--" ends the options, as for every utility; no operand may follow it.
  if (first == "--") {
    // `tullog -- x` is refused with x named, while `tullog --` alone runs as if without arguments.
    if (argc > 2) return refuse(argv[2]);
    return std::nullopt;
  }
  const bool help = first == "--help" || first == "-h";
  // The unknown first argument is named before a second is looked at: `-x --help` reports -x,
  // `--help x` reports x.
  if (!help && first != "--version") return refuse(first);
  if (argc > 2) return refuse(argv[2]);
  if (help) return print(kUsage);
  return print(std::string(kProgramName) + " " + TULLOG_VERSION + "\n");
}
