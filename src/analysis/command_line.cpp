#include "analysis/command_line.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/log_ranges.h"
#include "analysis/run_sequence.h"
#include "analysis/script_report.h"
#include "host/file_system.h"
#include "host/process.h"
#include "text_services/program/failure_line.h"
#include "text_services/channels/output_stream.h"
#include "text_services/program/program_run.h"
#include "text_services/scan/scan_kernel.h"
#include "tullog_version.h"

namespace tullog {

namespace {

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kLongPrefix = "--";
constexpr char kShortPrefix = '-';
constexpr char kValueSign = '=';
constexpr std::string_view kHistoryPlaceholder = "{history}";
constexpr std::string_view kFormatsPlaceholder = "{formats}";
// Where the help's text of an option starts, after its name and value;
// two blanks at least stand between them, so that a name is told from its
// text by the first two blanks.
constexpr std::size_t kHelpIndent = 2;
constexpr std::size_t kHelpTextColumn = 21;
constexpr std::size_t kHelpGap = 2;

constexpr std::string_view kOnlyOneDirectory = "only one directory may be given";

// "a", "a or b", "a, b or c".
template <typename Names>
std::string listed(const Names& names) {
  std::string text;
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (at > 0) text += at + 1 == names.size() ? " or " : ", ";
    text += names[at];
  }
  return text;
}

std::string shown(std::string_view argument) {
  // Appended piece by piece: g++ 12 warns of an overlap that cannot happen
  // when a literal comes first in a sum of strings.
  std::string text(1, '\'');
  text += visible_text(argument, host_path_form());
  text += '\'';
  return text;
}

std::string unexpected(std::string_view argument) { return "unexpected argument " + shown(argument); }

std::string take_directory(CommandRequest& request, std::string_view directory) {
  if (directory.empty()) return unexpected(directory);
  // An empty directory is refused above, so a directory given is one set.
  if (!request.options.directory.empty()) return std::string(kOnlyOneDirectory);
  request.options.directory = directory;
  return {};
}

std::string take_format(CommandRequest& request, std::string_view name) {
  if (!script_format_named(name)) return "no format named " + shown(name) + " (" + listed(kScriptFormatNames) + ")";
  request.options.format = name;
  return {};
}

// Adding an option is one row here, and the field of RunOptions it sets.
constexpr std::array kOptions = {
    CommandOption{"", 'C', "DIR", "run in DIR, as if started there", take_directory},
    CommandOption{"no-history", 'n', "", "leave {history} alone: the report is only shown",
                  [](CommandRequest& request, std::string_view) {
                    request.options.no_history = true;
                    return std::string();
                  }},
    CommandOption{"history", 'H', "", "show the runs {history} holds, what changed last; write nothing",
                  [](CommandRequest& request, std::string_view) {
                    request.options.history = true;
                    return std::string();
                  }},
    CommandOption{"format", 0, "FORMAT", "write the figures for scripts: {formats}", take_format},
    CommandOption{"help", 'h', "", "print this help and end",
                  [](CommandRequest& request, std::string_view) {
                    request.help = true;
                    return std::string();
                  }},
    CommandOption{"version", 'V', "", "print the version and end",
                  [](CommandRequest& request, std::string_view) {
                    request.version = true;
                    return std::string();
                  }},
    CommandOption{"verbose", 0, "", "with --version, also name the scan kernel and tally threads",
                  [](CommandRequest& request, std::string_view) {
                    request.verbose = true;
                    return std::string();
                  }},
};

std::string long_form(const CommandOption& option) { return std::string(kLongPrefix) + std::string(option.name); }
std::string short_form(char letter) { return std::string{kShortPrefix, letter}; }

// The option's name as the help shows it, with its value.
std::string help_name(const CommandOption& option) {
  std::string name;
  if (option.letter != 0) name += short_form(option.letter);
  if (option.letter != 0 && !option.name.empty()) name += ", ";
  if (!option.name.empty()) name += long_form(option);
  if (!option.value.empty()) name += (option.name.empty() ? std::string(" ") : std::string(1, kValueSign)) + std::string(option.value);
  return name;
}

std::string with_names(std::string_view help) {
  std::string text(help);
  for (const auto& [placeholder, value] : {std::pair{kHistoryPlaceholder, std::string(kHistoryFile)},
                                           std::pair{kFormatsPlaceholder, listed(kScriptFormatNames)}}) {
    if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// The options a long name given (without "--") may stand for: the one of
// that name, else every one it begins.
std::vector<const CommandOption*> long_options_named(std::string_view given) {
  std::vector<const CommandOption*> found;
  if (given.empty()) return found;
  for (const CommandOption& option : kOptions) {
    if (option.name == given) return {&option};
    if (option.name.starts_with(given)) found.push_back(&option);
  }
  return found;
}

const CommandOption* short_option(char letter) {
  for (const CommandOption& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

std::string needs_value(std::string_view form) { return "option '" + std::string(form) + "' needs a value"; }

// The arguments as they are read: where the reading stands and the first
// thing found wrong.
struct ArgumentReading {
  const std::vector<std::string>& arguments;
  std::size_t at = 0;
  std::string first_fault;

  void note(std::string fault) {
    if (first_fault.empty()) first_fault = std::move(fault);
  }
  bool has_next() const { return at + 1 < arguments.size(); }
  std::string_view next() { return arguments[++at]; }
};

// A long option, its value after "=" or in the next argument; a prefix of
// one option's name names it.
void read_long_option(ArgumentReading& reading, std::string_view argument, CommandRequest& request) {
  const std::string_view body = argument.substr(kLongPrefix.size());
  const std::size_t sign = body.find(kValueSign);
  const std::string_view given = body.substr(0, sign);
  const std::vector<const CommandOption*> named = long_options_named(given);
  if (named.empty()) {
    reading.note(unexpected(argument));
    return;
  }
  if (named.size() > 1) {
    std::vector<std::string> candidates;
    for (const CommandOption* option : named) candidates.push_back(long_form(*option));
    reading.note("option " + shown(argument.substr(0, kLongPrefix.size() + given.size())) + " is ambiguous: " +
                 listed(candidates));
    return;
  }
  const CommandOption& option = *named.front();
  if (option.value.empty()) {
    reading.note(sign == std::string_view::npos ? option.take(request, {})
                                                : "option '" + long_form(option) + "' takes no value");
  } else if (sign != std::string_view::npos) {
    reading.note(option.take(request, body.substr(sign + 1)));
  } else if (reading.has_next()) {
    reading.note(option.take(request, reading.next()));
  } else {
    reading.note(needs_value(long_form(option)));
  }
}

// Short options, one after the other; one that takes a value takes the rest
// of the argument, or else the next argument.
void read_short_options(ArgumentReading& reading, std::string_view argument, CommandRequest& request) {
  for (std::size_t letter_at = 1; letter_at < argument.size(); ++letter_at) {
    const char letter = argument[letter_at];
    const CommandOption* option = short_option(letter);
    if (option == nullptr) {
      reading.note(unexpected(short_form(letter)));
    } else if (option->value.empty()) {
      reading.note(option->take(request, {}));
    } else {
      if (letter_at + 1 < argument.size()) {
        reading.note(option->take(request, argument.substr(letter_at + 1)));
      } else if (reading.has_next()) {
        reading.note(option->take(request, reading.next()));
      } else {
        reading.note(needs_value(short_form(letter)));
      }
      return;
    }
  }
}

// Reads the arguments into `request`; gives the first thing wrong, empty
// when nothing is. Reads on past a fault, so that a help or version
// further on is still seen.
std::string read_arguments(const std::vector<std::string>& arguments, CommandRequest& request) {
  ArgumentReading reading{arguments, 0, {}};
  bool options_ended = false;
  for (; reading.at < arguments.size(); ++reading.at) {
    const std::string_view argument = arguments[reading.at];
    if (options_ended || argument.size() < 2 || argument.front() != kShortPrefix) {
      reading.note(take_directory(request, argument));
    } else if (argument == kEndOfOptions) {
      options_ended = true;
    } else if (argument.starts_with(kLongPrefix)) {
      read_long_option(reading, argument, request);
    } else {
      read_short_options(reading, argument, request);
    }
  }
  return reading.first_fault;
}

// Begins with a blank because read_command_line puts the program's name directly before it.
constexpr std::string_view kVersionText =
    " " TULLOG_VERSION "\n"
    "Copyright (c) 2026 the tullog developers\n"
    "Licensed under the MIT License.\n";

// The options stay at their defaults, so what was read before a refusal is dropped with it.
CommandLine ended(int status) { return CommandLine{status, {}}; }

// A reader that stopped reading wanted no more: only another failure is one.
CommandLine print(std::string_view text) {
  write_output(kStandardOutput, text);
  const int lost = output_failure(kStandardOutput);
  if (lost == 0 || reader_gone(lost)) return ended(kExitNormal);
  write_unreported(kStandardError, output_failure_line(lost));
  return ended(kExitFailure);
}

CommandLine usage_error(const std::string& what) {
  const std::string name(kProgramName);
  write_unreported(kStandardError, name + ": " + what + "\nTry '" + name + " --help'.\n");
  return ended(kExitUsage);
}

}  // namespace

std::span<const CommandOption> command_options() { return kOptions; }

std::string usage_text() {
  std::string text = std::string("usage: tullog [-n | -H] [--format=FORMAT] [-C DIR | DIR]\n"
                                 "       tullog --help | --version [--verbose]\n"
                                 "\n"
                                 "Reads the dialing directory ") +
                     std::string(kDirectoryFile) + " and the call log " + std::string(kLogFile) +
                     " in the\n"
                     "current directory (or DIR), shows the calls and minutes of every directory\n"
                     "entry, and appends the same report to " +
                     std::string(kHistoryFile) + " in that directory.\n\n";
  for (const CommandOption& option : kOptions) {
    std::string line = std::string(kHelpIndent, ' ') + help_name(option);
    line.resize(std::max(line.size() + kHelpGap, kHelpTextColumn), ' ');
    text += line + with_names(option.help) + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 when the report is complete, 1 when a failure ended the\n"
      "run, 2 for an argument it does not take.\n"
      "See tullog(1).\n";
  return text;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandRequest request;
  std::string fault = read_arguments(arguments, request);
  ParsedCommandLine parsed;
  parsed.verbose = request.verbose;
  if (request.help) {
    parsed.answer = CommandAnswer::help;
  } else if (request.version) {
    parsed.answer = CommandAnswer::version;
  } else if (!fault.empty() || request.verbose) {
    parsed.answer = CommandAnswer::refusal;
    parsed.refusal = fault.empty() ? "option '--verbose' goes with '--version'" : std::move(fault);
  } else {
    parsed.options = std::move(request.options);
  }
  return parsed;
}

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  const ParsedCommandLine parsed = parse_command_line(arguments);
  switch (parsed.answer) {
    case CommandAnswer::run: return CommandLine{std::nullopt, parsed.options};
    case CommandAnswer::help: return print(usage_text());
    case CommandAnswer::version: {
      // The version may add how this processor is served, for a report of a fault.
      std::string text = std::string(kProgramName) + std::string(kVersionText);
      if (parsed.verbose) {
        text += "scan kernel: " + std::string(scan_kernel().name) + "\n";
        for (const ScanKernel& kernel : scan_kernels()) {
          if (kernel.by_name_only) {
            text += "scan kernel " + std::string(kernel.name) + ": only where " + std::string(kKernelVariable) +
                    " names it\n";
          }
        }
        text += "tally threads: " + std::to_string(tally_threads()) + "\n";
      }
      return print(text);
    }
    case CommandAnswer::refusal: break;
  }
  return usage_error(parsed.refusal);
}

}  // namespace tullog
