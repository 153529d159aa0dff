// What the line scan and its kernels (scan_kernel.h) both speak of: the
// bytes with line rules of their own, the byte sets and picks a scan is
// given, and the marks it gives back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tullog {

// The bytes the line rules treat on their own.
constexpr char kNul = 0;
constexpr char kLf = 10;
constexpr char kCr = 13;
constexpr char kEndMark = 26;

// A set of byte values, a bit each.
struct ByteSet {
  std::array<std::uint64_t, 4> bits{};
};

// Puts `byte` into `set`.
inline void add_byte(ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  set.bits[value / 64] |= std::uint64_t{1} << (value % 64);
}

// Whether `byte` is in `set`.
inline bool has_byte(const ByteSet& set, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (set.bits[value / 64] >> (value % 64) & 1u) != 0;
}

// A pick tests the two bytes this many bytes at most from a line's start.
constexpr std::size_t kPickReach = 64;

// A byte set as a vector unit looks it up: a byte h * 16 + l may be in the
// set when low[l] & high[h] is not 0.
struct NibbleTables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
};

// The lines clean_lines picks: those whose byte at `column` (0 at the line
// start, `column` + 1 below kPickReach) is in `first` and the byte after
// it in `second`. Made by line_pick, which also lays out the tables.
struct LinePick {
  std::size_t column = 0;
  // Whether the lines clean_lines marks may hold NULs, which a reader drops
  // (CleanLines::nuls says where they stand); else a NUL ends the scan.
  bool nuls_in_lines = false;
  ByteSet first;
  ByteSet second;
  NibbleTables first_tables;
  NibbleTables second_tables;
};

// The most bytes one clean_lines call looks at. Every line it gives is
// shorter, so none can reach the longest line a reader delivers.
constexpr std::size_t kCleanSpan = 4096;

// clean_lines marks bytes in windows of this many, one 64-bit word a
// window: bit b of word w for the byte at kCleanWindow * w + b.
constexpr std::size_t kCleanWindow = 64;
constexpr std::size_t kCleanWindows = kCleanSpan / kCleanWindow;

// What clean_lines finds from a line start on.
struct CleanLines {
  // The CR of each line end.
  std::array<std::uint64_t, kCleanWindows> ends;
  // The start of each line with its end marked that the pick picks, and
  // perhaps of other such lines: a line shorter than the column may be
  // marked or not, and a vector unit's nibble test lets a few other bytes
  // through.
  std::array<std::uint64_t, kCleanWindows> picks;
  // How many line ends the words before word w mark; the entry after the
  // last word filled counts them all.
  std::array<std::uint16_t, kCleanWindows + 1> ends_before;
  // With nuls_in_lines: the NULs of the words filled, and whether there is
  // one. A line that begins with NULs is picked, if it is, at its first byte
  // that is not one; a line with a NUL further on is picked whatever its
  // bytes (its pick's bytes lie further on than the column), to be tested
  // without its NULs.
  std::array<std::uint64_t, kCleanWindows> nuls;
  bool nuls_found;
};

// The bytes a word of byte_marks speaks for.
constexpr std::size_t kByteMarksWindow = 64;

// How many bytes the copies of drop_nuls may read and write past the
// bytes they copy.
constexpr std::size_t kDropOverrun = 16;

namespace detail {

// For each set of the 8 bytes of a group that are kept (bit b for byte b),
// where the kept ones stand, in order, and how many there are.
struct KeptBytes {
  std::array<std::uint8_t, 8> from{};
  std::uint8_t count = 0;
};

constexpr std::array<KeptBytes, 256> kept_bytes_table() {
  std::array<KeptBytes, 256> table{};
  for (std::size_t kept = 0; kept < 256; ++kept) {
    for (std::uint8_t b = 0; b < 8; ++b) {
      if ((kept >> b & 1u) != 0) table[kept].from[table[kept].count++] = b;
    }
  }
  return table;
}

inline constexpr std::array<KeptBytes, 256> kKeptBytes = kept_bytes_table();

}  // namespace detail

}  // namespace tullog
