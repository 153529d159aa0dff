// The call tally over arbitrary log bytes, read in pieces of arbitrary
// sizes: the batch tally, one pass over the log for a whole batch of
// entries, reports exactly what the tally written straight from the rules
// reports when it is run once per entry, up to the same failure.
//
// Input: one byte choosing the piece sizes (see pieces_for), one byte whose
// low six bits give the length of the directory text and whose top two the
// batch size less one, the directory text (entries separated by "|"), then
// the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "../analysis/exact_tally.h"
#include "analysis/entry_batch.h"
#include "analysis/log_tally.h"
#include "piece_file_system.h"
#include "text_services/fatal_error.h"
#include "text_services/sequential_file.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

PieceFileSystem& files() {
  static PieceFileSystem pieces;
  return pieces;
}

const std::string& log_file() {
  static const std::string name = [] {
    char path[] = "/tmp/fuzz-tally-XXXXXX";
    const int fd = mkstemp(path);
    require(fd >= 0);
    close(fd);
    return std::string(path);
  }();
  return name;
}

constexpr Channel kLog = 2;

// The tallies a run reports, and the failure that ends it.
struct RunOutcome {
  std::vector<EntryTally> reported;
  std::optional<FatalError> failure;
};

RunOutcome reference(const std::vector<std::string>& names, const std::vector<std::size_t>& pieces) {
  RunOutcome outcome;
  for (const std::string& name : names) {
    files().use_pieces(pieces);
    open_input(log_file(), kLog);
    EntryTally tally;
    try {
      exact_tally(name, kLog, tally);
    } catch (const FatalError& failure) {
      outcome.failure = failure;
    }
    close_channel(kLog);
    if (outcome.failure) break;
    outcome.reported.push_back(tally);
  }
  return outcome;
}

RunOutcome batched(const std::vector<std::string>& names, std::size_t cap, const std::vector<std::size_t>& pieces) {
  RunOutcome outcome;
  for (std::size_t start = 0; start < names.size() && !outcome.failure; start += cap) {
    const auto first = names.begin() + static_cast<std::ptrdiff_t>(start);
    const std::vector<std::string> batch(first, first + static_cast<std::ptrdiff_t>(std::min(cap, names.size() - start)));
    files().use_pieces(pieces);
    open_input(log_file(), kLog);
    BatchTally tally;
    try {
      tally_batch(batch, kLog, tally);
    } catch (const FatalError& failure) {
      outcome.failure = failure;
    }
    close_channel(kLog);
    for (std::size_t entry = 0; entry < batch.size() && !outcome.failure; ++entry) {
      if (entry == tally.complete) {
        require(tally.failure.has_value());
        outcome.failure = tally.failure;
      } else {
        outcome.reported.push_back(tally.tallies[entry]);
      }
    }
  }
  return outcome;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A minutes field's failure names its place in text_value; a read's is
// reported where the tally was called, which differs between the two.
bool same(const RunOutcome& a, const RunOutcome& b) {
  if (a.reported.size() != b.reported.size() || a.failure.has_value() != b.failure.has_value()) return false;
  for (std::size_t i = 0; i < a.reported.size(); ++i) {
    if (!same_bits(a.reported[i].calls, b.reported[i].calls) || !same_bits(a.reported[i].minutes, b.reported[i].minutes)) {
      return false;
    }
  }
  if (!a.failure) return true;
  if (a.failure->number != b.failure->number) return false;
  return a.failure->number != kTypeMismatch ||
         (std::strcmp(a.failure->site.file, b.failure->site.file) == 0 && a.failure->site.line == b.failure->site.line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  use_file_system(&files());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::vector<std::size_t> pieces = pieces_for(data[0]);
  const std::size_t directory_length = std::min<std::size_t>(data[1] % 64, size - 2);
  const std::size_t cap = 1 + data[1] / 64;
  const std::string_view directory(reinterpret_cast<const char*>(data) + 2, directory_length);
  const std::string_view log(reinterpret_cast<const char*>(data) + 2 + directory_length, size - 2 - directory_length);
  {
    FILE* out = std::fopen(log_file().c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(log.data(), 1, log.size(), out) == log.size());
    std::fclose(out);
  }
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t bar = std::min(directory.find('|', start), directory.size());
    names.push_back(entry_name(directory.substr(start, bar - start)));
    if (bar == directory.size()) break;
    start = bar + 1;
  }
  require(same(batched(names, cap, pieces), reference(names, pieces)));
  return 0;
}
