// The report block every run appends to the history file, written to the
// channel the caller opened it on.
#pragma once

#include <string_view>

#include "analysis/log_tally.h"
#include "text_services/sequential_file.h"

namespace tullog {

// Lines 1 to 6: blank, title, blank, the two dates, rule, blank.
void write_history_header(Channel history, std::string_view start_date, std::string_view stop_date);

// One fixed-column line for a directory entry; the name is at most 30
// bytes (an entry name has 24).
void write_history_entry(Channel history, std::string_view entry_name, const EntryTally& tally);

// The four closing lines: dashes, totals, rule, blank.
void write_history_totals(Channel history, const RunTotals& totals);

}  // namespace tullog
