#include "analysis/run_sequence.h"

#include <initializer_list>

#include "analysis/entry_batch.h"
#include "analysis/error_locations.h"
#include "analysis/history_report.h"
#include "analysis/screen_report.h"
#include "analysis/single_sum.h"
#include "host/clock.h"
#include "host/process.h"

namespace tullog {

std::string stop_date() {
  const std::string date = system_date_text();  // mm-dd-yyyy
  // Keeps "mm-dd-" and the last two digits of the year: "03-15-1994" becomes "03-15-94".
  return date.substr(0, 6) + date.substr(date.size() - 2);
}

std::string run(const RunOptions& options) {
  // Before any file is read or written: a report written to standard output
  // that is one of these files would overwrite it. The directory's open
  // site, since a name the opens refuse fails here as that open would.
  refuse_standard_output({kDirectoryFile, kLogFile, kHistoryFile}, call_site::kOpenDirectory);
  const std::optional<ScriptFormat> format = script_format_named(options.format);
  ScriptReport script;
  const EntryReports reports{!options.no_history, format ? &script : nullptr};
  open_input(kDirectoryFile, kDirectoryChannel, call_site::kOpenDirectory);
  start_screen();
  RunTotals totals;
  open_input(kLogFile, kLogChannel, call_site::kOpenLogForDate);
  const std::string start_date = scan_start_date(kLogChannel);
  close_channel(kLogChannel, call_site::kCloseLogAfterDate);
  show_heading(start_date, stop_date());
  if (reports.history) {
    open_append(kHistoryFile, kHistoryChannel, call_site::kOpenHistory);
    write_history_header(kHistoryChannel, start_date, stop_date());
  }
  // The whole directory, then one pass over the log for all its entries.
  DirectoryBatch batch;
  // Its size lets the batch make room for every name at once.
  const std::optional<InputAtOffsets> directory_file =
      unread_regular_input(kDirectoryChannel, call_site::kReadDirectory);
  read_directory_batch(kDirectoryChannel, batch, kAllEntries, call_site::kReadDirectory,
                       directory_file ? directory_file->size : 0);
  BatchTally tally;
  open_input(kLogFile, kLogChannel, call_site::kOpenLogForTally);
  tally_entries(batch.names, kLogChannel, tally, TallyPlan{.ask_threads = tally_threads},
                call_site::kTallyLog);
  close_channel(kLogChannel, call_site::kCloseLogAfterTally);
  for (std::size_t entry = 0; entry < batch.names.size(); ++entry) {
    if (entry == tally.complete) raise_again(*tally.failure);
    report_entry(batch.names[entry].text(), tally.tallies[entry], totals, reports);
  }
  if (batch.failure) raise_again(*batch.failure);

  show_totals(totals);
  if (reports.history) write_history_totals(kHistoryChannel, totals);
  close_channel(kDirectoryChannel, call_site::kCloseDirectory);
  close_channel(kLogChannel, call_site::kCloseLog);
  close_channel(kHistoryChannel, call_site::kCloseHistory);
  finish_screen();
  if (!format) return {};
  script.totals = totals;
  script.start_date = start_date;
  script.stop_date = stop_date();
  // Read on a terminal, a name's control characters are shown, not obeyed.
  const ScriptTarget target = standard_output_target();
  return script_report_text(script, *format, target);
}

RunSetting run_setting(const RunOptions& options) {
  return RunSetting{.directory = options.directory, .script_output = !options.format.empty() || options.history};
}

RunBody run_body(const RunOptions& options) {
  // A reference alone, which the body holds without asking for memory: the
  // process may have too little for even that until start_program has seen
  // to it.
  return RunBody{[&options] { return run(options); }, lf_only_consequence, unwritable_advice};
}

std::string lf_only_consequence(std::string_view file) {
  constexpr std::string_view kOwnLineEnds = "; the terminal program ends them with CR LF";
  std::string consequence = "so it was read as one line";
  if (file == kLogFile) consequence = "so no call was counted";
  if (file == kDirectoryFile) consequence = "so it was read as one entry";
  return consequence + std::string(kOwnLineEnds);
}

std::string unwritable_advice(std::string_view file) {
  if (file == kHistoryFile) return "use -n to look without writing the history";
  return {};
}

void report_entry(std::string_view name, const EntryTally& tally, RunTotals& totals, const EntryReports& reports) {
  if (reports.history) {
    // A history line that fails leaves the screen line with its name alone.
    show_entry_name(name);
    write_history_entry(kHistoryChannel, name, tally);
    show_entry_numbers(tally);
  } else {
    show_entry_line(name, tally);
  }
  if (reports.script != nullptr) reports.script->entries.push_back(ScriptEntry{std::string(name), tally});
  totals.minutes = add_to_sum(totals.minutes, tally.minutes);
  totals.calls = add_to_sum(totals.calls, tally.calls);
}

}  // namespace tullog
