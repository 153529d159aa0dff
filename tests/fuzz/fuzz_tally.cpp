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

#include "analysis/entry_batch.h"
#include "analysis/log_tally.h"
#include "support/batch_runs.h"
#include "support/piece_file_system.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

using namespace tullog;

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
    names.emplace_back(entry_name(directory.substr(start, bar - start)).text());
    if (bar == directory.size()) break;
    start = bar + 1;
  }
  const auto open_log = [&] {
    files().use_pieces(pieces);
    open_input(log_file(), kLog);
  };
  require(same_outcome(run_in_batches(names, cap, kLog, open_log), run_each_entry(names, kLog, open_log)));
  return 0;
}
