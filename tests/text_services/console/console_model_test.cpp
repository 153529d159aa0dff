#include "text_services/console/console_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tullog {

namespace {

// Every change the model tells its view, in order, as text.
class RecordingView final : public ConsoleView {
 public:
  void drawn(int row, int first, int last) override {
    told.push_back("drawn " + std::to_string(row) + " " + std::to_string(first) + "-" + std::to_string(last));
  }
  void scrolling(int bottom, unsigned char attribute) override {
    told.push_back("scrolling " + std::to_string(bottom) + " " + std::to_string(attribute));
  }
  void cleared(unsigned char attribute) override { told.push_back("cleared " + std::to_string(attribute)); }
  void bell() override { told.push_back("bell"); }

  std::vector<std::string> told;
};

struct Position {
  int row;
  int column;
  friend bool operator==(const Position&, const Position&) = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << p.row << "," << p.column; }

// A model `width` x `height` with its cursor at `at`, every cell a '.' so
// that a blank a rule makes shows; row `height` is marked '_'.
ConsoleState dotted_model(int width, int height, Position at) {
  ConsoleState s = display_model({width, height, 1, 1});
  for (ConsoleCell& cell : s.cells) cell.code = '.';
  for (int column = 1; column <= width; ++column) {
    s.cells[static_cast<std::size_t>((height - 1) * width + (column - 1))].code = '_';
  }
  s.row = at.row;
  s.column = at.column;
  return s;
}

std::string row_text(const ConsoleState& s, int row) {
  std::string text;
  for (int column = 1; column <= s.width; ++column) text += static_cast<char>(s.cell(row, column).code);
  return text;
}

using Step = std::function<void(ConsoleState&, ConsoleView&)>;

Step text(std::string t) {
  return [t](ConsoleState& s, ConsoleView& view) { apply_text(s, t, view); };
}

Step code(unsigned char c) {
  return [c](ConsoleState& s, ConsoleView& view) { apply_code(s, c, view); };
}

// What a view is told of codes drawn one by one from `first` to `last` of `row`.
std::vector<std::string> drawn_one_by_one(int row, int first, int last) {
  std::vector<std::string> told;
  for (int column = first; column <= last; ++column) {
    told.push_back("drawn " + std::to_string(row) + " " + std::to_string(column) + "-" + std::to_string(column));
  }
  return told;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a case leaves: the cursor, what the view was told, and the rows.
struct Outcome {
  Position cursor;
  std::vector<std::string> told;
  std::vector<std::string> rows;  // from row 1; the rows not listed are not looked at
};

struct ModelCase {
  const char* name;
  Position from;
  std::vector<Step> steps;
  Outcome expected;
};

// On a console 10 wide and 5 high: the scroll area is rows 1 to 4, row 5
// lies below it.
constexpr int kWidth = 10;
constexpr int kHeight = 5;

void run_cases(const std::vector<ModelCase>& cases) {
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleState s = dotted_model(kWidth, kHeight, c.from);
    RecordingView view;
    for (const Step& step : c.steps) step(s, view);
    EXPECT_EQ((Position{s.row, s.column}), c.expected.cursor);
    EXPECT_EQ(view.told, c.expected.told);
    for (std::size_t row = 0; row < c.expected.rows.size(); ++row) {
      EXPECT_EQ(row_text(s, static_cast<int>(row) + 1), c.expected.rows[row]) << "row " << row + 1;
    }
  }
}

TEST(ConsoleModel, TextFillsRowsByTheRoomRule) {
  run_cases({
      // Printing codes that fit are stored in one pass and told once.
      {"fits", {1, 1}, {text("abc")}, {{1, 4}, {"drawn 1 1-3"}, {"abc......."}}},
      {"empty text changes nothing", {2, 4}, {text("")}, {{2, 4}, {}, {"..........", ".........."}}},
      // Filling the row leaves the cursor past it, on the same row.
      {"fills the row", {1, 1}, {text("abcdefghij")}, {{1, 11}, {"drawn 1 1-10"}, {"abcdefghij", ".........."}}},
      // A drawn code on a full row starts the next one.
      {"code after a full row", {1, 1}, {text("abcdefghij"), code('k')},
       {{2, 2}, {"drawn 1 1-10", "drawn 2 1-1"}, {"abcdefghij", "k........."}}},
      // A line end from a full row advances exactly one row.
      {"line end after a full row", {1, 1}, {text("abcdefghij"), code(13)},
       {{2, 1}, {"drawn 1 1-10"}, {"abcdefghij", ".........."}}},
      {"no room: the line ends first", {1, 6}, {text("abcdef")},
       {{2, 7}, {"drawn 2 1-6"}, {"..........", "abcdef...."}}},
      {"room enough", {1, 6}, {text("abcde")}, {{1, 11}, {"drawn 1 6-10"}, {".....abcde"}}},
      // At column 1 a text too long for the row runs on into the next.
      {"runs on from column 1", {1, 1}, {text("abcdefghijklm")},
       {{2, 4}, drawn_one_by_one(1, 1, 10) + drawn_one_by_one(2, 1, 3), {"abcdefghij", "klm......."}}},
      // A text with a code of its own goes code by code.
      {"a code inside a text", {1, 1}, {text("a\rb")}, {{2, 2}, {"drawn 1 1-1", "drawn 2 1-1"}, {"a.........", "b........."}}},
      {"CR LF inside a text advances two rows", {1, 1}, {text("a\r\nb")},
       {{3, 2}, {"drawn 1 1-1", "drawn 3 1-1"}, {"a.........", "..........", "b........."}}},
      // Codes below 32 other than those with a rule of their own are drawn.
      {"symbols drawn", {1, 1}, {code(0), code(26), code(127), code(255)},
       {{1, 5}, drawn_one_by_one(1, 1, 4), {std::string("\0\x1a\x7f\xff......", 10)}}},
  });
}

TEST(ConsoleModel, TabDrawsBlanksToTheNextStop) {
  run_cases({
      {"from column 1", {1, 1}, {code(9)}, {{1, 9}, drawn_one_by_one(1, 1, 8), {"        .."}}},
      {"from column 8: one blank", {1, 8}, {code(9)}, {{1, 9}, {"drawn 1 8-8"}, {"....... .."}}},
      // Column 11 of a row 10 wide is no stop: the blanks go on into the next row.
      {"from column 9: past the row's end", {1, 9}, {code(9)},
       {{2, 9}, drawn_one_by_one(1, 9, 10) + drawn_one_by_one(2, 1, 8), {"........  ", "        .."}}},
      // From a full row the tab starts the next row and stops at its column 9.
      {"from a full row", {1, 11}, {code(9)}, {{2, 9}, drawn_one_by_one(2, 1, 8), {"..........", "        .."}}},
      {"in a text", {1, 1}, {text("ab\tc")}, {{1, 10}, drawn_one_by_one(1, 1, 9), {"ab      c."}}},
  });
}

// A row narrower than a tab stop has none: the tab ends with the row.
TEST(ConsoleModel, TabOnARowNarrowerThanAStopEndsWithTheRow) {
  for (const int from : {1, 3, 5}) {
    ConsoleState s = dotted_model(5, 3, {1, from});
    RecordingView view;
    apply_code(s, kCodeTab, view);
    EXPECT_EQ((Position{s.row, s.column}), (Position{1, 6})) << from;
    EXPECT_EQ(row_text(s, 1), std::string(static_cast<std::size_t>(from - 1), '.') +
                                  std::string(static_cast<std::size_t>(6 - from), ' '));
  }
}

TEST(ConsoleModel, CodesMoveTheCursorWithinTheScrollArea) {
  const std::vector<std::string> untouched = {"..........", "..........", "..........", "..........", "__________"};
  run_cases({
      {"bell", {2, 3}, {code(7)}, {{2, 3}, {"bell"}, untouched}},
      {"home", {3, 7}, {code(11)}, {{1, 1}, {}, untouched}},
      {"home from the last row", {5, 7}, {code(11)}, {{1, 1}, {}, untouched}},
      {"right", {2, 3}, {code(28)}, {{2, 4}, {}, untouched}},
      {"right at the row's end", {2, 10}, {code(28)}, {{3, 1}, {}, untouched}},
      {"right at the scroll area's bottom", {4, 10}, {code(28)}, {{4, 10}, {}, untouched}},
      {"right on the last row", {5, 10}, {code(28)}, {{5, 10}, {}, untouched}},
      {"right on a full row", {2, 11}, {code(28)}, {{3, 1}, {}, untouched}},
      {"left", {2, 3}, {code(29)}, {{2, 2}, {}, untouched}},
      {"left at the row's start", {2, 1}, {code(29)}, {{1, 10}, {}, untouched}},
      {"left at the top", {1, 1}, {code(29)}, {{1, 1}, {}, untouched}},
      {"left on the last row", {5, 1}, {code(29)}, {{5, 1}, {}, untouched}},
      {"up", {3, 4}, {code(30)}, {{2, 4}, {}, untouched}},
      {"up at the top", {1, 4}, {code(30)}, {{1, 4}, {}, untouched}},
      {"up on the last row", {5, 4}, {code(30)}, {{5, 4}, {}, untouched}},
      {"down", {3, 4}, {code(31)}, {{4, 4}, {}, untouched}},
      {"down at the scroll area's bottom", {4, 4}, {code(31)}, {{4, 4}, {}, untouched}},
      {"down on the last row", {5, 4}, {code(31)}, {{5, 4}, {}, untouched}},
  });
}

TEST(ConsoleModel, LineAdvanceScrollsAtTheBottomOfTheScrollArea) {
  const auto numbered = [](ConsoleState& s, ConsoleView& view) {
    for (int row = 1; row <= 4; ++row) {
      s.row = row;
      s.column = 1;
      apply_text(s, std::string(1, static_cast<char>('0' + row)), view);
    }
  };
  run_cases({
      {"above the bottom", {2, 5}, {code(10)}, {{3, 1}, {}, {}}},
      // Rows 2 to 4 move up, row 4 becomes blanks, row 5 stays.
      {"at the bottom", {1, 1}, {numbered, code(10)},
       {{4, 1},
        {"drawn 1 1-1", "drawn 2 1-1", "drawn 3 1-1", "drawn 4 1-1", "scrolling 4 7"},
        {"2.........", "3.........", "4.........", "          ", "__________"}}},
      // From the last row the advance goes to the bottom of the scroll area
      // and scrolls there; the last row never moves.
      {"from the last row", {5, 3}, {code(13)},
       {{4, 1}, {"scrolling 4 7"}, {"..........", "..........", "..........", "          ", "__________"}}},
      {"a full last-but-one row then a code", {4, 11}, {code('z')},
       {{4, 2}, {"scrolling 4 7", "drawn 4 1-1"}, {"..........", "..........", "..........", "z         "}}},
  });
}

TEST(ConsoleModel, BlanksTakeTheCurrentAttribute) {
  ConsoleState s = dotted_model(kWidth, kHeight, {4, 3});
  set_colours(s, {19, 9, 5});  // blinking 3, background 9 showing as 1
  ASSERT_EQ(s.attribute, 128 + 16 + 3);
  RecordingView view;
  apply_text(s, "ab", view);
  EXPECT_EQ(s.cell(4, 3), (ConsoleCell{'a', s.attribute}));
  apply_code(s, kCodeLineFeed, view);
  EXPECT_EQ(s.cell(4, 1), (ConsoleCell{' ', s.attribute}));
  EXPECT_EQ(s.cell(3, 3), (ConsoleCell{'a', s.attribute}));
  EXPECT_EQ(s.cell(5, 1).attribute, kStartAttribute);  // below the scroll area
  apply_code(s, kCodeFormFeed, view);
  for (const ConsoleCell& cell : s.cells) ASSERT_EQ(cell, (ConsoleCell{' ', s.attribute}));
  EXPECT_EQ((Position{s.row, s.column}), (Position{1, 1}));
  EXPECT_EQ(view.told, (std::vector<std::string>{"drawn 4 3-4", "scrolling 4 147", "cleared 147"}));
  reset_colours(s);
  EXPECT_EQ(s.attribute, kStartAttribute);
  EXPECT_EQ(s.cell(1, 1).attribute, 147) << "the cells keep their colour";
}

// clear_cells is the clear the console's output tells its view itself.
TEST(ConsoleModel, ClearCellsBlanksEveryRowAndHomesTheCursor) {
  ConsoleState s = dotted_model(kWidth, kHeight, {5, 11});
  clear_cells(s);
  for (int row = 1; row <= kHeight; ++row) EXPECT_EQ(row_text(s, row), "          ") << row;
  EXPECT_EQ((Position{s.row, s.column}), (Position{1, 1}));
}

TEST(ConsoleModel, TheRoomRule) {
  struct Case {
    int column;
    int width;
    std::size_t length;
    bool ends_line_first;
  };
  const Case cases[] = {
      {1, 80, 300, false},  // at column 1 never
      {1, 80, 0, false},   {60, 80, 21, false}, {60, 80, 22, true},
      {81, 80, 0, false},  // room 0 holds an empty text
      {81, 80, 1, true},   {2, 80, 255, true},  {2, 255, 255, true},
      {2, 255, 254, false},
      {2, 255, 256, true},  // 256 bytes or more, always
      {0, 80, 0, true},     // column 0 counts as 255: room 80 - 255, below even an empty text
      {0, 80, 1, true},    {0, 255, 1, true},   {0, 255, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_ends_line_first(c.column, c.width, c.length), c.ends_line_first)
        << "column " << c.column << ", width " << c.width << ", length " << c.length;
  }
}

// Lines and characters written outside the console move its cursor where
// the display's own went, without scrolling the model.
TEST(ConsoleModel, CursorFollowsWhatIsWrittenOutsideTheConsole) {
  struct Case {
    const char* name;
    Position from;
    std::function<void(ConsoleState&)> written;
    Position to;
  };
  const Case cases[] = {
      {"line end", {2, 6}, [](ConsoleState& s) { follow_line_end(s); }, {3, 1}},
      {"line end at the scroll area's bottom", {4, 6}, [](ConsoleState& s) { follow_line_end(s); }, {4, 1}},
      {"line end on the last row", {5, 6}, [](ConsoleState& s) { follow_line_end(s); }, {4, 1}},
      {"nothing", {2, 6}, [](ConsoleState& s) { follow_outside_text(s, 0); }, {2, 6}},
      {"within the row", {2, 3}, [](ConsoleState& s) { follow_outside_text(s, 4); }, {2, 7}},
      {"to the row's end", {2, 3}, [](ConsoleState& s) { follow_outside_text(s, 8); }, {2, 11}},
      {"wraps once", {2, 3}, [](ConsoleState& s) { follow_outside_text(s, 9); }, {3, 2}},
      {"wraps past the bottom", {3, 1}, [](ConsoleState& s) { follow_outside_text(s, 35); }, {4, 6}},
      // The display's cursor stands on the last column of a full row.
      {"from a full row", {2, 11}, [](ConsoleState& s) { follow_outside_text(s, 1); }, {2, 11}},
      {"from a full row, two", {2, 11}, [](ConsoleState& s) { follow_outside_text(s, 2); }, {3, 2}},
  };
  for (const Case& c : cases) {
    ConsoleState s = dotted_model(kWidth, kHeight, c.from);
    const std::vector<ConsoleCell> before = s.cells;
    c.written(s);
    EXPECT_EQ((Position{s.row, s.column}), c.to) << c.name;
    EXPECT_EQ(s.cells, before) << c.name;
  }
}

}  // namespace

}  // namespace tullog
