#include "text_services/scan/line_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text_services/scan/scan_kernel.h"

namespace tullog {

namespace {

std::size_t first_ordinary_prefix(const char* data, std::size_t size);
std::size_t first_nul_prefix(const char* data, std::size_t size);
std::size_t first_clean_lines(const char* data, std::size_t size, const LinePick& pick, CleanLines& found);
std::size_t first_drop_nul_bytes(const char* data, std::size_t size, char* to);
void first_byte_marks(const char* data, std::size_t windows, char byte, std::uint64_t* marks);

// Stands in for the kernel until one is chosen: its scans choose it, then
// scan with it. So a scan costs one indirect call and no test of whether a
// kernel is chosen yet, whoever scans first.
constexpr ScanKernel kFirstUse{"",        nullptr,           false, first_ordinary_prefix, first_nul_prefix,
                               first_clean_lines, first_drop_nul_bytes, first_byte_marks};

// Atomic because scans may run on several threads: each choice stores the
// same kernel, and a relaxed load is a plain load.
constinit std::atomic<const ScanKernel*> kernel_in_use{&kFirstUse};

const ScanKernel& kernel() { return *kernel_in_use.load(std::memory_order_relaxed); }

std::size_t first_ordinary_prefix(const char* data, std::size_t size) {
  choose_scan_kernel();
  return kernel().ordinary_prefix(data, size);
}

std::size_t first_nul_prefix(const char* data, std::size_t size) {
  choose_scan_kernel();
  return kernel().nul_prefix(data, size);
}

std::size_t first_clean_lines(const char* data, std::size_t size, const LinePick& pick, CleanLines& found) {
  choose_scan_kernel();
  return kernel().clean_lines(data, size, pick, found);
}

std::size_t first_drop_nul_bytes(const char* data, std::size_t size, char* to) {
  choose_scan_kernel();
  return kernel().drop_nul_bytes(data, size, to);
}

void first_byte_marks(const char* data, std::size_t windows, char byte, std::uint64_t* marks) {
  choose_scan_kernel();
  kernel().byte_marks(data, windows, byte, marks);
}

}  // namespace

void choose_scan_kernel() { kernel_in_use.store(&scan_kernel(), std::memory_order_relaxed); }

std::size_t ordinary_prefix(const char* data, std::size_t size) { return kernel().ordinary_prefix(data, size); }

std::size_t nul_prefix(const char* data, std::size_t size) { return kernel().nul_prefix(data, size); }

std::size_t drop_nul_bytes(const char* data, std::size_t size, char* to) {
  return kernel().drop_nul_bytes(data, size, to);
}

void byte_marks(const char* data, std::size_t windows, char byte, std::uint64_t* marks) {
  kernel().byte_marks(data, windows, byte, marks);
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
  return kernel().clean_lines(data, size, pick, found);
}

}  // namespace tullog
