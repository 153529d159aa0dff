#include "text_services/program_run.h"

#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "host/keyboard.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "text_services/failure_line.h"
#include "text_services/sequential_file.h"
#include "text_services/text_console.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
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
// of it. Standard output that is one of the run's files takes nothing.
void report_error(const RunState& state, const FatalError& error) {
  if (!error.context || !error.context->standard_output) report(state, error_report_text(error));
  if (state.error_stream_apart) write_unreported(kStandardError, failure_line(error, home_directory()));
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
void fail_start(const RunState& state, std::string_view message, int number) {
  report(state, message);
  if (state.error_stream_apart) {
    write_unreported(kStandardError, failure_line(FatalError{static_cast<std::uint8_t>(number), {}}, {}));
  }
}

// An exception that nothing catches ends the process by abort, where no
// handler can give the terminal back; it is given back here first.
[[noreturn]] void give_back_and_abort() {
  close_console();
  std::abort();
}

}  // namespace

bool start_program(RunState& state) {
  // Before anything is opened: a closed standard stream would hand its
  // number to a file, and the report would be written into that file.
  if (!fill_standard_streams()) return false;
  state.error_stream_apart = !same_file(kStandardOutput, kStandardError);
  take_over_signals();
  std::set_terminate(give_back_and_abort);
  open_console(open_terminal_display(), kStandardOutput);
  state.console_open = true;
  state.console_input = is_terminal(kStandardInput);
  return true;
}

int end_program(RunState& state, CallSite site) {
  state.error_code = 0;
  return finish_run(state, site);
}

int finish_run(RunState& state, CallSite site) {
  for (;;) {
    try {
      close_all_channels(site);
      break;
    } catch (const FatalError& error) {
      state.error_code = error.number;
      report_error(state, FatalError{error.number, site, error.context});
    } catch (const std::bad_alloc&) {
      state.error_code = kOutOfMemory;
      report_error(state, FatalError{kOutOfMemory, site});
    } catch (const SignalStop&) {
      // A second signal ended a write that blocked; its channel is released.
    }
  }
  // Whoever sent a terminating signal is not kept waiting for a key.
  if (state.error_code != 0 && state.console_input && is_on_display() && recorded_signal() == 0) {
    key_prompt(state);
  }
  close_console();
  return state.error_code == 0 ? kExitNormal : kExitFailure;
}

int run_started(RunState& state, void (*body)()) {
  FatalError failure{kOutOfStringSpace, kRunBody};
  try {
    body();
    return end_program(state, kEndOfRun);
  } catch (const FatalError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    // A text that could not be stored outside the services that map it.
  } catch (const SignalStop&) {
    // Not a failure: no report, and the process ends by the signal.
    return finish_run(state, failure.site);
  }
  state.error_code = failure.number;
  report_error(state, failure);
  return finish_run(state, failure.site);
}

int run_program(void (*body)()) {
  RunState state;
  try {
    if (!start_program(state)) return kExitFailure;
  } catch (const std::bad_alloc&) {
    fail_start(state, kStartupOutOfMemory, kOutOfMemory);
    return kExitFailure;
  }
  return run_started(state, body);
}

void exit_program(int status) {
  // A signal noticed at any point, up to the key prompt it ended, ends the
  // process now that the history is written and the terminal given back.
  if (const int signal_number = recorded_signal(); signal_number != 0) end_by_signal(signal_number);
  end_process(status);
}
