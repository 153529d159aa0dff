/*
 * Writes one block of the history report to a channel, as text lines in the fixed form that
 * HistoryReader matches. A block is complete when the header call comes first, then one call per
 * entry, then the totals call; nothing here keeps state between them or checks that order. Entry
 * lines are built in a fixed buffer on the stack, while the dates and totals lines are built as
 * strings.
 */
#include "analysis/history_report.h"
#include "analysis/history_report_detail.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "analysis/error_locations.h"
#include "text_services/numbers/number_text.h"

namespace tullog {

namespace {

using namespace history_layout;

static_assert(kHistoryNameField >= kEntryNameWidth);
// EntryLine's buffer is sized with kLongestNumber, but append_number produces up to
// kPrintedTextLimit characters, so the two must agree for the longest line to fit.
static_assert(kLongestNumber == kPrintedTextLimit);
static_assert(kDateGap.size() == 20);
static_assert(kRule.size() == 60);
static_assert(kTotalsDashes.size() == 35 + 9 + 6 + 10);
// The totals' minutes start where an entry's minutes field does.
static_assert(kTotalsLabel.size() == kHistoryNameField + kSeparator.size());

// The longest entry line: a name of 24 bytes padded, and two numbers in the
// longest printed form.
constexpr std::size_t kLongestEntryLine =
    kHistoryNameField + 2 * (kSeparator.size() + kLongestNumber) + kMinutesWord.size() + kCallsWord.size();

// An entry line being put together, without a heap allocation: a report
// writes one for every entry.
class EntryLine {
 public:
  void append(std::string_view text) {
    assert(size_ + text.size() <= bytes_.size());
    std::copy(text.begin(), text.end(), bytes_.data() + size_);
    size_ += text.size();
  }
  // Only ever lengthens the line: a width at or below the current size leaves it unchanged.
  void pad_to(std::size_t width) {
    assert(width <= bytes_.size());
    if (size_ < width) std::fill(bytes_.data() + size_, bytes_.data() + width, ' ');
    size_ = std::max(size_, width);
  }
  // A number's printed text with blanks in front up to the column width.
  void append_number(float value) {
    std::array<char, kPrintedTextLimit> text;
    const std::size_t size = put_printed_number(value, text.data());
    // The min keeps the unsigned subtraction from wrapping. A text of 3 characters gets
    // kNumberWidth - 3 blanks; one wider than the column gets none and pushes the rest of the line
    // right.
    pad_to(size_ + kNumberWidth - std::min(size, kNumberWidth));
    append(std::string_view(text.data(), size));
  }
  // The view points into this object, so it must not outlive the line.
  std::string_view text() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kLongestEntryLine> bytes_{};
  std::size_t size_ = 0;
};

// Expects an empty line, since the name field is padded to a width counted from the line's start.
void fill_entry_line(EntryLine& line, std::string_view entry_name, const EntryTally& tally) {
  assert(entry_name.size() <= kHistoryNameField);
  // Where asserts are compiled out, a longer name is cut here, which keeps the later columns in
  // place and the line within its buffer.
  line.append(entry_name.substr(0, kHistoryNameField));
  line.pad_to(kHistoryNameField);
  line.append(kSeparator);
  line.append_number(tally.minutes);
  line.append(kMinutesWord);
  line.append(kSeparator);
  line.append_number(tally.calls);
  line.append(kCallsWord);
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

void write_history_entry(Channel history, std::string_view entry_name, const EntryTally& tally) {
  EntryLine line;
  fill_entry_line(line, entry_name, tally);
  write_line(history, line.text(), call_site::kHistoryEntry);
}

void write_history_totals(Channel history, const RunTotals& totals) {
  write_line(history, kTotalsDashes, call_site::kHistoryTotalsDashes);
  std::string line(kTotalsLabel);
  // Unlike an entry's numbers, these get no padding to a column width, so the texts after the
  // minutes shift with their length.
  line += printed_number_text(totals.minutes);
  line += kTotalsMinutes;
  line += printed_number_text(totals.calls);
  line += kCallsWord;
  write_line(history, line, call_site::kHistoryTotals);
  write_line(history, kRule, call_site::kHistoryTotalsRule);
  write_line(history, kBlankLine, call_site::kHistoryLastBlank);
}

namespace detail {

std::string history_entry_line(std::string_view entry_name, const EntryTally& tally) {
  EntryLine line;
  fill_entry_line(line, entry_name, tally);
  return std::string(line.text());
}

}  // namespace detail

}  // namespace tullog
