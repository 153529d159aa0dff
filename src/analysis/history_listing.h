// The history read back for a user: a table of the past runs and what
// changed in the last, or every block as a document for scripts, written as
// the blocks are read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history_reader.h"
#include "analysis/run_options.h"
#include "analysis/script_report.h"

namespace tullog {

// The table of past runs, a row a block, oldest first, then the entries of
// the last run whose figures changed since the run before it. Holds each
// row's cells, made as its block comes, and the last two blocks.
class HistoryTable {
 public:
  void add(const HistoryBlock& block);
  // The same, the block's contents taken (its storage left for another).
  void add(HistoryBlock&& block);
  // The table in aligned columns with LF line ends; each text from the file
  // in UTF-8 or, where `utf8` is false, in printable ASCII, with every
  // control character and backslash as a backslash and three octal digits.
  std::string text(bool utf8) const;
  // The same added to `out`, handed to `piece` (which takes what it is
  // given and clears it) whenever a piece of it is waiting, where given.
  void write_text(bool utf8, std::string& out, const std::function<void(std::string&)>& piece) const;

  static constexpr std::size_t kRunCells = 8;  // the columns of a run's row

 private:
  void add_row(const HistoryBlock& block);

  // Every row one after another, its cells' sizes then its cells, each
  // run's dates as the file has them (shown as the table shows them only
  // when the text is made): a few dozen bytes a row, in pieces of at most
  // kRowPiece bytes, so that no row is moved once added.
  static constexpr std::size_t kRowPiece = 64 * 1024;
  std::vector<std::string> pieces_;
  std::size_t rows_ = 0;
  std::array<std::size_t, kRunCells> widths_{};  // the widest cell of each column; a date's as the file has it
  bool plain_dates_ = true;  // every date shown as the file has it
  RunTotals previous_totals_;
  int previous_minutes_decimals_ = 0;  // the decimals of the row before's minutes as written there
  std::array<HistoryBlock, 2> kept_;  // the last block and the one before it
  std::size_t last_ = 0;              // which of them is the last
};

// A document for scripts over every block, a record an entry and one for
// each block's totals, made a block at a time.
class HistoryDocument {
 public:
  // On a terminal, control characters in the fields are shown as the
  // documents show them there.
  explicit HistoryDocument(ScriptFormat format, ScriptTarget target = ScriptTarget::stored)
      : format_(format), target_(target) {}
  // The block's records, the document's beginning before the first.
  void add(const HistoryBlock& block, std::string& out);
  // The document's end; nothing when no block was added.
  void end(std::string& out) const;

 private:
  ScriptFormat format_;
  ScriptTarget target_;
  bool begun_ = false;
  std::string block_fields_;  // the fields every record of the block has, kept for the next block's
  std::unique_ptr<char[]> records_;  // where records are put together, kept for the next block's
};

// What the reader found that is no block: how many stretches, and the
// first few of them.
struct UnreadCount {
  std::uint64_t stretches = 0;
  std::vector<UnreadLines> first;

  void add(const UnreadLines& lines);
};

// "tullog: FILE: N blocks could not be read (lines A-B, C)" and a line end.
std::string unread_line(std::string_view file, const UnreadCount& unread);

// The run --history makes: the history read back, the table or the
// document written; status 0 when a block was read, 1 otherwise (told on
// standard error) or when standard output took not all of it.
int list_history(const RunOptions& options);

}  // namespace tullog
