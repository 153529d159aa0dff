#include "text_services/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text_services/scan_kernel.h"

namespace tullog {

namespace {

// The kernel the run scans with, looked up when the program starts, so
// that a scan is one indirect call and no test of whether it is chosen yet.
// No object made as the program starts scans, so none scans before this is
// set; the processor's features are known by then (the compiler's run-time
// reads them in a constructor that runs first).
const ScanKernel& kernel_in_use = scan_kernel();

}  // namespace

std::size_t ordinary_prefix(const char* data, std::size_t size) { return kernel_in_use.ordinary_prefix(data, size); }

std::size_t nul_prefix(const char* data, std::size_t size) { return kernel_in_use.nul_prefix(data, size); }

void add_byte(ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  set.bits[value / 64] |= std::uint64_t{1} << (value % 64);
}

bool has_byte(const ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (set.bits[value / 64] >> (value % 64) & 1u) != 0;
}

namespace {

// Eight bits for sixteen high nibbles: h and h + 8 share one, so the test
// may let a byte through that differs from one of the set in its top bit
// alone.
NibbleTables nibble_tables(const ByteSet& bytes) {
  NibbleTables tables;
  for (std::size_t high = 0; high < 16; ++high) tables.high[high] = static_cast<std::uint8_t>(1u << (high % 8));
  for (std::size_t value = 0; value < 256; ++value) {
    if (has_byte(bytes, static_cast<char>(value))) tables.low[value % 16] |= tables.high[value / 16];
  }
  return tables;
}

}  // namespace

LinePick line_pick(std::size_t column, const ByteSet& first, const ByteSet& second) {
  LinePick pick;
  pick.column = column;
  pick.first = first;
  pick.second = second;
  pick.first_tables = nibble_tables(first);
  pick.second_tables = nibble_tables(second);
  return pick;
}

std::size_t clean_lines(const char* data, std::size_t size, const LinePick& pick, CleanLines& found) {
  return kernel_in_use.clean_lines(data, size, pick, found);
}

}  // namespace tullog
