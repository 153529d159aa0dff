// Where the console's drawing goes, chosen once: a display that shows the
// model cell for cell, or a stream of the plain bytes, laid out as in a
// file, whose text draws nothing into the model. An output is made for one
// model and keeps a reference to it.
#pragma once

#include <memory>
#include <string_view>

#include "host/display.h"
#include "text_services/console/console_model.h"

namespace tullog {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // The console's first use: takes a display over, with the scroll the
  // model is owed; marks the model used.
  virtual void claim() = 0;
  // Every cell blank in the current attribute, cursor to row 1, column 1.
  virtual void clear() = 0;
  // Shows the model's cursor and colour as they now stand.
  virtual void show() = 0;
  // A text, a new line first when it has no room left in the row.
  virtual void write_text(std::string_view text) = 0;
  // One code through the character rules.
  virtual void put_char(unsigned char code) = 0;
  // Every code as put_char puts it, each after the signal test.
  virtual void put_chars(std::string_view codes) = 0;
  // A line advance.
  virtual void end_line() = 0;
  // A stream's bytes of texts and characters written in turn, each text with
  // room in the row, and a line advance after them when `line_end`; false,
  // and nothing written, where they would not go as they stand or the
  // output is no stream.
  virtual bool write_plain_run(std::string_view text, bool line_end) = 0;
  // Text written to a display outside the console wraps at its right edge.
  virtual void allow_outside_text() = 0;
  // Hands on every byte held for a stream.
  virtual void flush() = 0;
  // Gives a display back at the model's cursor.
  virtual void give_back() = 0;
  // The column a stream has reached, 1 to 255 and 0 past 255; 1 where the
  // output writes no stream.
  virtual int stream_column() const = 0;
};

// How the bytes of a stream reach it.
enum class StreamForm {
  kNone,        // nowhere: the stream keeps none of them
  kHeld,        // a file or pipe: held, and handed on in large transfers
  kAsTheyCome,  // a file or pipe written at the end of each operation
  kGlyphs,      // a terminal: as they come, glyphs in place of the codes it would act upon
};

// Draws on `display`, which has answered its start, showing `model`.
std::unique_ptr<ConsoleOutput> make_display_output(ConsoleState& model, std::unique_ptr<Display> display);

// Writes the stream `fd` in `form`, glyphs in UTF-8 when `utf8_glyphs`;
// `model` gives the width its room rule reads.
std::unique_ptr<ConsoleOutput> make_stream_output(ConsoleState& model, StreamForm form, int fd, bool utf8_glyphs);

}  // namespace tullog
