// Directory entries taken a batch at a time, and the call tally of a whole
// batch in one pass over the log. Every entry gets what a pass of its own
// over the log would give it, its failure included; memory is bounded by
// the batch, whatever the size of either file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/log_ranges.h"
#include "analysis/log_tally.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

// read_directory_batch's `most` for the whole directory. An entry costs
// its name (25 bytes) and its tally (8), and in the tally about 60 bytes of
// table and, in each range of the log that counts a call for a name of its
// block of 512, 8 bytes (a range a thread, and more only within
// kSpareRangeSumBytes in all).
constexpr std::size_t kAllEntries = std::numeric_limits<std::size_t>::max();

// Consecutive entries of the dialing directory, in directory order.
struct DirectoryBatch {
  std::vector<EntryName> names;
  bool more = false;                  // the batch is full: lines may follow
  std::optional<FatalError> failure;  // reading the line after these failed
};

// Reads the next directory lines, at most `most`, into `batch` and gives
// their entry names. A failure reading a line ends the batch and is held
// in it, to be raised once the entries before that line are reported.
// `directory_size`, the file's size when known (0 otherwise), lets the
// batch make room for its names at once once its first lines are read.
void read_directory_batch(Channel directory, DirectoryBatch& batch, std::size_t most = kAllEntries,
                          CallSite site = {}, std::int64_t directory_size = 0);

// The tally of a batch: one EntryTally per name.
struct BatchTally {
  std::vector<EntryTally> tallies;
  // How many entries, from the first, have a pass of their own that ends
  // without failure; the entry after them fails with `failure`, whose
  // context names the log line it was met on, and it and the entries after
  // it are not to be reported.
  std::size_t complete = 0;
  std::optional<FatalError> failure;
};

// Reads the freshly opened log channel once, no further than the first
// name's own pass would go, and tallies every name as a pass of its own
// would. A minutes field that text_value refuses fails only the names whose
// pass reads it as a minutes field, and is held in `result`; a failure of
// reading (a line too long, a read fault), which every pass meets, is
// raised at once, since it then is the first name's first failure.
void tally_batch(const std::vector<EntryName>& names, Channel log, BatchTally& result, CallSite site = {});

// tally_batch over the whole directory with the log split as `plan` says:
// each range of the log tallied on a thread of its own, reading its bytes
// at their offsets on the channel's file, and the ranges merged in file
// order. A name whose merged sums cannot be shown to be what the ordered
// pass gives (merged_tally), and every name when a range meets a line that
// is not clean or a read that fails, is tallied by tally_batch, so every
// result and failure is exactly tally_batch's. A plan of one thread and no
// range size (a log too short for two ranges is given one), or a log that
// is no regular file, is tally_batch alone.
void tally_entries(const std::vector<EntryName>& names, Channel log, BatchTally& result, const TallyPlan& plan,
                   CallSite site = {});

}  // namespace tullog
