// The run's figures for scripts: CSV, TSV or JSON in UTF-8 with LF line ends,
// one record a directory entry in directory order, then the totals and the
// two dates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_tally.h"

namespace tullog {

// The formats --format names, and their names in the same order.
enum class ScriptFormat { csv, tsv, json };
inline constexpr std::array<std::string_view, 3> kScriptFormatNames = {"csv", "tsv", "json"};

// What a CSV or TSV record's first field says it is: an entry's or the
// totals', in the run's documents and the history's alike.
inline constexpr std::string_view kEntryRecord = "entry";
inline constexpr std::string_view kTotalsRecord = "totals";

// One directory entry as the run reported it.
struct ScriptEntry {
  std::string name;  // the entry name: code page bytes, leading blanks kept, trailing ones dropped
  EntryTally tally;
};

// Everything a script report holds, gathered over the run.
struct ScriptReport {
  std::vector<ScriptEntry> entries;  // in directory order
  RunTotals totals;
  std::string start_date;
  std::string stop_date;
};

// Where a document goes: a file or pipe gets every character as it stands;
// on a terminal no control character but tab and LF is left to act, each
// shown as "\x" and two hexadecimal digits.
enum class ScriptTarget { stored, terminal };

// How standard output takes a document: as a terminal shows it, or stored.
ScriptTarget standard_output_target();

// The format a --format value names ("csv", "tsv", "json"); nothing for any other.
std::optional<ScriptFormat> script_format_named(std::string_view name);

// The whole document for `report` in `format`, as `target` takes it.
std::string script_report_text(const ScriptReport& report, ScriptFormat format,
                               ScriptTarget target = ScriptTarget::stored);

// How every document for scripts writes a code page text and a number, for
// the documents made elsewhere: a CSV field, quoted where it must be; a TSV
// field, escaped; a JSON string, quotes included; a number in the fewest
// characters that read back to it, never with an exponent (nothing in a
// field, null in JSON, for one that is not finite).
void append_csv_field(std::string& out, std::string_view text, ScriptTarget target);
void append_tsv_field(std::string& out, std::string_view text, ScriptTarget target);
void append_json_text(std::string& out, std::string_view text);
void append_field_figure(std::string& out, float value);
void append_json_figure(std::string& out, float value);

}  // namespace tullog
