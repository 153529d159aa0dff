// The program's own run: the two input files read, every directory entry
// tallied and reported, the totals written.
#pragma once

#include <string>
#include <string_view>

#include "analysis/log_tally.h"
#include "analysis/run_options.h"
#include "analysis/script_report.h"
#include "text_services/program/program_run.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

// The run's three files, named as they stand in the directory it runs in.
inline constexpr std::string_view kDirectoryFile = "TULMA.FON";
inline constexpr std::string_view kLogFile = "tulma.log";
inline constexpr std::string_view kHistoryFile = "tulma.his";

// The channels of the run, fixed for its whole length.
inline constexpr Channel kDirectoryChannel = 1;
inline constexpr Channel kLogChannel = 2;
inline constexpr Channel kHistoryChannel = 3;

// Today's date as "mm-dd-yy", made afresh from the system date.
std::string stop_date();

// The whole run, from the dialing directory opened to the channels closed and
// the colour set back; returning from it is the normal end. The directory is
// read a batch of entries at a time and the log once for each batch; every
// entry is reported, and a failure raised, exactly as reading the log once
// for each entry alone would have it. The history is left alone when the
// options say so. Gives the document the options' format asks for, or
// nothing when they name none.
std::string run(const RunOptions& options);

// What the program's start and end need to know of a run with `options`.
RunSetting run_setting(const RunOptions& options);

// The run with `options`, with the words its end asks of it, as the
// program's start and end take it; `options` must outlast it.
RunBody run_body(const RunOptions& options);

// Why the run's figures are as they are when `file` has lines that end with
// LF only, and how the terminal program's own files end them.
std::string lf_only_consequence(std::string_view file);

// What to do instead when `file` cannot be written: for the history, the
// option that leaves it alone.
std::string unwritable_advice(std::string_view file);

// Where one entry's report goes.
struct EntryReports {
  bool history = true;                  // the history line is written
  ScriptReport* script = nullptr;       // gathers the entry, when not null
};

// One entry's report: its name on screen, its history line, its numbers on
// screen; then its numbers go into the totals.
void report_entry(std::string_view name, const EntryTally& tally, RunTotals& totals, const EntryReports& reports);

}  // namespace tullog
