#include "analysis/history_report.h"

#include "analysis/error_locations.h"
#include "text_services/number_text.h"

namespace {

constexpr std::string_view kBlankLine = " ";
constexpr std::string_view kTitle = " {TULMA} Log Analyzer V1.0";
constexpr std::string_view kStartDateLabel = " Start Date: ";
constexpr std::string_view kDateGap = "                    ";
constexpr std::string_view kStopDateLabel = "Stop Date: ";
constexpr std::string_view kRule = " ===========================================================";
constexpr std::string_view kTotalsDashes = "                                   ---------      ----------";
constexpr std::string_view kTotalsLabel = " TOTALS                           ";
constexpr std::string_view kTotalsMinutes = " Mins.     ";
constexpr std::string_view kSeparator = "    ";
constexpr std::string_view kMinutesWord = " Mins.";
constexpr std::string_view kCallsWord = " Calls";

constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kNumberWidth = 5;

static_assert(kDateGap.size() == 20);
static_assert(kRule.size() == 60);
static_assert(kTotalsDashes.size() == 35 + 9 + 6 + 10);
static_assert(kTotalsLabel.size() == 7 + 27);

// A number's plain text with blanks in front up to the column width.
void append_number(std::string& line, float value) {
  const std::string text = plain_number_text(value);
  if (text.size() < kNumberWidth) line.append(kNumberWidth - text.size(), ' ');
  line += text;
}

}  // namespace

void write_history_header(Channel history, std::string_view start_date, std::string_view stop_date) {
  write_line(history, kBlankLine, call_site::kHistoryFirstBlank);
  write_line(history, kTitle, call_site::kHistoryTitle);
  write_line(history, kBlankLine, call_site::kHistorySecondBlank);
  std::string dates(kStartDateLabel);
  dates += start_date;
  dates += kDateGap;
  dates += kStopDateLabel;
  dates += stop_date;
  write_line(history, dates, call_site::kHistoryDates);
  write_line(history, kRule, call_site::kHistoryRule);
  write_line(history, kBlankLine, call_site::kHistoryThirdBlank);
}

std::string history_entry_line(std::string_view entry_name, const EntryTally& tally) {
  std::string line;
  // One allocation a line: most lines are just this long.
  line.reserve(kNameWidth + 2 * (kSeparator.size() + kNumberWidth) + kMinutesWord.size() + kCallsWord.size());
  line = entry_name;
  if (line.size() < kNameWidth) line.append(kNameWidth - line.size(), ' ');
  line += kSeparator;
  append_number(line, tally.minutes);
  line += kMinutesWord;
  line += kSeparator;
  append_number(line, tally.calls);
  line += kCallsWord;
  return line;
}

void write_history_entry(Channel history, std::string_view entry_name, const EntryTally& tally) {
  write_line(history, history_entry_line(entry_name, tally), call_site::kHistoryEntry);
}

void write_history_totals(Channel history, const RunTotals& totals) {
  write_line(history, kTotalsDashes, call_site::kHistoryTotalsDashes);
  std::string line(kTotalsLabel);
  line += plain_number_text(totals.minutes);
  line += kTotalsMinutes;
  line += plain_number_text(totals.calls);
  line += kCallsWord;
  write_line(history, line, call_site::kHistoryTotals);
  write_line(history, kRule, call_site::kHistoryTotalsRule);
  write_line(history, kBlankLine, call_site::kHistoryLastBlank);
}
