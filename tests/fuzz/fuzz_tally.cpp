// The call tally over arbitrary log bytes, read in pieces of arbitrary
// sizes: tally_entry, which passes over lines without the name unread,
// gives exactly what the tally written straight from the rules gives, error
// included; and the lines read after skips are the lines read without
// them, less only lines that do not hold the name.
//
// Input: one byte choosing the piece sizes (see pieces_for), one byte giving the length of
// the directory line, that line, then the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "../analysis/exact_tally.h"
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

struct Outcome {
  float calls = 0;
  float minutes = 0;
  int error = 0;
  bool read_through = false;
};

Outcome outcome_of(void (*tally)(std::string_view, Channel, EntryTally&), std::string_view name,
                   const std::vector<std::size_t>& pieces) {
  files().use_pieces(pieces);
  open_input(log_file(), kLog);
  EntryTally sums;
  Outcome result;
  try {
    tally(name, kLog, sums);
    result.read_through = at_end(kLog);
  } catch (const FatalError& error) {
    result.error = error.number;
  }
  result.calls = sums.calls;
  result.minutes = sums.minutes;
  close_channel(kLog);
  return result;
}

bool same(const Outcome& a, const Outcome& b) {
  return std::memcmp(&a.calls, &b.calls, sizeof a.calls) == 0 &&
         std::memcmp(&a.minutes, &b.minutes, sizeof a.minutes) == 0 && a.error == b.error &&
         a.read_through == b.read_through;
}

// Every line, read with or without a skip before each; a failure ends the
// lines (the same failure either way, which is checked).
std::vector<std::string> lines_of(std::string_view needle, bool skipping, const std::vector<std::size_t>& pieces,
                                  int& error) {
  files().use_pieces(pieces);
  open_input(log_file(), kLog);
  std::vector<std::string> lines;
  error = 0;
  try {
    for (;;) {
      if (skipping) skip_lines_without(kLog, needle);
      if (at_end(kLog)) break;
      lines.emplace_back(read_line(kLog));
    }
  } catch (const FatalError& failure) {
    error = failure.number;
  }
  close_channel(kLog);
  return lines;
}

void check_skips(std::string_view needle, const std::vector<std::size_t>& pieces) {
  int error_without = 0;
  int error_with = 0;
  const std::vector<std::string> all = lines_of(needle, false, pieces, error_without);
  const std::vector<std::string> after_skips = lines_of(needle, true, pieces, error_with);
  require(error_with == error_without);
  std::size_t next = 0;
  for (const std::string& line : all) {
    if (next < after_skips.size() && after_skips[next] == line) {
      ++next;
    } else {
      require(line.find(needle) == std::string::npos);
    }
  }
  require(next == after_skips.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  use_file_system(&files());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::vector<std::size_t> pieces = pieces_for(data[0]);
  const std::size_t line_length = std::min<std::size_t>(data[1] % 32, size - 2);
  const std::string_view directory_line(reinterpret_cast<const char*>(data) + 2, line_length);
  const std::string_view log(reinterpret_cast<const char*>(data) + 2 + line_length, size - 2 - line_length);
  {
    FILE* out = std::fopen(log_file().c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(log.data(), 1, log.size(), out) == log.size());
    std::fclose(out);
  }
  const std::string name = entry_name(directory_line);
  require(same(outcome_of(tally_entry, name, pieces), outcome_of(exact_tally, name, pieces)));

  std::string_view match_name = name;
  while (!match_name.empty() && match_name.front() == ' ') match_name.remove_prefix(1);
  check_skips(match_name, pieces);
  return 0;
}
