// The scan kernels' shared body, included by the kernel files alone: each
// compiles it with the flags of its own instruction set, around a block
// type of its own. Everything here has internal linkage, so that no
// function compiled for a wider unit can stand in for another file's copy.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text_services/scan/line_scan_data.h"
#include "text_services/scan/scan_kernel.h"

namespace tullog::detail {

namespace {

bool is_special(char c) { return c == kCr || c == kLf || c == kNul || c == kEndMark; }

// The scan looks at windows of 64 bytes, a bit for each byte, built from
// blocks of bytes that one vector (or word) holds. A Block holds kBytes
// bytes once loaded, and gives bit b for byte b of the bytes that are equal
// to one value (equal_bits) or at most one value (at_most_bits); `rare`
// gathers, block by block, whether any byte equals one of two values. The
// operations take and give no vector by value.
constexpr std::size_t kWindow = 64;

struct WordBlock {
  // The top bit of each byte of a 64-bit word marks it.
  static constexpr std::size_t kBytes = 8;
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t word = 0;

  // Byte b of the block in bits 8b to 8b + 7, whatever the machine's byte order.
  void load(const char* at) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, at, sizeof word);
    } else {
      word = 0;
      for (std::size_t b = 0; b < kBytes; ++b) word |= std::uint64_t{static_cast<unsigned char>(at[b])} << (8 * b);
    }
  }
  void clear() { word = 0; }
  static std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLows) + kLows) | w | kLows); }
  std::uint64_t equal_flags(char c) const { return zero_bytes(word ^ (kOnes * static_cast<unsigned char>(c))); }
  // One bit a byte, from the top bit of each.
  static std::uint64_t bits(std::uint64_t flags) { return (flags >> 7) * 0x0102040810204080u >> 56; }
  std::uint64_t equal_bits(char c) const { return bits(equal_flags(c)); }
  // For c below 0x7F; exact for every byte: no carry crosses from one byte
  // into the next.
  std::uint64_t at_most_bits(char c) const {
    assert(static_cast<unsigned char>(c) < 0x7F);
    return bits(~(((word & kLows) + kOnes * (0x7F - c)) | word | kLows));
  }
  void add_equal(const WordBlock& bytes, char a, char b) { word |= bytes.equal_flags(a) | bytes.equal_flags(b); }
  bool any() const { return word != 0; }
};

// A pick tested a line at a time: where no vector unit has a byte lookup,
// there are fewer lines in a window than bytes.
struct ScalarPickTest {
  const LinePick& pick;

  explicit ScalarPickTest(const LinePick& line_pick) : pick(line_pick) {}

  std::uint64_t bits(const char* at, std::uint64_t starts) const {
    std::uint64_t picked = 0;
    for (std::uint64_t left = starts; left != 0; left &= left - 1) {
      const int b = std::countr_zero(left);
      if (has_byte(pick.first, at[b]) && has_byte(pick.second, at[b + 1])) picked |= std::uint64_t{1} << b;
    }
    return picked;
  }
};

// Bit b for byte b of a window: CRs, LFs, NULs and end marks.
struct WindowMarks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nul = 0;
  std::uint64_t end = 0;
};

// Where the NULs and end marks of a window stand.
template <typename Block>
void rare_marks(const char* at, std::uint64_t& nul, std::uint64_t& end) {
  for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
    Block bytes;
    bytes.load(at + i);
    nul |= bytes.equal_bits(kNul) << i;
    end |= bytes.equal_bits(kEndMark) << i;
  }
}

template <typename Block>
WindowMarks window_marks(const char* at) {
  WindowMarks marks;
  Block rare;
  rare.clear();
  for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
    Block bytes;
    bytes.load(at + i);
    marks.cr |= bytes.equal_bits(kCr) << i;
    marks.lf |= bytes.equal_bits(kLf) << i;
    rare.add_equal(bytes, kNul, kEndMark);
  }
  // NULs and end marks are rare: where they stand is worked out only for a
  // window that holds one.
  if (rare.any()) rare_marks<Block>(at, marks.nul, marks.end);
  return marks;
}

template <typename Block>
std::size_t ordinary_prefix_with(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + Block::kBytes <= size; i += Block::kBytes) {
    Block bytes;
    bytes.load(data + i);
    // Every special byte is at most the end mark; so are a few others, a
    // tab among them.
    for (std::uint64_t low = bytes.at_most_bits(kEndMark); low != 0; low &= low - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(low));
      if (is_special(data[at])) return at;
    }
  }
  while (i < size && !is_special(data[i])) ++i;
  return i;
}

// A window at a time, so that a run of windows of NULs costs one test each.
template <typename Block>
std::size_t nul_prefix_with(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + kWindow <= size; i += kWindow) {
    std::uint64_t nuls = 0;
    for (std::size_t b = 0; b < kWindow; b += Block::kBytes) {
      Block bytes;
      bytes.load(data + i + b);
      nuls |= bytes.equal_bits(kNul) << b;
    }
    if (nuls != ~std::uint64_t{0}) return i + static_cast<std::size_t>(std::countr_zero(~nuls));
  }
  while (i < size && data[i] == kNul) ++i;
  return i;
}

static_assert(kCleanWindow == kWindow);

// Where lines holding NULs are picked from. A line is picked from its first
// byte that is not a NUL: the NULs that begin it (a run after a line end, as
// a padded log holds them) are dropped and move nothing. A line holding a
// NUL further on has its pick's bytes further on still: it is picked
// whatever its bytes, to be tested without its NULs.
struct NulStarts {
  std::uint64_t carry = 0;   // the window before ended inside a run that begins a line
  std::uint64_t before = 0;  // the pick starts of the window before

  // The pick starts of a window of `nuls` whose lines start at `starts`:
  // each start that is a NUL moved past its run, the carry of an addition.
  std::uint64_t moved(std::uint64_t starts, std::uint64_t nuls, std::uint64_t& inner) {
    std::uint64_t sum = 0;
    const bool over = __builtin_add_overflow(nuls, starts & nuls, &sum);
    const bool carried = __builtin_add_overflow(sum, carry, &sum);
    carry = over || carried ? 1 : 0;
    inner = nuls & sum;  // the NULs of no run that begins a line
    return (starts | sum) & ~nuls;
  }

  // Window w of `found`, its NULs and pick starts `starts` taken in, for a
  // pick at `column`. Only the lines that start before an inner NUL can
  // hold it, and of the window before's only those whose pick's bytes may
  // lie past it.
  // The NULs are stored from the first window that holds one on, the
  // windows before it cleared then: most data holds none.
  void take(CleanLines& found, std::size_t w, std::uint64_t nuls, std::uint64_t starts, std::uint64_t inner,
            std::size_t column) {
    if (nuls != 0 && !found.nuls_found) {
      std::fill(found.nuls.begin(), found.nuls.begin() + static_cast<std::ptrdiff_t>(w), 0);
      found.nuls_found = true;
    }
    if (found.nuls_found) found.nuls[w] = nuls;
    force(found, w, starts, inner, column);
    before = starts;
  }

  // The picks forced by window w's inner NULs.
  void force(CleanLines& found, std::size_t w, std::uint64_t starts, std::uint64_t inner, std::size_t column) const {
    if (inner == 0) return;
    const auto last = static_cast<std::size_t>(kWindow - 1 - std::countl_zero(inner));
    found.picks[w] |= starts & (~std::uint64_t{0} >> (kWindow - 1 - last));
    if (w > 0 && (inner & (~std::uint64_t{0} >> (kWindow - 1 - (column + 1)))) != 0) found.picks[w - 1] |= before;
  }
};

template <typename Block, typename PickTest>
std::size_t clean_lines_with(const char* data, std::size_t size, const LinePick& pick, CleanLines& found) {
  assert(pick.column + 1 < kPickReach);
  const std::size_t span = size < kCleanSpan ? size : kCleanSpan;
  if (span == 0) return 0;
  const PickTest pick_test(pick);
  found.nuls_found = false;
  std::size_t filled = 0;
  NulStarts nul_starts;
  // Whether the byte before the window is a CR. At a line start it is part
  // of the line end before, or an LF there would have been taken with it.
  std::uint64_t cr_before = 0;
  // Whether a line starts at the window's first byte: one does at `data`.
  std::uint64_t start_before = 1;
  std::uint16_t ends = 0;
  for (std::size_t window = 0;; window += kWindow) {
    const char* at = data + window;
    std::uint64_t stop = 0;     // what ends the scan besides the marks
    std::uint64_t outside = 0;  // the bytes of the window past the data or the span
    // The windows whose bytes, and the pick's bytes after them, all lie
    // in the data before its last byte and in the span need no more than
    // their marks; the others are copied, as far as the data goes, to a
    // place with room.
    alignas(32) char tail[2 * kWindow];
    if (!(window + kWindow < size && window + kWindow <= span && window + pick.column + 1 + kWindow <= size)) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, at, std::min(size - window, sizeof tail));
      at = tail;
      const std::size_t left = std::min(span - window, kWindow);
      if (left < kWindow) outside = ~std::uint64_t{0} << left;
      stop = outside;
      // A CR that is the last byte of the data: whether an LF follows is
      // not known yet.
      if (window + left == size) stop |= std::uint64_t{1} << (left - 1);
    }
    const WindowMarks marks = window_marks<Block>(at);
    const std::uint64_t after_cr = (marks.cr << 1) | cr_before;
    const std::uint64_t line_end_lf = marks.lf & after_cr;
    const std::uint64_t nuls = marks.nul & ~outside;
    stop |= marks.end | (pick.nuls_in_lines ? 0 : nuls) | (marks.lf & ~line_end_lf);
    // The CRs before the first stop.
    const std::uint64_t crs = marks.cr & ((stop & (0 - stop)) - 1);
    std::uint64_t starts = (after_cr & ~marks.lf) | (line_end_lf << 1) | start_before;
    std::uint64_t inner = 0;
    if (pick.nuls_in_lines) starts = nul_starts.moved(starts, nuls, inner);
    found.ends[window / kWindow] = crs;
    found.picks[window / kWindow] = pick_test.bits(at + pick.column, starts);
    if (pick.nuls_in_lines) nul_starts.take(found, window / kWindow, nuls, starts, inner, pick.column);
    found.ends_before[window / kWindow] = ends;
    ends = static_cast<std::uint16_t>(ends + std::popcount(crs));
    if (crs != 0) filled = window / kWindow + 1;
    if (stop != 0 || window + kWindow >= span) {
      found.ends_before[filled] = ends;
      return filled;
    }
    cr_before = marks.cr >> (kWindow - 1);
    start_before = line_end_lf >> (kWindow - 1);
  }
}

// What crlf_lines_with gives for a run it does not take.
constexpr std::size_t kDeclined = ~std::size_t{0};

// One window's CRs and LFs as bits, and whether it holds a NUL or an end
// mark at all.
template <typename Block>
[[gnu::always_inline]] inline void window_line_ends(const char* at, std::uint64_t& cr, std::uint64_t& lf, Block& rare) {
  rare.clear();
  for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
    Block bytes;
    bytes.load(at + i);
    cr |= bytes.equal_bits(kCr) << i;
    lf |= bytes.equal_bits(kLf) << i;
    rare.add_equal(bytes, kNul, kEndMark);
  }
}

// The end of a run crlf_lines_with took: the NUL marks of the windows
// holding none cleared, the last line left to the next run when its LF lies
// after this one, and the windows holding a line end counted.
[[gnu::always_inline]] inline std::size_t crlf_lines_end(std::size_t size, std::size_t windows,
                                                         std::uint64_t nul_windows, std::uint64_t cr_before,
                                                         std::uint16_t ends, CleanLines& found) {
  if (nul_windows != 0) {
    found.nuls_found = true;
    for (std::size_t window = 0; window < windows; ++window) {
      if ((nul_windows >> window & 1u) == 0) found.nuls[window] = 0;
    }
  }
  // The last window's last CR has its LF after the run.
  ends = static_cast<std::uint16_t>(ends - cr_before);
  found.ends[windows - 1] &= ~(cr_before << (kWindow - 1));
  std::size_t filled = windows;
  while (filled > 0 && found.ends[filled - 1] == 0) --filled;
  // No line in the whole span is an answer too: a line longer than the
  // span (a long run of NULs, mostly) is not looked through twice.
  if (filled == 0 && (cr_before != 0 || windows * kWindow < std::min(size, kCleanSpan))) return kDeclined;
  found.ends_before[filled] = ends;
  return filled;
}

// The common case, in fewer steps: a run of whole windows with at least a
// window of data after them (which the pick reads into), in which every
// line ends in CR LF and no byte is an end mark, nor a NUL unless lines may
// hold them. Gives kDeclined, having filled nothing of use, for a run that
// is not like that, as soon as a window shows it; clean_lines_with then
// takes it byte rule by byte rule.

template <typename Block, typename PickTest>
std::size_t crlf_lines_with(const char* data, std::size_t size, const LinePick& pick, CleanLines& found) {
  assert(pick.column + 1 < kPickReach);
  // Each window and the pick's bytes after it lie in the data.
  const std::size_t windows = (size < kCleanSpan + kWindow ? size - std::min(size, kWindow) : kCleanSpan) / kWindow;
  if (windows == 0) return kDeclined;
  const PickTest pick_test(pick);
  found.nuls_found = false;
  std::uint64_t cr_before = 0;  // a line start follows no CR
  std::uint64_t start_before = 1;
  NulStarts nul_starts;
  std::uint64_t nul_windows = 0;  // the windows holding a NUL
  std::uint16_t ends = 0;
  for (std::size_t window = 0; window < windows; ++window) {
    const char* const at = data + window * kWindow;
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    Block rare;
    window_line_ends<Block>(at, cr, lf, rare);
    // A log with other line ends is declined at its first window, not
    // scanned to the span's end first.
    if ((lf ^ ((cr << 1) | cr_before)) != 0) return kDeclined;
    cr_before = cr >> (kWindow - 1);
    std::uint64_t starts = (lf << 1) | start_before;
    // NULs and end marks are rare: all that follows from them is worked
    // out only for a window that holds one.
    found.ends[window] = cr;
    if (rare.any()) {
      std::uint64_t nuls = 0;
      std::uint64_t inner = 0;
      std::uint64_t end_marks = 0;
      rare_marks<Block>(at, nuls, end_marks);
      if (end_marks != 0 || (nuls != 0 && !pick.nuls_in_lines)) return kDeclined;
      starts = nul_starts.moved(starts, nuls, inner);
      nul_windows |= (nuls != 0 ? std::uint64_t{1} : 0) << window;
      found.picks[window] = pick_test.bits(at + pick.column, starts);
      found.nuls[window] = nuls;
      nul_starts.force(found, window, starts, inner, pick.column);
    } else {
      // A run of NULs that ended the window before ends at this one's start.
      starts |= nul_starts.carry;
      nul_starts.carry = 0;
      found.picks[window] = pick_test.bits(at + pick.column, starts);
    }
    nul_starts.before = starts;
    found.ends_before[window] = ends;
    ends = static_cast<std::uint16_t>(ends + std::popcount(cr));
    start_before = lf >> (kWindow - 1);
  }
  return crlf_lines_end(size, windows, nul_windows, cr_before, ends, found);
}

// The common case's path first, the full byte rules where it declines.
template <typename Block, typename PickTest>
std::size_t clean_lines_either(const char* data, std::size_t size, const LinePick& pick, CleanLines& found) {
  const std::size_t filled = crlf_lines_with<Block, PickTest>(data, size, pick, found);
  return filled != kDeclined ? filled : clean_lines_with<Block, PickTest>(data, size, pick, found);
}

// The kernel of a file: `Block` for the byte scans, `LineBlock` and
// `PickTest` for the line scan. Flatten puts the block operations into
// the one body of each, compiled with the file's flags.
template <typename Block>
[[gnu::flatten]] std::size_t ordinary_prefix_of(const char* data, std::size_t size) {
  return ordinary_prefix_with<Block>(data, size);
}
template <typename Block>
[[gnu::flatten]] std::size_t nul_prefix_of(const char* data, std::size_t size) {
  return nul_prefix_with<Block>(data, size);
}
template <typename Block, typename PickTest>
[[gnu::flatten]] std::size_t clean_lines_of(const char* data, std::size_t size, const LinePick& pick,
                                            CleanLines& found) {
  return clean_lines_either<Block, PickTest>(data, size, pick, found);
}

// A line's bytes but its NULs, eight at a time, gathered by a table: no
// step waits on the one before.
template <typename Word = WordBlock>
[[gnu::flatten]] std::size_t drop_nul_bytes_of_words(const char* data, std::size_t size, char* to) {
  std::size_t kept = 0;
  std::size_t at = 0;
  for (; at + Word::kBytes <= size; at += Word::kBytes) {
    Word bytes;
    bytes.load(data + at);
    const KeptBytes& group = kKeptBytes[~bytes.equal_bits(kNul) & 0xFF];
    for (std::size_t b = 0; b < Word::kBytes; ++b) to[kept + b] = data[at + group.from[b]];
    kept += group.count;
  }
  for (; at < size; ++at) {
    to[kept] = data[at];
    kept += data[at] != kNul ? 1 : 0;
  }
  return kept;
}

static_assert(kByteMarksWindow == kWindow);

template <typename Block>
[[gnu::flatten]] void byte_marks_of(const char* data, std::size_t windows, char byte, std::uint64_t* marks) {
  for (std::size_t window = 0; window < windows; ++window, data += kWindow) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kWindow; i += Block::kBytes) {
      Block bytes;
      bytes.load(data + i);
      bits |= bytes.equal_bits(byte) << i;
    }
    marks[window] = bits;
  }
}

template <typename Block, typename LineBlock, typename PickTest>
constexpr ScanKernel kernel_of(std::string_view name, bool (*supported)(), bool by_name_only = false,
                               std::size_t (*drop_nul_bytes)(const char*, std::size_t, char*) = drop_nul_bytes_of_words<>) {
  return ScanKernel{name,
                    supported,
                    by_name_only,
                    ordinary_prefix_of<Block>,
                    nul_prefix_of<Block>,
                    clean_lines_of<LineBlock, PickTest>,
                    drop_nul_bytes,
                    byte_marks_of<LineBlock>};
}

}  // namespace

}  // namespace tullog::detail
