// The report block every run appends to the history file, written to the
// channel the caller opened it on.
#pragma once

#include <string_view>

#include "analysis/log_tally.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

// The fixed texts and widths of a report block: written here, and looked
// for when the history is read back.
namespace history_layout {
inline constexpr std::string_view kBlankLine = " ";
inline constexpr std::string_view kTitle = " {TULMA} Log Analyzer V1.0";
inline constexpr std::string_view kStartDateLabel = " Start Date: ";
inline constexpr std::string_view kDateGap = "                    ";
inline constexpr std::string_view kStopDateLabel = "Stop Date: ";
inline constexpr std::size_t kStopDateSize = 8;  // the clock's date as mm-dd-yy
inline constexpr std::string_view kRule = " ===========================================================";
inline constexpr std::string_view kTotalsDashes = "                                   ---------      ----------";
inline constexpr std::string_view kTotalsLabel = " TOTALS                           ";
inline constexpr std::string_view kTotalsMinutes = " Mins.     ";
inline constexpr std::string_view kSeparator = "    ";
inline constexpr std::string_view kMinutesWord = " Mins.";
inline constexpr std::string_view kCallsWord = " Calls";
// The field an entry's name is padded to, wider than the name itself.
inline constexpr std::size_t kHistoryNameField = 30;
inline constexpr std::size_t kNumberWidth = 5;   // a number of an entry line, blanks before it up to this width
inline constexpr std::size_t kLongestNumber = 13;  // " 1.234568E+07"
}  // namespace history_layout

// Lines 1 to 6: blank, title, blank, the two dates, rule, blank.
void write_history_header(Channel history, std::string_view start_date, std::string_view stop_date);

// One fixed-column line for a directory entry; the name is at most 30
// bytes (an entry name has 24).
void write_history_entry(Channel history, std::string_view entry_name, const EntryTally& tally);

// The four closing lines: dashes, totals, rule, blank.
void write_history_totals(Channel history, const RunTotals& totals);

}  // namespace tullog
