#include "analysis/run_sequence.h"

#include "analysis/history_report.h"
#include "analysis/log_tally.h"
#include "analysis/screen_report.h"
#include "host/clock.h"

namespace {

constexpr std::string_view kDirectoryFile = "TULMA.FON";
constexpr std::string_view kLogFile = "tulma.log";
constexpr std::string_view kHistoryFile = "tulma.his";

}  // namespace

std::string stop_date() {
  const std::string date = system_date_text();  // mm-dd-yyyy
  return date.substr(0, 6) + date.substr(date.size() - 2);
}

void run() {
  open_input(kDirectoryFile, kDirectoryChannel);
  start_screen();
  RunTotals totals;
  open_input(kLogFile, kLogChannel);
  const std::string start_date = scan_start_date(kLogChannel);
  close_channel(kLogChannel);
  show_heading(start_date, stop_date());
  open_append(kHistoryFile, kHistoryChannel);
  write_history_header(start_date, stop_date());

  while (!at_end(kDirectoryChannel)) {
    const std::string name = entry_name(read_line(kDirectoryChannel));
    EntryTally tally;
    open_input(kLogFile, kLogChannel);
    tally_entry(name, kLogChannel, tally);
    show_entry_name(name);
    write_history_entry(name, tally);
    show_entry_numbers(tally);
    close_channel(kLogChannel);
    totals.minutes = add_to_sum(totals.minutes, tally.minutes);
    totals.calls = add_to_sum(totals.calls, tally.calls);
  }

  show_totals(totals);
  write_history_totals(totals);
  close_channel(kDirectoryChannel);
  close_channel(kLogChannel);
  close_channel(kHistoryChannel);
  finish_screen();
}
