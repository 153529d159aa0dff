// The room of the scan: this interface, what it shares with the kernels
// (line_scan_data.h), the kernel table (scan_kernel.h), and a kernel a file
// (scan_kernel-*.cpp) around the shared blocks (scan_blocks*.h).
//
// The scan over buffered file data that reading lines rests on: where the
// next byte with a line rule of its own stands, and where the lines that
// need none of those rules end. Many bytes at a time, the same result as a
// byte-by-byte loop, whichever scan kernel (scan_kernel.h) the run uses.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text_services/scan/line_scan_data.h"

namespace tullog {

// Chooses the kernel every scan from here on uses: the one TULLOG_KERNEL
// names, else the default for this processor (scan_kernel.h). The program
// calls it as it starts; a scan made before, by a test or any other caller
// that never starts the program, makes the same choice itself.
void choose_scan_kernel();

// Copies the `size` bytes at `data` but their NULs to `to`, and gives how
// many it kept; may read and write kDropOverrun bytes past them.
std::size_t drop_nul_bytes(const char* data, std::size_t size, char* to);

// Where `byte` stands in the `windows` whole windows of kByteMarksWindow
// bytes from `data`: a word of `marks` a window, bit b for its byte b.
void byte_marks(const char* data, std::size_t windows, char byte, std::uint64_t* marks);

// How many bytes from `data` on are none of CR, LF, NUL and the end mark.
std::size_t ordinary_prefix(const char* data, std::size_t size);

// How many bytes from `data` on are NULs. A long run of them (a file with
// holes, a log padded out) is dropped many bytes at a time.
std::size_t nul_prefix(const char* data, std::size_t size);

// The pick of the lines whose byte at `column` is in `first` and the byte
// after it in `second`.
LinePick line_pick(std::size_t column, const ByteSet& first, const ByteSet& second);

// A clean line is one that no line rule but its CR LF end touches, and, when
// the pick says lines may hold NULs, the NUL rule (a reader drops them).
// `data` is at a line start. Marks the CR of each line from there on whose
// bytes before that CR are none of CR, LF, NUL (unless lines may hold them)
// and the end mark, and whose CR is not the last of the `size` bytes
// (whether an LF follows it is known), and the starts of those lines `pick`
// picks. Stops at the first line that is not such a line, takes in no more
// than kCleanSpan bytes of lines, and reads none past the `size` bytes.
// Gives how many words of `found` it filled, up to the one with the last CR
// marked: 0 when there is no such line. A line end is its CR and an LF right
// after it.
std::size_t clean_lines(const char* data, std::size_t size, const LinePick& pick, CleanLines& found);

// Lists in `starts` the line starts `found` picks in its first `windows`
// words, in order, and gives how many there are. Most windows hold no
// picked line start and a few one, which is anyone's guess: they are listed
// without a branch for that.
inline std::size_t list_picks(const CleanLines& found, std::size_t windows,
                              std::array<std::uint16_t, kCleanSpan>& starts) {
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << (kCleanWindow - 1);
  std::size_t count = 0;
  for (std::size_t window = 0; window < windows; ++window) {
    std::uint64_t bits = found.picks[window];
    const auto at = static_cast<std::uint16_t>(window * kCleanWindow);
    // Written whatever `bits` holds, and counted only when it holds one;
    // the top bit keeps the count of zeros free of a test for 0.
    starts[count] = static_cast<std::uint16_t>(at + std::countr_zero(bits | kTopBit));
    count += bits != 0 ? 1 : 0;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      starts[count++] = static_cast<std::uint16_t>(at + std::countr_zero(bits));
    }
  }
  return count;
}

// The CR that ends the line starting at `start`, whose end `found` marks.
// Nearly every line ends within 64 bytes of its start, in the window it
// starts in or the next, which of the two is anyone's guess: the two
// windows' ends from the start on are looked at as one word. Ends the next
// window would hold past the words filled are never the first.
inline std::size_t line_end(const CleanLines& found, std::size_t start) {
  const std::size_t window = start / kCleanWindow;
  const std::size_t offset = start % kCleanWindow;
  const std::uint64_t ahead =
      (found.ends[window] >> offset) | ((found.ends[(window + 1) % kCleanWindows] << 1) << (kCleanWindow - 1 - offset));
  if (ahead != 0) return start + static_cast<std::size_t>(std::countr_zero(ahead));
  // A line of 64 bytes or more: its end is in a word filled.
  std::size_t end_window = window + 1;
  std::uint64_t ends = found.ends[end_window];
  while (ends == 0) ends = found.ends[++end_window];
  return end_window * kCleanWindow + static_cast<std::size_t>(std::countr_zero(ends));
}

// Whether the bytes from `start` to `end` of what `found` marks hold a NUL
// (its pick let lines hold them).
inline bool holds_nul(const CleanLines& found, std::size_t start, std::size_t end) {
  if (!found.nuls_found) return false;
  for (std::size_t at = start; at < end;) {
    const std::size_t window = at / kCleanWindow;
    const std::size_t stop = std::min(end, (window + 1) * kCleanWindow);
    const std::size_t width = stop - at;
    const std::uint64_t nuls = found.nuls[window] >> (at % kCleanWindow);
    if ((width == kCleanWindow ? nuls : nuls & ((std::uint64_t{1} << width) - 1)) != 0) return true;
    at = stop;
  }
  return false;
}

namespace detail {

// The place of set bit n (0 for the lowest) of `bits`, or 64 when it has n
// or fewer, `count` then set to how many it has. In a constant number of
// steps, with no instruction a processor may lack: byte counts summed by a
// multiplication, the byte found by comparing them all with n at once.
inline std::size_t select_bit(std::uint64_t bits, std::size_t n, std::size_t& count) {
  if (n == 0 && bits != 0) return static_cast<std::size_t>(std::countr_zero(bits));
  constexpr std::uint64_t kBytes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::uint64_t counts = bits - ((bits >> 1) & 0x5555555555555555u);
  counts = (counts & 0x3333333333333333u) + ((counts >> 2) & 0x3333333333333333u);
  counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  const std::uint64_t sums = counts * kBytes;  // byte i: the bits of bytes 0 to i
  count = static_cast<std::size_t>(sums >> 56);
  if (n >= count) return 64;
  // The bytes whose sum is at most n come first; the bit is in the next.
  const std::uint64_t at_most = ((kBytes * n | kTops) - sums) & kTops;
  const std::size_t byte = static_cast<std::size_t>(std::countr_zero(~at_most & kTops)) / 8;
  std::size_t left = n - (byte == 0 ? 0 : static_cast<std::size_t>(sums >> (8 * (byte - 1)) & 0xFF));
  std::uint64_t in_byte = bits >> (8 * byte) & 0xFF;
  for (; left > 0; --left) in_byte &= in_byte - 1;
  return 8 * byte + static_cast<std::size_t>(std::countr_zero(in_byte));
}

}  // namespace detail

// Where byte n of the line from `start` to `end` stands once its NULs are
// dropped, or `end` when it is shorter.
inline std::size_t kept_byte(const CleanLines& found, std::size_t start, std::size_t end, std::size_t n) {
  for (std::size_t at = start; at < end;) {
    const std::size_t window = at / kCleanWindow;
    const std::uint64_t kept = ~found.nuls[window] & (~std::uint64_t{0} << (at % kCleanWindow));
    std::size_t count = 0;
    const std::size_t bit = detail::select_bit(kept, n, count);
    if (bit < kCleanWindow) return std::min(window * kCleanWindow + bit, end);
    n -= count;
    at = (window + 1) * kCleanWindow;
  }
  return end;
}

// Whether `pick` picks the line of `data` from `start` to `end`, read with
// its NULs dropped; past its end stands its CR.
inline bool picks_without_nuls(const CleanLines& found, const LinePick& pick, const char* data, std::size_t start,
                               std::size_t end) {
  const std::size_t first = kept_byte(found, start, end, pick.column);
  if (!has_byte(pick.first, first < end ? data[first] : kCr)) return false;
  const std::size_t second = first < end ? kept_byte(found, first + 1, end, 0) : end;
  return has_byte(pick.second, second < end ? data[second] : kCr);
}


// The line of `data` from `start` to `end` without its NULs, put at `to`,
// which has room for it and kDropOverrun bytes more, with its CR after it,
// as it stands after a line in the buffer; gives the text. `data` may be read
// kDropOverrun bytes past `end`. The bytes between NULs are copied a block
// at a time, for most lines hold a NUL or a run of them, or a few; where
// they come thick, a byte at a time.
inline std::string_view drop_nuls(const CleanLines& found, const char* data, std::size_t start, std::size_t end,
                                  char* to) {
  std::size_t kept = 0;
  std::size_t at = start;
  // Three NULs or more among the first sixteen bytes: thick.
  std::uint64_t first = found.nuls[start / kCleanWindow] >> (start % kCleanWindow);
  first &= first - 1;
  first &= first - 1;
  int short_pieces = (first & 0xFFFF) != 0 ? 4 : 0;
  while (at < end && short_pieces < 4) {
    // The next NUL, or the end.
    std::size_t nul = at;
    for (;;) {
      const std::size_t window = nul / kCleanWindow;
      const std::uint64_t nuls = found.nuls[window] >> (nul % kCleanWindow);
      if (nuls != 0) {
        nul += static_cast<std::size_t>(std::countr_zero(nuls));
        break;
      }
      nul = (window + 1) * kCleanWindow;
      if (nul >= end) break;
    }
    nul = std::min(nul, end);
    for (std::size_t from = at; from < nul; from += kDropOverrun) {
      std::memcpy(to + kept + (from - at), data + from, kDropOverrun);
    }
    kept += nul - at;
    short_pieces += nul - at < kDropOverrun / 2 ? 1 : 0;
    // Past the run of NULs there.
    at = nul;
    while (at < end) {
      const std::size_t window = at / kCleanWindow;
      const std::uint64_t nuls = found.nuls[window] >> (at % kCleanWindow);
      const auto run = static_cast<std::size_t>(std::countr_one(nuls));
      at += run;
      if (at % kCleanWindow != 0 || run == 0) break;
    }
  }
  if (at < end) kept += drop_nul_bytes(data + at, end - at, to + kept);
  to[kept] = kCr;
  return std::string_view(to, kept);
}

}  // namespace tullog
