// The two ways a run can tally its directory, as the tests compare them:
// each entry's own pass with the tally written straight from the rules, or
// one batch tally per batch of entries. Both give what the run reports: the
// tallies of the entries up to the failure that ends it, and that failure.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/entry_batch.h"
#include "support/error_numbers.h"
#include "support/entry_names.h"
#include "support/exact_tally.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

struct RunOutcome {
  std::vector<EntryTally> reported;
  std::optional<FatalError> failure;
};

inline std::ostream& operator<<(std::ostream& out, const RunOutcome& o) {
  out << "{";
  for (const EntryTally& t : o.reported) out << "(" << t.calls << " calls, " << t.minutes << " min) ";
  if (o.failure) out << "error " << error_code(o.failure->number) << " at " << location_text(o.failure->site);
  return out << "}";
}

// `open_log()` opens the log on `log` for one pass.
template <typename OpenLog>
RunOutcome run_each_entry(const std::vector<std::string>& names, Channel log, OpenLog open_log) {
  RunOutcome outcome;
  for (const std::string& name : names) {
    open_log();
    EntryTally tally;
    try {
      exact_tally(name, log, tally);
    } catch (const FatalError& failure) {
      outcome.failure = failure;
    }
    close_channel(log);
    if (outcome.failure) break;
    outcome.reported.push_back(tally);
  }
  return outcome;
}

template <typename OpenLog>
RunOutcome run_in_batches(const std::vector<std::string>& names, std::size_t cap, Channel log, OpenLog open_log) {
  RunOutcome outcome;
  for (std::size_t start = 0; start < names.size() && !outcome.failure; start += cap) {
    const auto first = names.begin() + static_cast<std::ptrdiff_t>(start);
    const std::vector<EntryName> batch =
        as_entry_names({first, first + static_cast<std::ptrdiff_t>(std::min(cap, names.size() - start))});
    open_log();
    BatchTally tally;
    try {
      tally_batch(batch, log, tally);
    } catch (const FatalError& failure) {
      outcome.failure = failure;
    }
    close_channel(log);
    for (std::size_t entry = 0; entry < batch.size() && !outcome.failure; ++entry) {
      if (entry == tally.complete) {
        // A held failure always comes with its line.
        outcome.failure = tally.failure.value_or(FatalError{kNoError, {}});
        if (!tally.failure || !tally.failure->context || tally.failure->context->line == 0) {
          outcome.failure->number = kNoError;
        }
      } else {
        outcome.reported.push_back(tally.tallies[entry]);
      }
    }
  }
  return outcome;
}

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The same reports and the same failure. A minutes field's failure names
// the call that reads the minutes; a read's is reported where the tally was
// called, which differs between the two.
inline bool same_outcome(const RunOutcome& a, const RunOutcome& b) {
  if (a.reported.size() != b.reported.size() || a.failure.has_value() != b.failure.has_value()) return false;
  for (std::size_t i = 0; i < a.reported.size(); ++i) {
    if (!same_bits(a.reported[i].calls, b.reported[i].calls) || !same_bits(a.reported[i].minutes, b.reported[i].minutes)) {
      return false;
    }
  }
  if (!a.failure) return true;
  if (a.failure->number != b.failure->number) return false;
  return a.failure->number != ErrorNumber::kTypeMismatch || a.failure->site == b.failure->site;
}

}  // namespace tullog
