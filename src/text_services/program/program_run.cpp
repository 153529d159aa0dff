#include "text_services/program/program_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "host/file_system.h"
#include "host/keyboard.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "text_services/program/failure_line.h"
#include "text_services/channels/output_stream.h"
#include "text_services/scan/line_scan.h"
#include "text_services/channels/sequential_file.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kStartupOutOfMemory = "Out of memory";
constexpr std::string_view kStartupOutOfMemoryWords = "out of memory";
constexpr std::chrono::milliseconds kPromptPause{100};
// What the end of a run that ran out of memory may need: its report and its
// lines in plain words, the console's last output, the warnings.
constexpr std::size_t kMemoryReserve = 64 * 1024;

// The report goes out a byte at a time, so every byte is on standard output
// the moment it is produced, whatever fails after it; after whatever the
// console still holds for standard output.
void write_report_bytes(std::string_view text) {
  flush_console();
  for (const char byte : text) write_output(kStandardOutput, std::string_view(&byte, 1));
}

// Beside a document for scripts, standard output takes nothing else: the
// report is one line on standard error, ended as its other lines are;
// written without memory of its own, as memory may be what ran out.
void report_for_scripts(std::string_view line) {
  write_unreported(kStandardError, line);
  write_unreported(kStandardError, "\n");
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

// The words for standard error when even they find no memory, in pieces
// that need none.
void write_out_of_memory_words() {
  for (const std::string_view piece : {kProgramName, std::string_view(": "), kStartupOutOfMemoryWords, std::string_view("\n")}) {
    write_unreported(kStandardError, piece);
  }
}

// The failure in plain words, with what to do instead where the run's body
// knows it.
std::string failure_words(const FatalError& error, const RunBody& body) {
  const std::string_view file = error.context ? std::string_view(error.context->file) : std::string_view{};
  const std::string advice = body.unwritable_advice != nullptr ? body.unwritable_advice(file) : std::string();
  return failure_line(error, home_directory(), advice);
}

// The report on standard output and the failure in plain words on standard
// error: who reads only one of them still learns of it. Where standard
// error is what standard output is, the words wait until everything else
// is written: on the terminal, so that they stand above the shell prompt
// and leave the screen alone; in a file or pipe, so that the report stays
// whole. Standard output that is one of the run's files takes nothing, nor
// does standard error on that same file.
// Memory running out gives back the reserve first, so that the report, the
// closing of the channels and the terminal given back have the little they
// need; the texts are made before anything is written, and should even the
// reserve not do, the message alone is the report.
void report_error(RunState& state, const FatalError& error, const RunBody& body) {
  const bool into_run_file = error.context && error.context->standard_output;
  if (into_run_file && !state.error_stream_apart) return;
  if (error.number == ErrorNumber::kOutOfMemory || error.number == ErrorNumber::kOutOfStringSpace) {
    state.memory_reserve.reset();
  }
  std::string line;
  std::string words;
  try {
    line = error_report_text(error);
    words = failure_words(error, body);
  } catch (const std::bad_alloc&) {
    state.memory_reserve.reset();
    line.clear();
    words.clear();
  }
  const bool in_words = !words.empty();
  const auto say_words = [&] {
    if (in_words) {
      write_unreported(kStandardError, words);
    } else {
      write_out_of_memory_words();
    }
  };
  const std::string_view shown = line.empty() ? error_message(error.number) : std::string_view(line);
  if (state.script_output) {
    report_for_scripts(shown);
  } else if (!into_run_file) {
    report(state, shown);
  }
  if (state.script_output || state.error_stream_apart) {
    say_words();
    return;
  }
  try {
    state.waiting_error_lines += in_words ? words : std::string(kProgramName) + ": " + std::string(kStartupOutOfMemoryWords) + "\n";
  } catch (const std::bad_alloc&) {
    // Not kept for later: said now, above whatever the terminal shows.
    say_words();
  }
}

// Another run holds the history's lock: a user at a terminal learns why
// nothing happens. On the terminal the report is drawn on, the line goes
// where the console stands, and the console follows it.
void tell_lock_wait(std::string_view name) {
  if (!is_terminal(kStandardError)) return;
  const std::string line = lock_wait_line(name, LockWait{}.limit);
  const bool drawn = same_file(kStandardOutput, kStandardError) && !is_stream_mode() &&
                     console_state().used;
  if (!drawn) {
    flush_console();
    write_unreported(kStandardError, line);
    return;
  }
  // The terminal is in the display's modes: a line end is CR LF there.
  const std::string_view text = std::string_view(line).substr(0, line.size() - 1);
  allow_outside_text();
  if (console_state().column != 1) {
    write_unreported(kStandardError, kLineEnd);
    advance_row();
  }
  write_unreported(kStandardError, text);
  advance_over(text.size());
  write_unreported(kStandardError, kLineEnd);
  advance_row();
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
void fail_start(const RunState& state) {
  if (state.script_output) {
    report_for_scripts(kStartupOutOfMemory);
  } else {
    report(state, kStartupOutOfMemory);
  }
  // A process this short of memory may not be able to throw the exception
  // that would say it has none.
  write_out_of_memory_words();
}

// An exception that nothing catches ends the process by abort, where no
// handler can give the terminal back; it is given back here first.
[[noreturn]] void give_back_and_abort() {
  close_console();
  std::abort();
}

}  // namespace

std::optional<int> start_program(RunState& state, const RunSetting& setting) {
  // Before anything is opened: a closed standard stream would hand its
  // number to a file, and the report would be written into that file.
  if (fill_standard_streams().error != 0) return kExitFailure;
  choose_scan_kernel();
  // Every name the run opens and every directory its messages name is then
  // the one the user gave, through the current directory.
  if (!setting.directory.empty()) {
    if (const int error = enter_directory(setting.directory).error; error != 0) {
      write_unreported(kStandardError, directory_failure_line(setting.directory, error));
      return kExitUsage;
    }
  }
  // The memory check of the start: asked of malloc, as an exception (which
  // operator new would throw, even its nothrow form inside) needs memory
  // that a process this short of it may not have.
  state.script_output = setting.script_output;
  state.memory_reserve.reset(static_cast<char*>(std::malloc(kMemoryReserve)));
  if (!state.memory_reserve) {
    fail_start(state);
    return kExitFailure;
  }
  // Held open from here on, so that a directory renamed or replaced while
  // the run goes on keeps every byte; one that cannot be held leaves the
  // opens to find their names as they are then, and to report what fails.
  hold_run_directory();
  state.error_stream_apart = !same_file(kStandardOutput, kStandardError);
  handle_signals();
  set_lock_wait(LockWait{.notice = tell_lock_wait});
  std::set_terminate(give_back_and_abort);
  if (state.script_output) {
    open_console(nullptr, kNoStream, false);
  } else {
    // Only glyphs drawn on a terminal ask the locale, whose look-up reads
    // files of its own.
    open_console(open_terminal_display(), kStandardOutput, is_terminal(kStandardOutput) && terminal_shows_utf8());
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
      report_error(state, FatalError{error.number, site, error.context}, body);
    } catch (const std::bad_alloc&) {
      state.error_code = error_code(ErrorNumber::kOutOfMemory);
      report_error(state, FatalError{ErrorNumber::kOutOfMemory, site}, body);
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
  if (status == kExitNormal && recorded_signal() == 0) write_output(kStandardOutput, state.end_output);
  write_unreported(kStandardError, state.waiting_error_lines);
  state.waiting_error_lines.clear();
  // A report or document that standard output did not take whole is a
  // failure of the run, told once, after the history is written; a reader
  // that stopped reading wanted no more. A run a signal ends says nothing.
  if (const int lost = output_failure(kStandardOutput); lost != 0 && !reader_gone(lost) && recorded_signal() == 0) {
    write_unreported(kStandardError, output_failure_line(lost));
    status = kExitFailure;
  }
  try {
    for (const std::string& file : files_with_lf_only()) {
      write_unreported(kStandardError, lf_only_line(file, body.lf_only_consequence(file)));
    }
  } catch (const std::bad_alloc&) {
    // Only a warning: without memory for its words, the run ends without it.
  }
  // A later run in this process, a test's or a fuzzer's, learns its own.
  end_channel_run();
  return status;
}

namespace {

// `work`, then end_program; a FatalError raised in it is reported and the
// run ends through finish_run, as SignalStop does without a report. Gives
// the exit status, the worse of the work's and the end's.
template <typename Work>
int run_guarded(RunState& state, const RunBody& body, Work work) {
  FatalError failure{ErrorNumber::kOutOfStringSpace, kRunBody};
  try {
    const int status = work();
    return std::max(status, end_program(state, body, kEndOfRun));
  } catch (const FatalError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    // A text that could not be stored outside the services that map it.
  } catch (const SignalStop&) {
    // Not a failure: no report, and the process ends by the signal.
    return finish_run(state, failure.site, body);
  }
  state.error_code = error_code(failure.number);
  report_error(state, failure, body);
  return finish_run(state, failure.site, body);
}

// A reading run opens no input whose line ends could be warned about.
std::string no_consequence(std::string_view) { return {}; }

}  // namespace

int run_started(RunState& state, const RunBody& body) {
  return run_guarded(state, body, [&] {
    state.end_output = body.run();
    return static_cast<int>(kExitNormal);
  });
}

namespace {

// start_program, memory running out in it told as the start's failure.
std::optional<int> start_or_fail(RunState& state, const RunSetting& setting) {
  try {
    return start_program(state, setting);
  } catch (const std::bad_alloc&) {
    fail_start(state);
    return kExitFailure;
  }
}

}  // namespace

int run_program(const RunSetting& setting, const RunBody& body) {
  RunState state;
  if (const std::optional<int> status = start_or_fail(state, setting)) return *status;
  return run_started(state, body);
}

int run_reading_program(const RunSetting& setting, const std::function<int()>& body) {
  RunState state;
  if (const std::optional<int> status = start_or_fail(state, RunSetting{setting.directory, true})) return *status;
  const RunBody reading{nullptr, no_consequence};
  return run_guarded(state, reading, body);
}

void exit_program(int status) {
  // A signal noticed at any point, up to the key prompt it ended, ends the
  // process now that the history is written and the terminal given back.
  if (const int signal_number = recorded_signal(); signal_number != 0) end_by_signal(signal_number);
  end_process(status);
}

}  // namespace tullog
