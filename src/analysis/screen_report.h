// The report on the text console: heading, one line per entry, totals.
#pragma once

#include <string_view>

#include "analysis/log_tally.h"

namespace tullog {

// Clears the screen and sets the title colour.
void start_screen();

// Title, the start and stop dates, and the rule.
void show_heading(std::string_view start_date, std::string_view stop_date);

// The entry name at column 5; the line stays open for the numbers.
void show_entry_name(std::string_view entry_name);

// The entry's minutes and calls under their pictures; ends the line.
void show_entry_numbers(const EntryTally& tally);

// show_entry_name and then show_entry_numbers, for a line with nothing
// written between them.
void show_entry_line(std::string_view entry_name, const EntryTally& tally);

// The totals block.
void show_totals(const RunTotals& totals);

// Sets the colour back to the normal one for what runs after the program.
void finish_screen();

}  // namespace tullog
