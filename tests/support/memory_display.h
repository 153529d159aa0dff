// An in-memory Display for the console tests: it keeps the cells and the
// cursor it is asked to show, counts and logs every call, and reports a call
// that breaks the Display contract as a test failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/display.h"

namespace tullog {

// Each Display call is logged, counted and then checked against the order start, claim, drawing,
// give_back. A breach is reported with ADD_FAILURE, which does not stop the test, so later calls
// still run and are checked too. Calls that would write outside the cells return before touching
// them.
class MemoryDisplay : public Display {
 public:
  // The grid is sized here once, and start() later hands out the same state, so the console and
  // this screen agree on the size.
  explicit MemoryDisplay(DisplayStart start_state = {})
      : cursor_row(start_state.cursor_row),
        cursor_column(start_state.cursor_column),
        start_state_(start_state),
        width_(start_state.width),
        height_(start_state.height),
        cells_(static_cast<std::size_t>(start_state.width * start_state.height)) {}

  // --- Display ---
  DisplayStart start() override {
    log_call("start");
    if (++calls.start != 1) ADD_FAILURE() << "start() asked more than once";
    return start_state_;
  }
  void claim() override {
    // The log and the counter call this take_over, so a test has to look for that name and not for
    // claim.
    log_call("take_over");
    ++calls.take_over;
    if (claimed) ADD_FAILURE() << "claimed twice";
    claimed = true;
  }
  void clear(unsigned char attribute) override {
    log_call("clear " + std::to_string(attribute));
    ++calls.clear;
    expect_drawable();
    for (ConsoleCell& c : cells_) c = ConsoleCell{' ', attribute};
  }
  void show_cells(int row, int column, const ConsoleCell* shown, int count) override {
    log_call("show_cells " + std::to_string(row) + " " + std::to_string(column) + " " + std::to_string(count));
    ++calls.show_cells;
    expect_drawable();
    // column - 1 + count is the last column written: on a width of 80, ten cells from column 71
    // end at 80 and pass, eleven do not.
    if (row < 1 || row > height_ || column < 1 || count < 1 || column - 1 + count > width_) {
      ADD_FAILURE() << "show_cells outside a row: " << log.back();
      return;
    }
    for (int i = 0; i < count; ++i) at(row, column + i) = shown[i];
  }
  void scroll_up(int top, int bottom, unsigned char attribute) override {
    log_call("scroll_up " + std::to_string(top) + " " + std::to_string(bottom) + " " + std::to_string(attribute));
    ++calls.scroll_up;
    expect_drawable();
    if (top < 1 || bottom < top || bottom > height_) {
      ADD_FAILURE() << "scroll_up outside the screen: " << log.back();
      return;
    }
    // Rows are copied from the top down, so each is read before it is overwritten; the bottom row
    // is then blanked.
    for (int row = top; row < bottom; ++row) {
      for (int column = 1; column <= width_; ++column) at(row, column) = at(row + 1, column);
    }
    for (int column = 1; column <= width_; ++column) at(bottom, column) = ConsoleCell{' ', attribute};
  }
  void move_cursor(int row, int column) override {
    log_call("move_cursor " + std::to_string(row) + " " + std::to_string(column));
    ++calls.move_cursor;
    expect_drawable();
    // One column past the last is allowed, so 81 passes on a width of 80. A place off the screen
    // is reported but still stored.
    if (row < 1 || row > height_ || column < 1 || column > width_ + 1) {
      ADD_FAILURE() << "cursor off the screen: " << log.back();
    }
    cursor_row = row;
    cursor_column = column;
  }
  void ring_bell() override {
    log_call("ring_bell");
    ++calls.ring_bell;
    expect_drawable();
  }
  void allow_wrap() override {
    log_call("allow_wrap");
    ++calls.allow_wrap;
    expect_drawable();
  }
  void give_back(int row, int column) override {
    log_call("give_back " + std::to_string(row) + " " + std::to_string(column));
    ++calls.give_back;
    expect_drawable();
    // Stricter than move_cursor: the cursor has to be given back on a real cell, so width_ + 1 is
    // reported here.
    if (row < 1 || row > height_ || column < 1 || column > width_) {
      ADD_FAILURE() << "cursor given back off the screen: " << log.back();
    }
    cursor_row = row;
    cursor_column = column;
    // Set after expect_drawable has run, so the first give_back passes, while a second one or any
    // later drawing call is reported.
    given_back = true;
  }

  // --- For the tests ---
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows and columns count from 1 and are not checked: row 2, column 3 of an 80-wide screen is
  // index 82.
  const ConsoleCell& cell(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
  }
  // The codes of a row as text.
  std::string row_text(int row) const {
    std::string text;
    // The codes are taken over unconverted, so a cell of code 0 gives a NUL and not a blank.
    for (int column = 1; column <= width_; ++column) text += static_cast<char>(cell(row, column).code);
    return text;
  }
  // Puts text on the screen as it stood before the console came.
  void preset_text(int row, int column, const std::string& text, unsigned char attribute = 7) {
    // Writes the cells directly, so it needs no start() or claim() and leaves the log and counters
    // as they were.
    for (std::size_t i = 0; i < text.size(); ++i) {
      at(row, column + static_cast<int>(i)) = ConsoleCell{static_cast<unsigned char>(text[i]), attribute};
    }
  }

  // Counters go up before the checks, so calls that broke the contract are counted as well.
  struct Calls {
    int start = 0;
    int take_over = 0;
    int clear = 0;
    int show_cells = 0;
    int scroll_up = 0;
    int move_cursor = 0;
    int ring_bell = 0;
    int allow_wrap = 0;
    int give_back = 0;
  };
  Calls calls;
  std::vector<std::string> log;  // every call in order, e.g. "show_cells 3 5 10"
  // The cursor begins where the start state puts it and changes only in move_cursor and give_back;
  // drawing cells does not move it.
  int cursor_row;
  int cursor_column;
  bool claimed = false;
  bool given_back = false;

 private:
  ConsoleCell& at(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
  }
  void log_call(std::string call) {
    // start() logs itself before its counter goes up, so it has to be exempted by name.
    if (call != "start" && calls.start == 0) ADD_FAILURE() << call << " before start()";
    log.push_back(std::move(call));
  }
  // Takes the name of the call from the end of the log, so log_call must have run first.
  void expect_drawable() const {
    if (!claimed) ADD_FAILURE() << log.back() << " before claim()";
    if (given_back) ADD_FAILURE() << log.back() << " after give_back()";
  }

  DisplayStart start_state_;
  int width_;
  int height_;
  std::vector<ConsoleCell> cells_;
};

}  // namespace tullog
