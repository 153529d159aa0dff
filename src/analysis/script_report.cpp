#include "analysis/script_report.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "host/code_page_437.h"
#include "host/process.h"

namespace tullog {

namespace {

// The column names of the CSV and TSV documents, and the record kinds of
// their first column. Every record has every column, so each column holds one
// kind of value from top to bottom and a record is told by its first field
// alone: an entry named "TOTALS", or one with an empty name, is still an entry.
constexpr std::array<std::string_view, 6> kColumns = {"record", "name", "minutes", "calls", "start_date", "stop_date"};
constexpr std::string_view kDatesRecord = "dates";

constexpr char kCsvSeparator = ',';
constexpr char kTsvSeparator = '\t';
constexpr char kQuote = '"';
constexpr char kBlank = ' ';
constexpr char kDelete = 0x7F;
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Room for any single in fixed notation: 39 integer digits at most, or 45
// decimals below 1, and a sign and a point.
constexpr std::size_t kNumberRoom = 64;

// Codes 0-31 and 127 are the control characters of the same numbers here, not
// the symbols the PC's screen draws for them: in a file a tab is a tab and a
// line feed a line feed, and a script compares names with what the directory
// holds. The other codes are the code page's characters.
bool is_control(unsigned char code) { return code < 0x20 || code == kDelete; }

char32_t character_of(unsigned char code) { return is_control(code) ? char32_t{code} : code_page_437_glyph(code); }

void append_character(std::string& out, unsigned char code) { append_utf8(out, character_of(code)); }

// C0 but tab and LF, DEL and C1: what a terminal would act upon. Tab and LF
// only lay the document out.
bool acts_on_terminal(char32_t character) {
  return (character < 0x20 && character != '\t' && character != '\n') || (character >= kDelete && character <= 0x9F);
}

// A character of a text on a terminal: one that would act there as "\x" and
// its code in two hexadecimal digits, so that it is seen and does nothing.
void append_shown_character(std::string& out, unsigned char code) {
  const char32_t character = character_of(code);
  if (!acts_on_terminal(character)) {
    append_utf8(out, character);
    return;
  }
  out += "\\x";
  out += kHexDigits[(character >> 4) & 0xF];
  out += kHexDigits[character & 0xF];
}

using AppendCharacter = void (*)(std::string&, unsigned char);

// A single in the fewest characters that read back to the same single,
// always without an exponent: a spreadsheet, awk and a JSON reader all take
// "100000" as the number, where some show "1e+05" as text. Among texts of the
// same length the nearest is written, so a whole number has its own digits:
// above 2^24 a single holds only some whole numbers, and the one held is
// written rather than a rounder neighbour that merely reads back to it.
void append_number(std::string& out, float value) {
  std::array<char, kNumberRoom> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) return;  // kNumberRoom holds every single
  out.append(digits.data(), end);
}

// Whether the number can be written at all: the tally's sums are always
// finite (no field adds more than 99 minutes), but a document never holds
// "inf" or "nan", which JSON does not have and a spreadsheet takes as text.
bool is_writable(float value) { return std::isfinite(value); }

// A number in CSV and TSV: an empty field for one that cannot be written.
// Calls are whole numbers as the tally adds only ones, and come out with no
// point; a fraction would still be written as one.
void append_field_number(std::string& out, float value) {
  if (is_writable(value)) append_number(out, value);
}

// RFC 4180: a field holding the separator, a quote or a line end goes in
// quotes, its quotes doubled. So does one holding any other control
// character, which is kept as it stands, or beginning or ending with a blank,
// which some readers would otherwise drop. Names have no trailing blanks, but
// a start date is whatever eight bytes the log holds.
bool needs_quotes(std::string_view text) {
  if (!text.empty() && (text.front() == kBlank || text.back() == kBlank)) return true;
  for (const char c : text) {
    if (c == kCsvSeparator || c == kQuote || is_control(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void append_csv_text(std::string& out, std::string_view text, AppendCharacter append) {
  const bool quoted = needs_quotes(text);
  if (quoted) out += kQuote;
  for (const char c : text) {
    if (c == kQuote) out += kQuote;
    append(out, static_cast<unsigned char>(c));
  }
  if (quoted) out += kQuote;
}

// A TSV field cannot hold a tab or a line end: those and the backslash that
// starts an escape are written as \t, \n, \r and \\. Other control characters
// do not end a field or a record and are kept as they stand.
void append_tsv_text(std::string& out, std::string_view text, AppendCharacter append) {
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: append(out, static_cast<unsigned char>(c)); break;
    }
  }
}

void append_json_string(std::string& out, std::string_view text) {
  out += kQuote;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (is_control(code)) {
          // JSON would take DEL as it stands; escaped like the others, no
          // control character of a name is left unseen in the text.
          out += "\\u00";
          out += kHexDigits[code >> 4];
          out += kHexDigits[code & 0xF];
        } else {
          append_character(out, code);
        }
        break;
    }
  }
  out += kQuote;
}

// A number in JSON: null for one that cannot be written.
void append_json_number(std::string& out, float value) {
  if (is_writable(value)) {
    append_number(out, value);
  } else {
    out += "null";
  }
}

using AppendText = void (*)(std::string&, std::string_view, AppendCharacter);

struct FieldFormat {
  char separator;
  AppendText append_text;
  AppendCharacter append_character;
};

// One record of the CSV and TSV layout; the fields a record kind leaves
// empty are nothing between separators.
struct Record {
  std::string_view kind;
  std::string_view name;
  std::optional<float> minutes;
  std::optional<float> calls;
  std::string_view start_date;
  std::string_view stop_date;
};

void append_record(std::string& out, const FieldFormat& format, const Record& record) {
  out += record.kind;
  out += format.separator;
  format.append_text(out, record.name, format.append_character);
  out += format.separator;
  if (record.minutes) append_field_number(out, *record.minutes);
  out += format.separator;
  if (record.calls) append_field_number(out, *record.calls);
  out += format.separator;
  format.append_text(out, record.start_date, format.append_character);
  out += format.separator;
  format.append_text(out, record.stop_date, format.append_character);
  out += '\n';
}

std::string field_document(const ScriptReport& report, const FieldFormat& format) {
  std::string out;
  for (std::size_t column = 0; column < kColumns.size(); ++column) {
    if (column > 0) out += format.separator;
    out += kColumns[column];
  }
  out += '\n';
  for (const ScriptEntry& entry : report.entries) {
    append_record(out, format,
                  {.kind = kEntryRecord,
                   .name = entry.name,
                   .minutes = entry.tally.minutes,
                   .calls = entry.tally.calls,
                   .start_date = {},
                   .stop_date = {}});
  }
  append_record(out, format,
                {.kind = kTotalsRecord,
                 .name = {},
                 .minutes = report.totals.minutes,
                 .calls = report.totals.calls,
                 .start_date = {},
                 .stop_date = {}});
  append_record(out, format,
                {.kind = kDatesRecord,
                 .name = {},
                 .minutes = std::nullopt,
                 .calls = std::nullopt,
                 .start_date = report.start_date,
                 .stop_date = report.stop_date});
  return out;
}

// One JSON document, an entry a line, so that grep and a reader of the text
// find their way as well as a JSON parser.
std::string json_document(const ScriptReport& report) {
  std::string out = "{\n  \"start_date\": ";
  append_json_string(out, report.start_date);
  out += ",\n  \"stop_date\": ";
  append_json_string(out, report.stop_date);
  out += ",\n  \"entries\": [";
  const char* separator = "\n";
  for (const ScriptEntry& entry : report.entries) {
    out += separator;
    out += "    {\"name\": ";
    append_json_string(out, entry.name);
    out += ", \"minutes\": ";
    append_json_number(out, entry.tally.minutes);
    out += ", \"calls\": ";
    append_json_number(out, entry.tally.calls);
    out += '}';
    separator = ",\n";
  }
  if (!report.entries.empty()) out += "\n  ";
  out += "],\n  \"totals\": {\"minutes\": ";
  append_json_number(out, report.totals.minutes);
  out += ", \"calls\": ";
  append_json_number(out, report.totals.calls);
  out += "}\n}\n";
  return out;
}

}  // namespace

std::optional<ScriptFormat> script_format_named(std::string_view name) {
  for (std::size_t at = 0; at < kScriptFormatNames.size(); ++at) {
    if (kScriptFormatNames[at] == name) return static_cast<ScriptFormat>(at);
  }
  return std::nullopt;
}

namespace {

AppendCharacter character_for(ScriptTarget target) {
  return target == ScriptTarget::terminal ? append_shown_character : append_character;
}

}  // namespace

ScriptTarget standard_output_target() {
  return is_terminal(kStandardOutput) ? ScriptTarget::terminal : ScriptTarget::stored;
}

std::string script_report_text(const ScriptReport& report, ScriptFormat format, ScriptTarget target) {
  // JSON escapes every control character wherever it goes.
  const AppendCharacter append = character_for(target);
  switch (format) {
    case ScriptFormat::csv: return field_document(report, {kCsvSeparator, append_csv_text, append});
    case ScriptFormat::tsv: return field_document(report, {kTsvSeparator, append_tsv_text, append});
    case ScriptFormat::json: return json_document(report);
  }
  return {};
}

void append_csv_field(std::string& out, std::string_view text, ScriptTarget target) {
  append_csv_text(out, text, character_for(target));
}
void append_tsv_field(std::string& out, std::string_view text, ScriptTarget target) {
  append_tsv_text(out, text, character_for(target));
}
void append_json_text(std::string& out, std::string_view text) { append_json_string(out, text); }
void append_field_figure(std::string& out, float value) { append_field_number(out, value); }
void append_json_figure(std::string& out, float value) { append_json_number(out, value); }

}  // namespace tullog
