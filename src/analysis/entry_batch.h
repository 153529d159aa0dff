// Directory entries taken a batch at a time, and the call tally of a whole
// batch in one pass over the log. Every entry gets what a pass of its own
// over the log would give it, its failure included; memory is bounded by
// the batch, whatever the size of either file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/log_tally.h"
#include "text_services/fatal_error.h"
#include "text_services/sequential_file.h"

namespace tullog {

// The most entries one pass over the log tallies; a longer directory takes
// a pass per batch. A name has at most 24 bytes, so a batch holds at most
// 24 times as many bytes of names.
constexpr std::size_t kBatchEntries = 8192;

// Consecutive entries of the dialing directory, in directory order.
struct DirectoryBatch {
  std::vector<EntryName> names;
  bool more = false;                  // the batch is full: lines may follow
  std::optional<FatalError> failure;  // reading the line after these failed
};

// Reads the next directory lines, at most `most`, into `batch` and gives
// their entry names. A failure reading a line ends the batch and is held
// in it, to be raised once the entries before that line are reported.
void read_directory_batch(Channel directory, DirectoryBatch& batch, std::size_t most = kBatchEntries,
                          CallSite site = {});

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

}  // namespace tullog
