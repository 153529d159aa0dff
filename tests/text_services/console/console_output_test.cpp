#include "text_services/console/console_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_display.h"
#include "support/stream_file.h"
#include "support/test_platform.h"

namespace tullog {

namespace {

using Steps = std::function<void(ConsoleOutput&)>;

// --- The stream forms ----------------------------------------------------------

struct StreamCase {
  const char* name;
  StreamForm form;
  bool utf8;
  Steps steps;
  std::string before_flush;  // what the stream holds once the steps are done
  std::string after_flush;
  int column;
};

std::string repeated(std::size_t count, char c) { return std::string(count, c); }

TEST(StreamOutput, EachFormHandsOnItsBytesItsOwnWay) {
  const std::string large = repeated(100000, 'x');
  const StreamCase cases[] = {
      {"none keeps nothing", StreamForm::kNone, false,
       [](ConsoleOutput& out) {
         out.write_text("abc");
         out.end_line();
         out.put_char(27);
       },
       "", "", 2},
      // A file or pipe gets its bytes when the console hands them on.
      {"held until flushed", StreamForm::kHeld, false,
       [](ConsoleOutput& out) {
         out.write_text("abc");
         out.end_line();
       },
       "", "abc\r\n", 1},
      // A text larger than what is held goes at once, after what was held.
      {"held, a large text at once", StreamForm::kHeld, false,
       [&large](ConsoleOutput& out) {
         out.write_text("ab");
         out.write_text(large);
       },
       "ab\r\n" + large, "ab\r\n" + large, static_cast<unsigned char>(1 + large.size())},
      {"as they come", StreamForm::kAsTheyCome, false,
       [](ConsoleOutput& out) {
         out.write_text("abc");
         out.put_char(9);
       },
       "abc\t", "abc\t", 9},
      {"as they come, codes as their bytes", StreamForm::kAsTheyCome, false,
       [](ConsoleOutput& out) {
         out.put_chars("a\x1b[2J");
         out.put_char(12);
         out.put_char(0x82);
       },
       "a\x1b[2J\f\x82", "a\x1b[2J\f\x82", 2},
      // A terminal is shown glyphs for the codes it would act upon.
      {"glyphs in UTF-8", StreamForm::kGlyphs, true,
       [](ConsoleOutput& out) {
         out.put_chars("a\x1b[2J");
         out.put_char(12);
         out.put_char(0x82);
       },
       "a\u2190[2J\u2640\u00e9", "a\u2190[2J\u2640\u00e9", 2},
      {"glyphs as bytes", StreamForm::kGlyphs, false,
       [](ConsoleOutput& out) {
         out.put_chars("a\x1b[2J");
         out.put_char(12);
         out.put_char(0x82);
         out.put_char(0xE9);
       },
       "a?[2J??\xE9", "a?[2J??\xE9", 3},
      // Line ends, tab and bell lay the terminal's lines out as in a file.
      {"glyphs pass the stream's own codes", StreamForm::kGlyphs, true,
       [](ConsoleOutput& out) {
         out.write_text(std::string("a\tb\x07\n\0c", 7));
         out.end_line();
       },
       "a\tb\x07\r\nc\r\n", "a\tb\x07\r\nc\r\n", 1},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamFile stream;
    ASSERT_NE(stream.get(), nullptr);
    const int fd = fileno(stream.get());
    ConsoleState model = standard_model();
    const std::unique_ptr<ConsoleOutput> out = make_stream_output(model, c.form, fd, c.utf8);
    c.steps(*out);
    EXPECT_EQ(test_platform::file_contents(fd), c.before_flush);
    out->flush();
    EXPECT_EQ(test_platform::file_contents(fd), c.after_flush);
    EXPECT_EQ(out->stream_column(), c.column);
  }
}

// A stream draws nothing: its model keeps its cells and cursor, and only
// its first use and a clear reach it.
TEST(StreamOutput, TheModelIsLeftAlone) {
  for (const StreamForm form : {StreamForm::kNone, StreamForm::kHeld, StreamForm::kAsTheyCome, StreamForm::kGlyphs}) {
    const StreamFile stream;
    ASSERT_NE(stream.get(), nullptr);
    ConsoleState model = display_model({80, 25, 25, 7});
    model.cells[0].code = 'q';
    const std::unique_ptr<ConsoleOutput> out = make_stream_output(model, form, fileno(stream.get()), true);
    out->claim();
    EXPECT_TRUE(model.used);
    EXPECT_FALSE(model.pending_scroll);
    const ConsoleState before = model;
    out->write_text("ab\tc\rd\x0b");
    out->put_chars("12\x0c");
    out->end_line();
    out->show();
    out->allow_outside_text();
    out->give_back();
    EXPECT_EQ(model.cells, before.cells);
    EXPECT_EQ(model.row, before.row);
    EXPECT_EQ(model.column, before.column);
    out->clear();
    EXPECT_EQ(model.cell(1, 1).code, ' ');
    EXPECT_EQ(model.row, 1);
    EXPECT_EQ(model.column, 1);
  }
}

// --- The display ----------------------------------------------------------------

struct DisplayCase {
  const char* name;
  DisplayStart start;
  Steps steps;
  std::vector<std::string> calls;  // every display call after start()
};

TEST(DisplayOutput, ShowsEachChangeOnceAndLeavesTheCursorAtTheConsoles) {
  const DisplayCase cases[] = {
      // The scroll a cursor on the last row is owed comes with the first use.
      {"first use with a scroll owed", {80, 25, 25, 1}, [](ConsoleOutput& out) { out.claim(); },
       {"take_over", "scroll_up 1 24 7"}},
      {"first use with none", {80, 25, 3, 1}, [](ConsoleOutput& out) { out.claim(); }, {"take_over"}},
      {"a text: its cells at once, then the cursor", {80, 25, 1, 1}, [](ConsoleOutput& out) { out.write_text("abc"); },
       {"take_over", "show_cells 1 1 3", "move_cursor 1 4"}},
      {"the cursor where it was shown is not placed again", {80, 25, 1, 1},
       [](ConsoleOutput& out) {
         out.write_text("abc");
         out.show();
         out.put_char(11);
         out.show();
       },
       {"take_over", "show_cells 1 1 3", "move_cursor 1 4", "move_cursor 1 1"}},
      // Codes drawn one by one on a row are shown together, a row at a time.
      {"a text over two rows", {10, 5, 1, 1}, [](ConsoleOutput& out) { out.write_text("abcdefghijkl"); },
       {"take_over", "show_cells 1 1 10", "show_cells 2 1 2", "move_cursor 2 3"}},
      {"a line end at the scroll area's bottom", {10, 3, 2, 1},
       [](ConsoleOutput& out) {
         out.write_text("ab");
         out.end_line();
       },
       {"take_over", "show_cells 2 1 2", "move_cursor 2 3", "scroll_up 1 2 7", "move_cursor 2 1"}},
      {"unshown cells go before a scroll", {10, 3, 2, 1}, [](ConsoleOutput& out) { out.write_text("ab\rc"); },
       {"take_over", "show_cells 2 1 2", "scroll_up 1 2 7", "show_cells 2 1 1", "move_cursor 2 2"}},
      // Cells drawn before a clear in the same text never reach the display.
      {"a clear drops what it blanks", {80, 25, 1, 1}, [](ConsoleOutput& out) { out.write_text("ab\x0c" "c"); },
       {"take_over", "clear 7", "show_cells 1 1 1", "move_cursor 1 2"}},
      {"clear", {80, 25, 9, 9},
       [](ConsoleOutput& out) {
         out.claim();
         out.clear();
       },
       {"take_over", "clear 7", "move_cursor 1 1"}},
      {"bell", {80, 25, 4, 6}, [](ConsoleOutput& out) { out.put_char(7); }, {"take_over", "ring_bell", "move_cursor 4 6"}},
      {"outside text allowed once", {80, 25, 1, 1},
       [](ConsoleOutput& out) {
         out.claim();
         out.allow_outside_text();
         out.allow_outside_text();
       },
       {"take_over", "allow_wrap"}},
      // The display shows no cursor past its last column.
      {"given back from a full row", {10, 5, 1, 1},
       [](ConsoleOutput& out) {
         out.write_text("abcdefghij");
         out.give_back();
       },
       {"take_over", "show_cells 1 1 10", "move_cursor 1 11", "give_back 1 10"}},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<MemoryDisplay>(c.start);
    MemoryDisplay& display = *owned;
    ConsoleState model = display_model(owned->start());
    const std::unique_ptr<ConsoleOutput> out = make_display_output(model, std::move(owned));
    c.steps(*out);
    out->flush();
    EXPECT_EQ(out->stream_column(), 1);
    ASSERT_FALSE(display.log.empty());
    EXPECT_EQ(std::vector<std::string>(display.log.begin() + 1, display.log.end()), c.calls);
    for (int row = 1; row <= model.height; ++row) {
      for (int column = 1; column <= model.width; ++column) {
        ASSERT_EQ(display.cell(row, column), model.cell(row, column)) << row << "," << column;
      }
    }
  }
}

}  // namespace

}  // namespace tullog
