#include "analysis/history_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "analysis/error_locations.h"
#include "analysis/run_sequence.h"
#include "host/code_page_437.h"
#include "host/process.h"
#include "host/terminal.h"
#include "text_services/program/failure_line.h"
#include "text_services/channels/sequential_file.h"
#include "text_services/channels/output_stream.h"

namespace tullog {

namespace {

constexpr char kLineEnd = '\n';
constexpr std::string_view kColumnGap = "  ";
constexpr std::string_view kNoChange = "-";
constexpr std::string_view kNewEntry = "new";
constexpr std::string_view kGoneEntry = "gone";
constexpr char kDelete = 0x7F;

// The table's name column is as wide as a directory's names at least, so
// that tables of different runs line up.
constexpr std::size_t kTableNameWidth = kEntryNameWidth;

// Room for a change in fixed notation: the widest single has 39 digits
// before its point and the finest 45 after it.
constexpr std::size_t kChangeRoom = 128;

// How many stretches of unread lines the line on standard error names.
constexpr std::size_t kUnreadNamed = 10;

// Written out once this much is waiting, at the end of a block or a row.
constexpr std::size_t kOutputPiece = 64 * 1024;

// The CSV and TSV columns; every record has all of them.
constexpr std::array<std::string_view, 7> kColumns = {"record", "block", "start_date", "stop_date",
                                                      "name",   "minutes", "calls"};

struct Column {
  std::string_view heading;
  bool left = false;  // text columns are aligned left, numbers right
};

constexpr std::array<Column, 8> kRunColumns = {{{"Run"},
                                                {"Start", true},
                                                {"Stop", true},
                                                {"Entries"},
                                                {"Calls"},
                                                {"Minutes"},
                                                {"Calls +/-"},
                                                {"Minutes +/-"}}};
constexpr std::array<Column, 5> kEntryColumns = {
    {{"Name", true}, {"Calls"}, {"Minutes"}, {"Calls +/-"}, {"Minutes +/-"}}};

using EntryCells = std::array<std::string, kEntryColumns.size()>;

// The columns a text takes on a terminal: one a character.
std::size_t shown_width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The bytes a table shows as they are: printable ASCII but the backslash.
// Looked up a byte at a time, a table made once.
const std::array<bool, 256> kShownAsIs = [] {
  std::array<bool, 256> as_is{};
  for (std::size_t code = 0; code < as_is.size(); ++code) {
    as_is[code] = is_printable_ascii(static_cast<unsigned char>(code)) && code != '\\';
  }
  return as_is;
}();

bool is_shown_as_is(char c) { return kShownAsIs[static_cast<unsigned char>(c)]; }

// A text of the file as the table shows it: the code page's characters in
// UTF-8 or, without UTF-8, only printable ASCII as it is; nothing that a
// terminal acts upon, nor a backslash, stands as itself.
std::string shown_text(std::string_view bytes, bool utf8) {
  // Nearly every date and name is printable ASCII, shown as it is.
  if (std::all_of(bytes.begin(), bytes.end(), is_shown_as_is)) {
    return std::string(bytes);
  }
  if (!utf8) {
    // A byte alone: one from 128 up is never a character, and is escaped.
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); ++at) text += visible_text(bytes.substr(at, 1));
    return text;
  }
  std::string text;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == kDelete) {
      text += c;
    } else {
      append_utf8(text, code_page_437_glyph(code));
    }
  }
  return visible_text(text);
}

// Whole numbers, nearly every figure, as their digits: what the documents'
// shortest form gives them, without its search. Below this every single
// that is whole fits a 64-bit integer exactly.
constexpr float kWholeLimit = 9007199254740992.0f;  // 2^53

bool is_small_whole(float value) {
  // Told by the integer it converts to: no rounding call a figure.
  return std::fabs(value) < kWholeLimit && static_cast<float>(static_cast<std::int64_t>(value)) == value;
}

// Room for any 64-bit integer and its sign.
constexpr std::size_t kWholeRoom = 24;

// Below this a whole number is written by write_whole, nearly every figure.
constexpr std::int64_t kPairedLimit = 100'000'000;

// The digits of 00 to 99, two a number.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// A whole number written at `at` as to_chars writes it, one from 0 up to
// kPairedLimit two digits at a time from its end, without to_chars's
// general path; gives its end.
char* write_whole(char* at, std::int64_t whole) {
  if (whole < 0 || whole >= kPairedLimit) return std::to_chars(at, at + kWholeRoom, whole).ptr;
  auto number = static_cast<std::uint32_t>(whole);
  std::size_t digits = 1;
  for (std::uint32_t power = 10; digits < 8 && number >= power; power *= 10) ++digits;
  char* const end = at + digits;
  char* place = end;
  for (; number >= 100; number /= 100) {
    place -= 2;
    std::copy_n(kDigitPairs.begin() + 2 * (number % 100), 2, place);
  }
  if (number >= 10) {
    std::copy_n(kDigitPairs.begin() + 2 * number, 2, place - 2);
  } else {
    place[-1] = static_cast<char>('0' + number);
  }
  return end;
}

void append_whole(std::string& out, double value) {
  std::array<char, kWholeRoom> digits;  // written before read: no need to clear it a figure at a time
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(value)).ptr;
  out.append(digits.data(), end);
}

void append_count(std::string& out, std::uint64_t count) {
  std::array<char, kWholeRoom> digits;  // written before read
  out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr);
}

void append_field_value(std::string& out, float value) {
  if (is_small_whole(value)) {
    append_whole(out, value);
  } else {
    append_field_figure(out, value);
  }
}

void append_json_value(std::string& out, float value) {
  if (is_small_whole(value)) {
    append_whole(out, value);
  } else {
    append_json_figure(out, value);
  }
}

// The most a figure takes: a single in fixed notation has 48 characters at
// most, its sign and point included.
constexpr std::size_t kFigureRoom = 64;

// Records put together in place, many after one another, and added to
// the document a stretch at a time: one append a stretch rather than one a
// field, and fields of a known most size copied whole, as a few wide moves.
class RecordWriter {
 public:
  static constexpr std::size_t kRoom = 64 * 1024;
  // The most bytes a record put in place takes.
  static constexpr std::size_t kRecordRoom = 512;

  // Writes at `bytes` (kRoom of them), then into `out`.
  RecordWriter(char* bytes, std::string& out) : bytes_(bytes), at_(bytes), out_(out) {}
  // Room for a record of at most kRecordRoom bytes: what waits is added
  // to the document first where there is not.
  void begin_record() {
    if (static_cast<std::size_t>(at_ - bytes_) > kRoom - kRecordRoom) flush();
  }
  // Adds what waits to the document: before the document is added to
  // otherwise, and at the block's end.
  void flush() {
    out_.append(bytes_, at_);
    at_ = bytes_;
  }
  void put(std::string_view text) { at_ = std::copy(text.begin(), text.end(), at_); }
  void put(char c) { *at_++ = c; }
  // The first `size` of the kMost bytes at `from`, all of which may be read.
  template <std::size_t kMost>
  void put_first(const char* from, std::size_t size) {
    std::memcpy(at_, from, kMost);
    at_ += size;
  }
  // A figure as append_field_value or append_json_value writes it.
  void put_figure(float value, void (*append_other)(std::string&, float)) {
    if (is_small_whole(value)) {
      at_ = write_whole(at_, static_cast<std::int64_t>(value));
      return;
    }
    other_.clear();
    append_other(other_, value);
    put(other_);
  }

 private:
  char* bytes_;
  char* at_;
  std::string& out_;
  std::string other_;  // a figure that is no small whole number, as the documents write it
};

std::string figure(float value) {
  std::string text;
  append_field_value(text, value);
  return text;
}

// A figure as figure() makes it, written at `at`, which has kFigureRoom
// bytes of room; gives its end.
char* write_figure(char* at, float value) {
  if (is_small_whole(value)) return write_whole(at, static_cast<std::int64_t>(value));
  const std::string text = figure(value);
  return std::copy(text.begin(), text.end(), at);
}

// The decimals of a figure as written.
int decimals_of(std::string_view text) {
  const std::size_t point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// What a figure's text would take of decimals, made only when asked.
constexpr int kDecimalsUnknown = -1;

// The change from one figure to another, exact in double precision and
// written to the decimals of the finer of the two: the history holds 1247.6
// and 1256, whose change is 8.4 whatever their singles' binary digits.
// The figures' decimals, where given, are those of the texts figure() makes
// of them. Written at `at`, with kChangeRoom + 1 bytes of room; gives its
// end.
char* write_change(char* at, float now, float before, int now_decimals = kDecimalsUnknown,
                   int before_decimals = kDecimalsUnknown) {
  const double difference = static_cast<double>(now) - static_cast<double>(before);
  if (difference == 0) return std::copy(kNoChange.begin(), kNoChange.end(), at);
  char* const start = at;
  if (difference > 0) *at++ = '+';
  if (is_small_whole(now) && is_small_whole(before)) {
    return std::to_chars(at, at + kWholeRoom, static_cast<std::int64_t>(difference)).ptr;
  }
  if (now_decimals == kDecimalsUnknown) now_decimals = decimals_of(figure(now));
  if (before_decimals == kDecimalsUnknown) before_decimals = decimals_of(figure(before));
  const auto [end, error] =
      std::to_chars(at, at + kChangeRoom, difference, std::chars_format::fixed, std::max(now_decimals, before_decimals));
  if (error != std::errc{}) return write_figure(start, static_cast<float>(difference));
  return end;
}

// The same as a text.
std::string change(float now, float before) {
  std::array<char, kChangeRoom + 1> text;  // written before read
  return std::string(text.data(), write_change(text.data(), now, before));
}

// A row of a table under `columns` of the given widths: each cell padded
// to its column's width, the trailing blanks dropped, an LF at its end.
template <std::size_t kCount, typename Cells>
void append_row(std::string& out, const std::array<Column, kCount>& columns,
                const std::array<std::size_t, kCount>& widths, const Cells& cells) {
  const std::size_t start = out.size();
  for (std::size_t column = 0; column < kCount; ++column) {
    const std::string_view cell = cells[column];
    const std::size_t fill = widths[column] - shown_width(cell);
    if (column > 0) out += kColumnGap;
    if (!columns[column].left) out.append(fill, ' ');
    out += cell;
    if (columns[column].left && column + 1 < kCount) out.append(fill, ' ');
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += kLineEnd;
}

// The widths the columns' headings take, the first at least `first_width`.
template <std::size_t kCount>
std::array<std::size_t, kCount> heading_widths(const std::array<Column, kCount>& columns,
                                               std::size_t first_width = 0) {
  std::array<std::size_t, kCount> widths{};
  for (std::size_t column = 0; column < kCount; ++column) widths[column] = shown_width(columns[column].heading);
  widths[0] = std::max(widths[0], first_width);
  return widths;
}

// The headings' row of a table of `rows` rows of the given widths, room
// made for them all.
template <std::size_t kCount>
void append_headings(std::string& out, const std::array<Column, kCount>& columns,
                     const std::array<std::size_t, kCount>& widths, std::size_t rows) {
  std::size_t line_width = 1;
  for (std::size_t column = 0; column < kCount; ++column) line_width += widths[column] + kColumnGap.size();
  out.reserve(out.size() + (rows + 1) * line_width);
  std::array<std::string_view, kCount> headings;
  for (std::size_t column = 0; column < kCount; ++column) headings[column] = columns[column].heading;
  append_row(out, columns, widths, headings);
}

// The table of the rows `cells` under the columns' headings.
template <std::size_t kCount>
void append_table(std::string& out, const std::array<Column, kCount>& columns,
                  const std::vector<std::array<std::string, kCount>>& cells, std::size_t first_width = 0) {
  std::array<std::size_t, kCount> widths = heading_widths(columns, first_width);
  for (const auto& row : cells) {
    for (std::size_t column = 0; column < kCount; ++column) {
      widths[column] = std::max(widths[column], shown_width(row[column]));
    }
  }
  append_headings(out, columns, widths, cells.size());
  for (const auto& row : cells) append_row(out, columns, widths, row);
}

void append_changes(std::string& out, const HistoryBlock& before, const HistoryBlock& last, bool utf8) {
  // Entries are matched by name, the second of a name with the second.
  std::map<std::pair<std::string_view, std::size_t>, std::size_t> earlier;
  std::map<std::string_view, std::size_t> seen;
  for (std::size_t at = 0; at < before.entries.size(); ++at) {
    const std::string_view name = before.entries[at].name();
    earlier.emplace(std::pair{name, seen[name]++}, at);
  }
  seen.clear();
  std::vector<bool> matched(before.entries.size(), false);
  std::vector<EntryCells> rows;
  for (const HistoryEntry& entry : last.entries) {
    const std::string_view name = entry.name();
    const auto found = earlier.find(std::pair{name, seen[name]++});
    const EntryTally& now = entry.tally;
    if (found == earlier.end()) {
      rows.push_back({shown_text(name, utf8), figure(now.calls), figure(now.minutes), std::string(kNewEntry),
                      std::string(kNewEntry)});
      continue;
    }
    matched[found->second] = true;
    const EntryTally& then = before.entries[found->second].tally;
    if (now.calls == then.calls && now.minutes == then.minutes) continue;
    rows.push_back({shown_text(name, utf8), figure(now.calls), figure(now.minutes), change(now.calls, then.calls),
                    change(now.minutes, then.minutes)});
  }
  for (std::size_t at = 0; at < before.entries.size(); ++at) {
    if (matched[at]) continue;
    rows.push_back({shown_text(before.entries[at].name(), utf8), {}, {}, std::string(kGoneEntry),
                    std::string(kGoneEntry)});
  }
  out += kLineEnd;
  const std::string runs = "run " + std::to_string(last.number) + " (" + shown_text(last.stop_date, utf8) +
                           ") since run " + std::to_string(before.number) + " (" +
                           shown_text(before.stop_date, utf8) + ")";
  if (rows.empty()) {
    out += "No entry changed in " + runs + ".";
    out += kLineEnd;
    return;
  }
  out += "Changed in " + runs + ":";
  out += kLineEnd;
  append_table(out, kEntryColumns, rows, kTableNameWidth);
}

// Printable ASCII with none of the bytes a document quotes or escapes
// (quote, comma, backslash): nearly every name and date, written as it
// stands in every format, on a terminal too.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int code = ' '; code < kDelete; ++code) plain[static_cast<std::size_t>(code)] = true;
  for (const char c : {'"', ',', '\\'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

bool is_plain(std::string_view text) {
  bool plain = true;
  // Every byte looked at, without a branch a byte.
  for (const char c : text) plain &= kPlainBytes[static_cast<unsigned char>(c)];
  return plain;
}

// What parts a record's fields: a comma in CSV, a tab in TSV.
constexpr char separator_of(bool csv) { return csv ? ',' : '\t'; }

// CSV quotes a plain text only for a blank at either end.
bool quotes_plain(bool csv, std::string_view text) {
  return csv && !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// A field of a CSV or TSV record as the documents write it.
void append_field_text(std::string& out, bool csv, std::string_view text, ScriptTarget target) {
  if (!is_plain(text)) {
    (csv ? append_csv_field : append_tsv_field)(out, text, target);
    return;
  }
  const bool quoted = quotes_plain(csv, text);
  if (quoted) out += '"';
  out += text;
  if (quoted) out += '"';
}

void append_json_name(std::string& out, std::string_view text) {
  if (!is_plain(text)) {
    append_json_text(out, text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A record's fields after its kind up to its name, the same for every
// record of a block: made once a block.
void append_block_fields(std::string& out, bool csv, ScriptTarget target, const HistoryBlock& block) {
  const char separator = separator_of(csv);
  out += separator;
  append_count(out, block.number);
  out += separator;
  append_field_text(out, csv, block.start_date, target);
  out += separator;
  append_field_text(out, csv, block.stop_date, target);
  out += separator;
}

// The fields a block's records share, and the same in room that may be
// read whole where they are short.
struct BlockFields {
  static constexpr std::size_t kShort = 64;
  std::string_view text;
  std::array<char, kShort> padded{};  // the text's bytes first, where it is short
  bool short_text = false;

  explicit BlockFields(std::string_view fields) : text(fields), short_text(fields.size() <= kShort) {
    if (short_text) std::copy(fields.begin(), fields.end(), padded.begin());
  }
};

void append_field_record(RecordWriter& records, std::string& out, bool csv, ScriptTarget target,
                         std::string_view kind, const BlockFields& fields, const HistoryEntry* entry, float minutes,
                         float calls) {
  const char separator = separator_of(csv);
  const std::string_view name = entry != nullptr ? entry->name() : std::string_view();
  constexpr std::size_t kQuotes = 2;
  constexpr std::size_t kSeparators = 3;  // two separators and the line end
  static_assert(kTotalsRecord.size() + BlockFields::kShort + kQuotes + history_layout::kHistoryNameField +
                    2 * kFigureRoom + kSeparators <=
                RecordWriter::kRecordRoom);
  static_assert(kEntryRecord.size() <= kTotalsRecord.size());
  if (fields.short_text && is_plain(name)) {
    records.begin_record();
    records.put(kind);
    records.put_first<BlockFields::kShort>(fields.padded.data(), fields.text.size());
    if (entry != nullptr) {
      const bool quoted = quotes_plain(csv, name);
      if (quoted) records.put('"');
      records.put_first<history_layout::kHistoryNameField>(entry->bytes.data(), name.size());
      if (quoted) records.put('"');
    }
    records.put(separator);
    records.put_figure(minutes, append_field_figure);
    records.put(separator);
    records.put_figure(calls, append_field_figure);
    records.put(kLineEnd);
    return;
  }
  records.flush();
  out += kind;
  out += fields.text;
  append_field_text(out, csv, name, target);
  out += separator;
  append_field_value(out, minutes);
  out += separator;
  append_field_value(out, calls);
  out += kLineEnd;
}

void append_json_block(RecordWriter& records, std::string& out, const HistoryBlock& block) {
  using namespace std::string_view_literals;
  out += "    {\"block\": "sv;
  append_count(out, block.number);
  out += ", \"start_date\": "sv;
  append_json_name(out, block.start_date);
  out += ", \"stop_date\": "sv;
  append_json_name(out, block.stop_date);
  out += ", \"entries\": ["sv;
  std::string_view separator = "\n"sv;
  constexpr std::string_view kNameKey = "      {\"name\": "sv;
  constexpr std::string_view kMinutesKey = ", \"minutes\": "sv;
  constexpr std::string_view kCallsKey = ", \"calls\": "sv;
  constexpr std::size_t kFixed = 2 + kNameKey.size() + 2 + kMinutesKey.size() + kCallsKey.size() + 1;
  static_assert(kFixed + history_layout::kHistoryNameField + 2 * kFigureRoom <= RecordWriter::kRecordRoom);
  for (const HistoryEntry& entry : block.entries) {
    if (is_plain(entry.name())) {
      records.begin_record();
      records.put(separator);
      records.put(kNameKey);
      records.put('"');
      records.put_first<history_layout::kHistoryNameField>(entry.bytes.data(), entry.size);
      records.put('"');
      records.put(kMinutesKey);
      records.put_figure(entry.tally.minutes, append_json_figure);
      records.put(kCallsKey);
      records.put_figure(entry.tally.calls, append_json_figure);
      records.put('}');
    } else {
      records.flush();
      out += separator;
      out += kNameKey;
      append_json_text(out, entry.name());
      out += kMinutesKey;
      append_json_value(out, entry.tally.minutes);
      out += kCallsKey;
      append_json_value(out, entry.tally.calls);
      out += '}';
    }
    separator = ",\n"sv;
  }
  records.flush();
  if (!block.entries.empty()) out += "\n    "sv;
  out += "], \"totals\": {\"minutes\": "sv;
  append_json_value(out, block.totals.minutes);
  out += ", \"calls\": "sv;
  append_json_value(out, block.totals.calls);
  out += "}}"sv;
}

}  // namespace

namespace {

static_assert(kRunColumns.size() == HistoryTable::kRunCells);
// A cell's size is a byte: a change is the widest cell.
static_assert(kChangeRoom + 1 <= std::numeric_limits<std::uint8_t>::max());

// Where each of a run's cells stands in the table's row.
enum RunCell : std::size_t { kRunNumber, kRunStart, kRunStop, kRunEntries, kRunCalls, kRunMinutes, kRunCallsChange,
                             kRunMinutesChange };

// The most a run's row takes: two counts, two dates, two figures and two changes.
constexpr std::size_t kRunRowRoom =
    2 * kWholeRoom + 2 * kLongestHistoryDate + 2 * kFigureRoom + 2 * (kChangeRoom + 1);

using RunWidths = std::array<std::size_t, HistoryTable::kRunCells>;
using RunSizes = std::array<std::uint8_t, HistoryTable::kRunCells>;

// A run's row of ASCII cells, from `cells` on, a column a byte: laid out in
// `row` (as wide as every row, its bytes reused row by row), as append_row
// lays it out, and added to `out` whole. Gives where the next row's cells
// begin.
const char* append_ascii_row(std::string& out, std::string& row, const RunWidths& widths, const char* cells,
                             const RunSizes& sizes) {
  char* place = row.data();
  for (std::size_t column = 0; column < HistoryTable::kRunCells; ++column) {
    if (column > 0) place = std::copy(kColumnGap.begin(), kColumnGap.end(), place);
    const std::size_t size = sizes[column];
    const std::size_t fill = widths[column] - size;
    if (kRunColumns[column].left) {
      place = std::fill_n(std::copy(cells, cells + size, place), fill, ' ');
    } else {
      place = std::copy(cells, cells + size, std::fill_n(place, fill, ' '));
    }
    cells += size;
  }
  while (place > row.data() && place[-1] == ' ') --place;
  *place++ = kLineEnd;
  out.append(row.data(), place);
  return cells;
}

// The rows of a table's pieces in turn: each row its cells' sizes, then
// its cells.
class RowWalk {
 public:
  explicit RowWalk(const std::vector<std::string>& pieces) : pieces_(pieces) {}
  // The next row's sizes, its cells after them.
  const char* next(RunSizes& sizes) {
    while (at_ == pieces_[piece_].size()) {
      ++piece_;
      at_ = 0;
    }
    const char* const row = pieces_[piece_].data() + at_;
    std::copy(row, row + sizes.size(), sizes.begin());
    std::size_t size = sizes.size();
    for (const std::uint8_t cell : sizes) size += cell;
    at_ += size;
    return row + sizes.size();
  }

 private:
  const std::vector<std::string>& pieces_;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

}  // namespace

void HistoryTable::add(const HistoryBlock& block) {
  add_row(block);
  last_ = 1 - last_;
  kept_[last_] = block;
}

void HistoryTable::add(HistoryBlock&& block) {
  add_row(block);
  // The block before the last gives its storage to the reader's next.
  last_ = 1 - last_;
  std::swap(kept_[last_], block);
}

void HistoryTable::add_row(const HistoryBlock& block) {
  const bool first = rows_ == 0;
  // The row put together in place, its cells' sizes then each cell written
  // where it stands, and added whole.
  std::array<char, kRunCells + kRunRowRoom> row;  // written before read
  RunSizes sizes;
  char* place = row.data() + kRunCells;
  std::size_t cell = 0;
  const auto end_cell = [&](char* end) {
    const auto size = static_cast<std::size_t>(end - place);
    sizes[cell] = static_cast<std::uint8_t>(size);
    widths_[cell] = std::max(widths_[cell], size);
    place = end;
    ++cell;
  };
  const auto put_count = [&](std::uint64_t count) { end_cell(std::to_chars(place, place + kWholeRoom, count).ptr); };
  const auto put_date = [&](std::string_view date) {
    date = date.substr(0, kLongestHistoryDate);
    plain_dates_ = plain_dates_ && std::all_of(date.begin(), date.end(), is_shown_as_is);
    end_cell(std::copy(date.begin(), date.end(), place));
  };
  const auto put_figure = [&](float value) { end_cell(write_figure(place, value)); };
  put_count(block.number);
  put_date(block.start_date);
  put_date(block.stop_date);
  put_count(block.entries.size());
  put_figure(block.totals.calls);
  const char* const minutes = place;
  put_figure(block.totals.minutes);
  // The change of minutes is made from the texts this row and the one
  // before write: the finer of their decimals.
  const int minutes_decimals = decimals_of(std::string_view(minutes, sizes[kRunMinutes]));
  if (first) {
    end_cell(std::copy(kNoChange.begin(), kNoChange.end(), place));
    end_cell(std::copy(kNoChange.begin(), kNoChange.end(), place));
  } else {
    end_cell(write_change(place, block.totals.calls, previous_totals_.calls));
    end_cell(write_change(place, block.totals.minutes, previous_totals_.minutes, minutes_decimals,
                          previous_minutes_decimals_));
  }
  std::copy(sizes.begin(), sizes.end(), row.data());
  const auto size = static_cast<std::size_t>(place - row.data());
  if (pieces_.empty() || pieces_.back().size() + size > kRowPiece) pieces_.emplace_back().reserve(kRowPiece);
  pieces_.back().append(row.data(), size);
  ++rows_;
  previous_totals_ = block.totals;
  previous_minutes_decimals_ = minutes_decimals;
}

std::string HistoryTable::text(bool utf8) const {
  std::string out;
  write_text(utf8, out, {});
  return out;
}

void HistoryTable::write_text(bool utf8, std::string& out, const std::function<void(std::string&)>& piece) const {
  if (rows_ == 0) return;
  const auto written = [&] {
    if (piece && out.size() >= kOutputPiece) piece(out);
  };
  RunWidths widths = heading_widths(kRunColumns);
  for (std::size_t column = 0; column < kRunCells; ++column) widths[column] = std::max(widths[column], widths_[column]);
  // A row's cells, its dates shown as the table shows them.
  std::array<std::string, 2> dates;
  const auto cells_of = [&](RowWalk& walk) {
    RunSizes sizes;
    const char* at = walk.next(sizes);
    std::array<std::string_view, kRunCells> cells;
    for (std::size_t column = 0; column < kRunCells; ++column) {
      cells[column] = std::string_view(at, sizes[column]);
      at += sizes[column];
    }
    if (!plain_dates_) {
      for (const std::size_t column : {kRunStart, kRunStop}) {
        std::string& date = dates[column - kRunStart];
        date = shown_text(cells[column], utf8);
        cells[column] = date;
      }
    }
    return cells;
  };
  if (!plain_dates_) {
    widths[kRunStart] = shown_width(kRunColumns[kRunStart].heading);
    widths[kRunStop] = shown_width(kRunColumns[kRunStop].heading);
    RowWalk walk(pieces_);
    for (std::size_t row = 0; row < rows_; ++row) {
      const auto cells = cells_of(walk);
      for (const std::size_t column : {kRunStart, kRunStop}) {
        widths[column] = std::max(widths[column], shown_width(cells[column]));
      }
    }
  }
  // Room for the whole table where it is made whole, else for a piece and a row.
  append_headings(out, kRunColumns, widths, piece ? 0 : rows_);
  if (piece) out.reserve(out.size() + 2 * kOutputPiece);
  RowWalk walk(pieces_);
  if (!plain_dates_) {
    for (std::size_t row = 0; row < rows_; ++row) {
      append_row(out, kRunColumns, widths, cells_of(walk));
      written();
    }
  } else {
    std::size_t row_size = (kRunCells - 1) * kColumnGap.size() + 1;
    for (const std::size_t width : widths) row_size += width;
    std::string row(row_size, ' ');
    for (std::size_t at = 0; at < rows_; ++at) {
      RunSizes sizes;
      const char* const cells = walk.next(sizes);
      append_ascii_row(out, row, widths, cells, sizes);
      written();
    }
  }
  if (rows_ > 1) append_changes(out, kept_[1 - last_], kept_[last_], utf8);
}

void HistoryDocument::add(const HistoryBlock& block, std::string& out) {
  if (records_ == nullptr) records_ = std::make_unique_for_overwrite<char[]>(RecordWriter::kRoom);
  RecordWriter records(records_.get(), out);
  if (format_ == ScriptFormat::json) {
    out += begun_ ? ",\n" : "{\n  \"blocks\": [\n";
    append_json_block(records, out, block);
  } else {
    const bool csv = format_ == ScriptFormat::csv;
    const char separator = separator_of(csv);
    if (!begun_) {
      for (std::size_t column = 0; column < kColumns.size(); ++column) {
        if (column > 0) out += separator;
        out += kColumns[column];
      }
      out += kLineEnd;
    }
    block_fields_.clear();
    append_block_fields(block_fields_, csv, target_, block);
    const BlockFields fields(block_fields_);
    for (const HistoryEntry& entry : block.entries) {
      append_field_record(records, out, csv, target_, kEntryRecord, fields, &entry, entry.tally.minutes,
                          entry.tally.calls);
    }
    append_field_record(records, out, csv, target_, kTotalsRecord, fields, nullptr, block.totals.minutes,
                        block.totals.calls);
    records.flush();
  }
  begun_ = true;
}

void HistoryDocument::end(std::string& out) const {
  if (begun_ && format_ == ScriptFormat::json) out += "\n  ]\n}\n";
}

void UnreadCount::add(const UnreadLines& lines) {
  ++stretches;
  if (first.size() < kUnreadNamed) first.push_back(lines);
}

std::string unread_line(std::string_view file, const UnreadCount& unread) {
  std::string line = std::string(kProgramName) + ": " + visible_text(file) + ": " + std::to_string(unread.stretches) +
                     (unread.stretches == 1 ? " block" : " blocks") + " could not be read (";
  const bool one_line = unread.first.size() == 1 && unread.first.front().first_line == unread.first.front().last_line;
  line += one_line ? "line " : "lines ";
  const char* separator = "";
  for (const UnreadLines& lines : unread.first) {
    line += separator;
    line += std::to_string(lines.first_line);
    if (lines.last_line != lines.first_line) {
      line += '-';
      line += std::to_string(lines.last_line);
    }
    separator = ", ";
  }
  if (unread.stretches > unread.first.size()) line += ", ...";
  return line + ")\n";
}

int list_history(const RunOptions& options) {
  // What is written to standard output that is the history would be read
  // back as it grows.
  refuse_standard_output(kHistoryFile, call_site::kListingOutput);
  const std::optional<ScriptFormat> format = script_format_named(options.format);
  HistoryTable table;
  std::optional<HistoryDocument> document;
  if (format) document.emplace(*format, standard_output_target());
  std::string out;
  bool written = true;
  std::uint64_t blocks = 0;
  UnreadCount unread;
  HistoryReader reader(
      [&](HistoryBlock& block) {
        ++blocks;
        if (document) {
          document->add(block, out);
        } else {
          table.add(std::move(block));
        }
      },
      [&](const UnreadLines& lines) { unread.add(lines); });
  bool empty = true;
  read_whole_file(
      kHistoryFile,
      [&](std::string_view bytes) {
        empty = false;
        reader.take(bytes);
        if (out.size() >= kOutputPiece) {
          write_output(kStandardOutput, out);
          out.clear();
        }
        // A standard output that failed takes nothing more: the end of the
        // run tells why.
        written = output_failure(kStandardOutput) == 0;
        return written;
      },
      call_site::kListingRead);
  if (written) {
    reader.finish();
    if (document) {
      document->end(out);
    } else {
      table.write_text(!is_terminal(kStandardOutput) || terminal_shows_utf8(), out, [](std::string& piece) {
        write_output(kStandardOutput, piece);
        piece.clear();
      });
    }
    if (!out.empty()) write_output(kStandardOutput, out);
  }
  if (empty) {
    write_unreported(kStandardError, std::string(kProgramName) + ": " + std::string(kHistoryFile) +
                                         ": the history is empty\n");
    return kExitFailure;
  }
  if (unread.stretches > 0) write_unreported(kStandardError, unread_line(kHistoryFile, unread));
  return blocks > 0 ? kExitNormal : kExitFailure;
}

}  // namespace tullog
