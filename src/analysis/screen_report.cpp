#include "analysis/screen_report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "analysis/error_locations.h"
#include "text_services/numbers/number_text.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

constexpr int kTitleColour = 4;
constexpr int kRuleColour = 12;
constexpr int kFigureColour = 3;
constexpr int kNormalColour = 7;

// The screen column an entry's name is written from.
constexpr int kScreenNameColumn = 5;
constexpr int kMinutesColumn = 30;
constexpr int kCallsColumn = 45;
constexpr int kTotalsRuleColumn = 29;
constexpr int kTotalsCallsRuleColumn = 43;
constexpr int kTotalMinutesWordColumn = 36;
constexpr int kTotalCallsColumn = 44;
constexpr int kTotalCallsWordColumn = 50;

constexpr std::string_view kFivePlaces = "#####";
constexpr std::string_view kFourPlaces = "####";

constexpr std::string_view kBlankLine = " ";
constexpr std::string_view kTitle = "     {TULMA} Log Analyzer V1.0";
constexpr std::string_view kStarting = "     Starting: ";
constexpr std::string_view kEnding = "               Ending: ";
constexpr std::string_view kRule = "     =================================================";
constexpr std::string_view kMinutesWord = " Mins.";
constexpr std::string_view kCallsWord = " Calls";
constexpr std::string_view kTotalsMinutesRule = " ===========";
constexpr std::string_view kTotalsCallsRule = "  ==========";
constexpr std::string_view kTotalsLabel = "     TOTALS:";
constexpr std::string_view kTotalMinutesWord = "Mins.";
constexpr std::string_view kTotalCallsWord = "Calls";

static_assert(kRule.size() == 5 + 49);
// A directory's longest name ends before the minutes begin.
static_assert(kScreenNameColumn + static_cast<int>(kEntryNameWidth) < kMinutesColumn);

// The last column the report's lines fill; on a narrower screen they would
// wrap, so it gets the report as plain text instead.
constexpr int kLeastWidth = static_cast<int>(std::max({
    kRule.size(),
    kCallsColumn - 1 + kFourPlaces.size() + kCallsWord.size(),
    kTotalsCallsRuleColumn - 1 + kTotalsCallsRule.size(),
    kTotalCallsWordColumn - 1 + kTotalCallsWord.size(),
}));
static_assert(kLeastWidth == 54);

// The rows the report needs: its rules stand under the line above them (the
// totals rule under the last entry's figures, the heading's under the
// dates), so two rows of the scroll area, and the last row below it that
// the console keeps out of the scrolling. A terminal keeps that row out only
// with a scroll region, which needs two rows as well.
constexpr int kScrollRowsRead = 2;
constexpr int kLeastHeight = kScrollRowsRead + 1;

// Every colour change of the report has background 0 and border 0.
constexpr int kBackground = 0;
constexpr int kBorder = 0;
void colour(int foreground) { set_colour(foreground, kBackground, kBorder, call_site::kColour); }

void write_screen_line(std::string_view text) {
  write_text(text);
  end_line();
}

// The picture text goes out as characters: write_text would start a new
// line first when the text has no room left in the row, and move it.
void write_under_picture(float value, std::string_view picture) {
  std::array<char, kPictureTextLimit> text;
  put_chars(std::string_view(text.data(), put_picture_number(value, picture, text.data())));
}

// The colours of the entry lines' figures and of their words and rules.
constexpr ColourNumbers kFigureColours{kFigureColour, kBackground, kBorder};
constexpr ColourNumbers kRuleColours{kRuleColour, kBackground, kBorder};

// An entry line's two figures and their words, perhaps after its name, put
// together for a stream, where the moves and colours between them write
// nothing.
class PlainRun {
 public:
  void add(std::string_view text) {
    std::memcpy(bytes_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  // Gives the picture text, for the calls one by one should the run not go.
  std::string_view add_picture(float value, std::string_view picture) {
    const std::size_t start = size_;
    size_ += put_picture_number(value, picture, bytes_.data() + size_);
    return {bytes_.data() + start, size_ - start};
  }
  std::string_view text() const { return {bytes_.data(), size_}; }

 private:
  static constexpr std::size_t kLimit =
      kEntryNameWidth + 2 * kPictureTextLimit + kMinutesWord.size() + kCallsWord.size();
  std::array<char, kLimit> bytes_;
  std::size_t size_ = 0;
};

// The figures and their words added to `run`; gives the two pictures' texts.
std::pair<std::string_view, std::string_view> add_numbers(PlainRun& run, const EntryTally& tally) {
  const std::string_view minutes = run.add_picture(tally.minutes, kFivePlaces);
  run.add(kMinutesWord);
  const std::string_view calls = run.add_picture(tally.calls, kFourPlaces);
  run.add(kCallsWord);
  return {minutes, calls};
}

// Where the console writes a stream, its column moves only where moved, so
// that the calls' field is moved to: an entry line's run ends at its column.
constexpr PlainRunEnd kEntryLineEnd{kCallsColumn, kRuleColours, true};

// To a field's column on the line, unless a number before it, wider than
// its picture, has reached past that column: the field then starts right
// after the number, so that no digit is covered. Where the console writes
// a stream the column moves put nothing into it either way.
void move_to_field(int column, CallSite site) {
  if (console_state().column > column) return;
  move_to_column(column, site);
}

}  // namespace

void start_screen() {
  set_least_width(kLeastWidth);
  set_least_height(kLeastHeight);
  clear_screen();
  colour(kTitleColour);
}

void show_heading(std::string_view start_date, std::string_view stop_date) {
  colour(kTitleColour);
  write_screen_line(kTitle);
  write_screen_line(kBlankLine);
  write_text(kStarting);
  write_text(start_date);
  write_text(kEnding);
  write_screen_line(stop_date);
  colour(kRuleColour);
  write_screen_line(kRule);
  write_screen_line(kBlankLine);
}

void show_entry_name(std::string_view entry_name) {
  if (write_plain_run(entry_name, {kScreenNameColumn, kFigureColours, false})) return;
  move_to_column(kScreenNameColumn, call_site::kEntryNameColumn);
  colour(kFigureColour);
  write_text(entry_name);
}

void show_entry_numbers(const EntryTally& tally) {
  PlainRun run;
  const auto [minutes, calls] = add_numbers(run, tally);
  if (write_plain_run(run.text(), kEntryLineEnd)) return;
  move_to_column(kMinutesColumn, call_site::kEntryMinutesColumn);
  colour(kFigureColour);
  put_chars(minutes);
  colour(kRuleColour);
  write_text(kMinutesWord);
  move_to_field(kCallsColumn, call_site::kEntryCallsColumn);
  colour(kFigureColour);
  put_chars(calls);
  colour(kRuleColour);
  write_screen_line(kCallsWord);
}

void show_entry_line(std::string_view entry_name, const EntryTally& tally) {
  if (entry_name.size() <= kEntryNameWidth) {
    PlainRun run;
    run.add(entry_name);
    add_numbers(run, tally);
    if (write_plain_run(run.text(), kEntryLineEnd)) return;
  }
  show_entry_name(entry_name);
  show_entry_numbers(tally);
}

void show_totals(const RunTotals& totals) {
  move_to_column(kTotalsRuleColumn, call_site::kTotalsMinutesRuleColumn);
  write_text(kTotalsMinutesRule);
  move_to_column(kTotalsCallsRuleColumn, call_site::kTotalsCallsRuleColumn);
  write_text(kTotalsCallsRule);
  end_line();
  colour(kFigureColour);
  write_text(kTotalsLabel);
  move_to_column(kMinutesColumn, call_site::kTotalMinutesColumn);
  colour(kFigureColour);
  write_under_picture(totals.minutes, kFivePlaces);
  move_to_field(kTotalMinutesWordColumn, call_site::kTotalMinutesWordColumn);
  colour(kRuleColour);
  write_text(kTotalMinutesWord);
  move_to_field(kTotalCallsColumn, call_site::kTotalCallsColumn);
  colour(kFigureColour);
  write_under_picture(totals.calls, kFivePlaces);
  move_to_field(kTotalCallsWordColumn, call_site::kTotalCallsWordColumn);
  colour(kRuleColour);
  write_screen_line(kTotalCallsWord);
  write_screen_line(kBlankLine);
  write_screen_line(kRule);
  write_screen_line(kBlankLine);
}

void finish_screen() { colour(kNormalColour); }

}  // namespace tullog
