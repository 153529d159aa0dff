// Reading arbitrary bytes as a history: no crash and no hang; the same
// blocks and the same unread stretches however the bytes are cut into
// pieces; and every line counted once, by a block or by a stretch, in order,
// the blocks numbered upwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history_reader.h"

using namespace tullog;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct Span {
  std::uint64_t first;
  std::uint64_t last;
  bool block;
  std::uint64_t number;
  std::size_t entries;
  float minutes;
  float calls;
  std::string dates;
  bool operator==(const Span&) const = default;
};

std::vector<Span> read_all(std::string_view bytes, std::size_t piece) {
  std::vector<Span> spans;
  HistoryReader reader(
      [&](const HistoryBlock& block) {
        spans.push_back({block.first_line, block.last_line, true, block.number, block.entries.size(),
                         block.totals.minutes, block.totals.calls, block.start_date + "|" + block.stop_date});
      },
      [&](const UnreadLines& lines) { spans.push_back({lines.first_line, lines.last_line, false, 0, 0, 0, 0, {}}); });
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.take(bytes.substr(at, piece));
  reader.finish();
  return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<Span> whole = read_all(bytes, bytes.size() + 1);
  require(read_all(bytes, piece) == whole);
  std::uint64_t next = 1;
  std::uint64_t number = 0;
  for (const Span& span : whole) {
    require(span.first == next && span.last >= span.first);
    if (span.block) {
      require(span.number > number);
      number = span.number;
    }
    next = span.last + 1;
  }
  return 0;
}
