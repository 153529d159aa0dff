#include "text_services/program_run.h"

#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "host/file_system.h"
#include "host/keyboard.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "text_services/failure_line.h"
#include "text_services/line_scan.h"
#include "text_services/sequential_file.h"
#include "text_services/text_console.h"

namespace tullog {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kStartupOutOfMemory = "Out of memory";
constexpr std::chrono::milliseconds kPromptPause{100};

// The report goes out a byte at a time, so every byte is on standard output
// the moment it is produced, whatever fails after it; after whatever the
// console still holds for standard output.
void write_report_bytes(std::string_view text) {
  flush_console();
  for (const char byte : text) write_unreported(kStandardOutput, std::string_view(&byte, 1));
}

// Beside a document for scripts, standard output takes nothing else: the
// report is one line on standard error, ended as its other lines are.
void report_for_scripts(std::string_view line) {
  write_unreported(kStandardError, std::string(line) + "\n");
}

void write_report_line_end(const RunState& state) {
  write_report_bytes(kLineEnd);
  if (state.console_open) advance_row();
}

// Text of a line, which the terminal wraps where the row ends, so that all
// of it is shown.
void write_report_text(const RunState& state, std::string_view text) {
  if (state.console_open) allow_outside_text();
  write_report_bytes(text);
  if (state.console_open) advance_over(text.size());
}

void report(const RunState& state, std::string_view line) {
  write_report_line_end(state);
  write_report_text(state, line);
  write_report_line_end(state);
}

// The report on standard output and, where standard error goes elsewhere,
// the failure in plain words there: who reads only one of them still learns
// of it. On the terminal itself the words wait for the terminal to be given
// back, so that they stand above the shell prompt and leave the screen
// alone. Standard output that is one of the run's files takes nothing.
void report_error(RunState& state, const FatalError& error) {
  if (state.script_output) {
    report_for_scripts(error_report_text(error));
    write_unreported(kStandardError, failure_line(error, home_directory()));
    return;
  }
  if (!error.context || !error.context->standard_output) report(state, error_report_text(error));
  if (state.error_stream_apart) {
    write_unreported(kStandardError, failure_line(error, home_directory()));
  } else if (state.error_lines_at_end) {
    state.waiting_error_lines += failure_line(error, home_directory());
  }
}

void key_prompt(const RunState& state) {
  write_report_line_end(state);
  write_report_text(state, kKeyPrompt);
  std::this_thread::sleep_for(kPromptPause);
  discard_waiting_keys();
  wait_for_key();
  write_report_line_end(state);
}

// A start-up failure: its message alone, nothing to close, no prompt, the
// console not given back since it has drawn nothing.
void fail_start(const RunState& state, std::string_view message, ErrorNumber number) {
  if (state.script_output) {
    report_for_scripts(message);
  } else {
    report(state, message);
  }
  if (state.error_stream_apart || state.script_output || state.error_lines_at_end) {
    write_unreported(kStandardError, failure_line(FatalError{number, {}}, {}));
  }
}

// An exception that nothing catches ends the process by abort, where no
// handler can give the terminal back; it is given back here first.
[[noreturn]] void give_back_and_abort() {
  close_console();
  std::abort();
}

}  // namespace

std::optional<int> start_program(RunState& state, const RunOptions& options) {
  // Before anything is opened: a closed standard stream would hand its
  // number to a file, and the report would be written into that file.
  if (!fill_standard_streams()) return kExitFailure;
  choose_scan_kernel();
  // Every name the run opens and every directory its messages name is then
  // the one the user gave, through the current directory.
  if (!options.directory.empty()) {
    if (const int error = enter_directory(options.directory).error; error != 0) {
      write_unreported(kStandardError, directory_failure_line(options.directory, error));
      return kExitUsage;
    }
  }
  state.script_output = !options.format.empty();
  state.error_stream_apart = !same_file(kStandardOutput, kStandardError);
  state.error_lines_at_end = !state.error_stream_apart && is_terminal(kStandardError);
  handle_signals();
  std::set_terminate(give_back_and_abort);
  if (state.script_output) {
    open_console(nullptr, kNoStream, false);
  } else {
    open_console(open_terminal_display(), kStandardOutput, terminal_shows_utf8());
  }
  state.console_open = true;
  state.console_input = is_terminal(kStandardInput);
  return std::nullopt;
}

int end_program(RunState& state, const RunBody& body, CallSite site) {
  state.error_code = 0;
  return finish_run(state, site, body);
}

int finish_run(RunState& state, CallSite site, const RunBody& body) {
  for (;;) {
    try {
      close_all_channels(site);
      break;
    } catch (const FatalError& error) {
      state.error_code = error_code(error.number);
      report_error(state, FatalError{error.number, site, error.context});
    } catch (const std::bad_alloc&) {
      state.error_code = error_code(ErrorNumber::kOutOfMemory);
      report_error(state, FatalError{ErrorNumber::kOutOfMemory, site});
    } catch (const SignalStop&) {
      // A second signal ended a write that blocked; its channel is released.
    }
  }
  // Whoever sent a terminating signal is not kept waiting for a key.
  if (state.error_code != 0 && !state.script_output && state.console_input && is_on_display() &&
      recorded_signal() == 0) {
    key_prompt(state);
  }
  close_console();
  int status = state.error_code == 0 ? kExitNormal : kExitFailure;
  // In one piece, and only once every file is written and closed: a
  // script never reads half a document, nor one whose run failed.
  if (state.script_output && status == kExitNormal && recorded_signal() == 0 &&
      !write_all(kStandardOutput, state.document)) {
    write_unreported(kStandardError, std::string(kProgramName) + ": cannot write to standard output\n");
    status = kExitFailure;
  }
  write_unreported(kStandardError, state.waiting_error_lines);
  state.waiting_error_lines.clear();
  // Where standard error is what standard output is, a file or a pipe, the
  // warning would become part of the report: it goes only where a user reads it.
  if (state.error_stream_apart || state.error_lines_at_end) {
    for (const std::string& file : files_with_lf_only()) {
      write_unreported(kStandardError, lf_only_line(file, body.lf_only_consequence(file)));
    }
  }
  return status;
}

int run_started(RunState& state, const RunOptions& options, const RunBody& body) {
  FatalError failure{ErrorNumber::kOutOfStringSpace, kRunBody};
  try {
    state.document = body.run(options);
    return end_program(state, body, kEndOfRun);
  } catch (const FatalError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    // A text that could not be stored outside the services that map it.
  } catch (const SignalStop&) {
    // Not a failure: no report, and the process ends by the signal.
    return finish_run(state, failure.site, body);
  }
  state.error_code = error_code(failure.number);
  report_error(state, failure);
  return finish_run(state, failure.site, body);
}

int run_program(const RunOptions& options, const RunBody& body) {
  RunState state;
  try {
    if (const std::optional<int> status = start_program(state, options)) return *status;
  } catch (const std::bad_alloc&) {
    fail_start(state, kStartupOutOfMemory, ErrorNumber::kOutOfMemory);
    return kExitFailure;
  }
  return run_started(state, options, body);
}

void exit_program(int status) {
  // A signal noticed at any point, up to the key prompt it ended, ends the
  // process now that the history is written and the terminal given back.
  if (const int signal_number = recorded_signal(); signal_number != 0) end_by_signal(signal_number);
  end_process(status);
}

}  // namespace tullog
