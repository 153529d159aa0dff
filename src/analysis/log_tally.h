// Reading the dialing directory and the call log by fixed columns: entry
// names, the start date, and each entry's calls and minutes.
#pragma once

#include <string>
#include <string_view>

#include "text_services/sequential_file.h"

// Minutes and calls of one directory entry.
struct EntryTally {
  float minutes = 0;
  float calls = 0;
};

// The entry name of a directory line: columns 1-24, trailing blanks removed.
std::string entry_name(std::string_view directory_line);

// Reads the log channel until its first date line and gives that line's date
// field, or "00/00/00" when there is none.
std::string scan_start_date(Channel log);

// Reads the freshly opened log channel to its end and adds the entry's calls
// and minutes into `tally`.
void tally_entry(std::string_view entry_name, Channel log, EntryTally& tally);

// The numeric value of a text; raises 13 or 6 for what cannot be a number.
double text_value(std::string_view text);

// sum + value, rounded once to a 64-bit significand and then to single.
float add_to_sum(float sum, double value);
