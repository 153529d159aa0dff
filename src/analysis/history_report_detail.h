// The history's entry line as text, for the tests of its columns; the
// program writes it with write_history_entry (history_report.h).
#pragma once

#include <string>
#include <string_view>

#include "analysis/log_tally.h"

namespace tullog::detail {

// The text of an entry line, as write_history_entry writes it.
std::string history_entry_line(std::string_view entry_name, const EntryTally& tally);

}  // namespace tullog::detail
