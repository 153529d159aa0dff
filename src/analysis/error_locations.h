// The location every call of the program's own steps to a service that can
// fail reports a failure at. The error report prints the position, so each
// call has one of its own, fixed here and not by where the call stands in
// the code: a new call takes a new position, and a position once given is
// never reused. Each step has a stretch of its own.
#pragma once

#include <algorithm>
#include <array>

#include "text_services/failures/fatal_error.h"

namespace tullog {

namespace call_site {

// The run, in the order it goes (run_sequence.cpp).
inline constexpr CallSite kOpenDirectory{0x0101};
inline constexpr CallSite kOpenLogForDate{0x0102};
inline constexpr CallSite kCloseLogAfterDate{0x0103};
inline constexpr CallSite kOpenHistory{0x0104};
inline constexpr CallSite kReadDirectory{0x0105};
inline constexpr CallSite kOpenLogForTally{0x0106};
inline constexpr CallSite kTallyLog{0x0107};
inline constexpr CallSite kCloseLogAfterTally{0x0108};
inline constexpr CallSite kCloseDirectory{0x0109};
inline constexpr CallSite kCloseLog{0x010A};
inline constexpr CallSite kCloseHistory{0x010B};

// The start date and the minutes of a call (log_tally.cpp, entry_batch.cpp).
inline constexpr CallSite kStartDateEnd{0x1001};
inline constexpr CallSite kStartDateLine{0x1002};
inline constexpr CallSite kMinutesValue{0x1003};

// The report on screen (screen_report.cpp).
inline constexpr CallSite kColour{0x2001};
inline constexpr CallSite kEntryNameColumn{0x2002};
inline constexpr CallSite kEntryMinutesColumn{0x2003};
inline constexpr CallSite kEntryCallsColumn{0x2004};
inline constexpr CallSite kTotalsMinutesRuleColumn{0x2005};
inline constexpr CallSite kTotalsCallsRuleColumn{0x2006};
inline constexpr CallSite kTotalMinutesColumn{0x2007};
inline constexpr CallSite kTotalMinutesWordColumn{0x2008};
inline constexpr CallSite kTotalCallsColumn{0x2009};
inline constexpr CallSite kTotalCallsWordColumn{0x200A};

// The report in the history file (history_report.cpp), a position a line.
inline constexpr CallSite kHistoryFirstBlank{0x3001};
inline constexpr CallSite kHistoryTitle{0x3002};
inline constexpr CallSite kHistorySecondBlank{0x3003};
inline constexpr CallSite kHistoryDates{0x3004};
inline constexpr CallSite kHistoryRule{0x3005};
inline constexpr CallSite kHistoryThirdBlank{0x3006};
inline constexpr CallSite kHistoryEntry{0x3007};
inline constexpr CallSite kHistoryTotalsDashes{0x3008};
inline constexpr CallSite kHistoryTotals{0x3009};
inline constexpr CallSite kHistoryTotalsRule{0x300A};
inline constexpr CallSite kHistoryLastBlank{0x300B};

// The history read back (history_listing.cpp).
inline constexpr CallSite kListingOutput{0x4001};
inline constexpr CallSite kListingRead{0x4002};

inline constexpr std::array kEvery{
    kOpenDirectory, kOpenLogForDate, kCloseLogAfterDate, kOpenHistory, kReadDirectory, kOpenLogForTally,
    kTallyLog, kCloseLogAfterTally, kCloseDirectory, kCloseLog, kCloseHistory,
    kStartDateEnd, kStartDateLine, kMinutesValue,
    kColour, kEntryNameColumn, kEntryMinutesColumn, kEntryCallsColumn, kTotalsMinutesRuleColumn,
    kTotalsCallsRuleColumn, kTotalMinutesColumn, kTotalMinutesWordColumn, kTotalCallsColumn, kTotalCallsWordColumn,
    kHistoryFirstBlank, kHistoryTitle, kHistorySecondBlank, kHistoryDates, kHistoryRule, kHistoryThirdBlank,
    kHistoryEntry, kHistoryTotalsDashes, kHistoryTotals, kHistoryTotalsRule, kHistoryLastBlank,
    kListingOutput, kListingRead,
};

// No two calls share a position, and none takes the end sequence's or 0.
constexpr bool all_distinct() {
  for (std::size_t i = 0; i < kEvery.size(); ++i) {
    if (kEvery[i].position <= kEndOfRun.position) return false;
    for (std::size_t j = i + 1; j < kEvery.size(); ++j) {
      if (kEvery[i] == kEvery[j]) return false;
    }
  }
  return true;
}
static_assert(all_distinct());

}  // namespace call_site

}  // namespace tullog
