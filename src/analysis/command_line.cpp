#include "analysis/command_line.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_sequence.h"
#include "host/file_system.h"
#include "host/process.h"
#include "text_services/failure_line.h"
#include "text_services/program_run.h"
#include "text_services/scan_kernel.h"
#include "tullog_version.h"

namespace tullog {

namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kVersionShort = "-V";
constexpr std::string_view kVerbose = "--verbose";
constexpr std::string_view kNoHistory = "--no-history";
constexpr std::string_view kNoHistoryShort = "-n";
constexpr std::string_view kFormat = "--format";
constexpr std::string_view kDirectory = "-C";

// The help, naming the files the run reads and writes.
std::string usage_text() {
  std::string text;
  for (const std::string_view piece : {
           std::string_view("usage: tullog [-n] [--format=FORMAT] [-C DIR | DIR]\n"
                            "       tullog --help | --version\n"
                            "\n"
                            "Reads the dialing directory "),
           kDirectoryFile,
           std::string_view(" and the call log "),
           kLogFile,
           std::string_view(" in the\n"
                            "current directory (or DIR), shows the calls and minutes of every directory\n"
                            "entry, and appends the same report to "),
           kHistoryFile,
           std::string_view(" in that directory.\n"
                            "\n"
                            "  -C DIR             run in DIR, as if started there\n"
                            "  -n, --no-history   leave "),
           kHistoryFile,
           std::string_view(" alone: the report is only shown\n"
                            "  --format=FORMAT    write the figures for scripts: csv, tsv or json\n"
                            "  -h, --help         print this help and end\n"
                            "  -V, --version      print the version and end\n"
                            "\n"
                            "Exit status: 0 when the report is complete, 1 when a failure ended the\n"
                            "run, 2 for an argument it does not take.\n"
                            "See tullog(1).\n"),
       }) {
    text += piece;
  }
  return text;
}

constexpr std::string_view kVersionText =
    " " TULLOG_VERSION "\n"
    "Copyright (c) 2026 the tullog developers\n"
    "Licensed under the MIT License.\n";

CommandLine ended(int status) { return CommandLine{status, {}}; }

CommandLine print(std::string_view text) {
  if (write_all(kStandardOutput, text)) return ended(kExitNormal);
  write_unreported(kStandardError, std::string(kProgramName) + ": cannot write to standard output\n");
  return ended(kExitFailure);
}

CommandLine usage_error(const std::string& what) {
  const std::string name(kProgramName);
  write_unreported(kStandardError, name + ": " + what + "\nTry '" + name + " --help'.\n");
  return ended(kExitUsage);
}

CommandLine refuse(std::string_view argument) {
  return usage_error("unexpected argument '" + visible_text(argument, host_path_form()) + "'");
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& given, bool (*format_known)(std::string_view name)) {
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  CommandLine line;
  RunOptions& options = line.options;
  if (arguments.empty()) return line;
  // Help and version stand alone: whatever comes with them is refused.
  const std::string_view first = arguments.front();
  const bool help = first == kHelp || first == kHelpShort;
  if (help || first == kVersion || first == kVersionShort) {
    // The version may add how this processor is served, for a report of a fault.
    const bool verbose = !help && arguments.size() > 1 && arguments[1] == kVerbose;
    const std::size_t taken = verbose ? 2 : 1;
    if (arguments.size() > taken) return refuse(arguments[taken]);
    if (help) return print(usage_text());
    std::string text = std::string(kProgramName) + std::string(kVersionText);
    if (verbose) {
      text += "scan kernel: " + std::string(scan_kernel().name) + "\n";
      for (const ScanKernel& kernel : scan_kernels()) {
        if (kernel.by_name_only) {
          text += "scan kernel " + std::string(kernel.name) + ": only where " + std::string(kKernelVariable) +
                  " names it\n";
        }
      }
    }
    return print(text);
  }
  bool options_ended = false;
  bool directory_given = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (!options_ended && argument == kEndOfOptions) {
      options_ended = true;
    } else if (is_option && (argument == kNoHistory || argument == kNoHistoryShort)) {
      options.no_history = true;
    } else if (is_option && (argument == kFormat || argument.starts_with(std::string(kFormat) + "="))) {
      std::string_view value;
      if (argument == kFormat) {
        if (at + 1 == arguments.size()) return usage_error("option '" + std::string(kFormat) + "' needs a value");
        value = arguments[++at];
      } else {
        value = argument.substr(kFormat.size() + 1);
      }
      if (!format_known(value)) {
        return usage_error("no format named '" + visible_text(value, host_path_form()) + "' (csv, tsv or json)");
      }
      options.format = value;
    } else if (is_option && argument == kDirectory) {
      if (at + 1 == arguments.size()) return usage_error("option '" + std::string(kDirectory) + "' needs a value");
      const std::string_view directory = arguments[++at];
      if (directory_given || directory.empty()) return refuse(directory);
      options.directory = directory;
      directory_given = true;
    } else if (is_option || argument.empty() || directory_given) {
      return refuse(argument);
    } else {
      options.directory = argument;
      directory_given = true;
    }
  }
  return line;
}

}  // namespace tullog
