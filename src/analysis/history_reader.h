// The history file read back: its report blocks found by their header
// lines and read by their fixed columns, from bytes given a piece at a
// time, whatever else the file holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history_report.h"
#include "analysis/log_tally.h"

namespace tullog {

// The longest date a block's dates line holds: the stop date is the
// clock's "mm-dd-yy", the start date whatever the log's date columns hold,
// or fewer.
inline constexpr std::size_t kLongestHistoryDate = std::max(history_layout::kStopDateSize, kLogDateWidth);

// One entry line of a block, its name held in place: a block holds many.
struct HistoryEntry {
  std::array<char, history_layout::kHistoryNameField> bytes{};
  std::uint8_t size = 0;
  EntryTally tally;  // the singles the line's number texts read as

  // The name: the line's name columns without their trailing blanks.
  std::string_view name() const { return {bytes.data(), size}; }
};

// A block read whole.
struct HistoryBlock {
  std::uint64_t number = 0;      // its place among the blocks begun in the file, from 1
  std::uint64_t first_line = 0;  // its lines in the file, counted from 1
  std::uint64_t last_line = 0;
  std::string start_date;
  std::string stop_date;
  std::vector<HistoryEntry> entries;
  RunTotals totals;
};

// Lines that belong to no block read: a torn or damaged block, or bytes of
// something else; from a block's start, or from the first line after a
// block, to the line before the next block begins.
struct UnreadLines {
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
};

// Reads blocks from the bytes `take` is given in file order, however they
// are cut into pieces, and hands each block read whole, and each stretch of
// lines that is none, to its sink as soon as it is known: nothing is held
// beyond the block being read. Lines end as the file's first line end
// does: at a CR (an LF right after it going with it) or at an LF (a CR
// right before it going with it). A block is its header lines, entry
// lines, the dashes, the totals line and its closing lines exactly as the
// history report writes them, numbers in any of the printed forms; an end
// mark, a NUL or any other byte is no part of a line a block has.
class HistoryReader {
 public:
  // The sink may take the block's contents (swap them for others): the
  // reader begins its next block afresh, keeping only the storage.
  using BlockSink = std::function<void(HistoryBlock&)>;
  using UnreadSink = std::function<void(const UnreadLines&)>;

  HistoryReader(BlockSink blocks, UnreadSink unread);

  // The file's next bytes.
  void take(std::string_view bytes);
  // The file's end: its last line, ended or not, and a block it tears.
  void finish();

 private:
  enum class Mode : std::uint8_t { unknown, cr, lf };
  enum class Step : std::uint8_t {
    outside,
    second_blank,
    dates,
    rule,
    third_blank,
    entries,
    totals,
    closing_rule,
    last_blank,
  };

  std::size_t take_lines(std::string_view bytes, std::size_t at);
  void add_to_line(std::string_view bytes);
  void end_line(std::string_view text, bool foreign);
  void read_line(std::string_view text, bool foreign);
  bool read_block_line(std::string_view text);
  void begin_block();
  void give_up_block(std::uint64_t last_line);
  void add_unread(std::uint64_t first, std::uint64_t last);
  void close_unread();

  BlockSink blocks_;
  UnreadSink unread_;
  Mode mode_ = Mode::unknown;
  bool skip_lf_ = false;     // an LF that comes next ends the line the CR before it ended
  std::string partial_;      // a line begun in an earlier piece
  bool overlong_ = false;    // the line begun is longer than any line of a block
  std::uint64_t line_ = 0;   // lines seen so far
  Step step_ = Step::outside;
  bool damaged_ = false;     // the block being read lacks its first line
  std::uint64_t blank_line_ = 0;  // a blank line outside a block that may begin one; 0 when none
  std::uint64_t blocks_begun_ = 0;
  HistoryBlock block_;
  bool unread_open_ = false;
  UnreadLines open_unread_;
};

namespace detail {

// The value of a number text as an entry or totals line holds it (an
// optional "-", then one of the printed forms: "7", "1234567", "2.5", ".5",
// "1.234568E+07", "1E-08"), read to the nearest single; false for any other
// text.
bool read_figure(std::string_view text, float& value);

}  // namespace detail

}  // namespace tullog
