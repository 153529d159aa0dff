#include "text_services/console/text_console.h"
#include "text_services/console/text_console_detail.h"

#include <algorithm>
#include <utility>

#include "host/process.h"
#include "text_services/console/console_output.h"
#include "text_services/channels/output_stream.h"

namespace tullog {

namespace {

struct Console {
  ConsoleState model;
  // Chosen at first use; from the start when there is no display.
  std::unique_ptr<ConsoleOutput> output;
  std::unique_ptr<Display> display;    // until the output is chosen
  std::unique_ptr<Display> set_aside;  // too small: never drawn on
  // The rows the display has, also where the model needs more.
  int display_rows = kStandardHeight;
  int least_width = 1;
  int least_height = 1;
  // How the stream's bytes reach it, also one written instead of a display.
  StreamForm stream_form = StreamForm::kNone;
  int stream_fd = 1;
  bool utf8_glyphs = false;
  bool on_display = false;  // opened over a display
  bool given_back = false;
};

Console the_console;

ConsoleState& model() { return the_console.model; }

// A stream that is a terminal shows its bytes as they come; so does one
// written instead of a display, as the display would have shown them.
// Only a stream that stands in for no display holds them.
StreamForm stream_form(int fd, bool instead_of_display) {
  if (fd == kNoStream) return StreamForm::kNone;
  if (is_terminal(fd)) return StreamForm::kGlyphs;
  return instead_of_display ? StreamForm::kAsTheyCome : StreamForm::kHeld;
}

// A display too narrow for what is drawn on it gets the plain bytes instead,
// which the terminal wraps, so that every character is still there; so does
// one with too few rows for it, or for the scroll area and the last row
// below it.
void choose_output() {
  Console& c = the_console;
  if (c.model.width >= c.least_width && c.display_rows >= std::max(c.least_height, kFewestRows)) {
    c.output = make_display_output(c.model, std::move(c.display));
    return;
  }
  c.set_aside = std::move(c.display);
  // The stream is laid out as one to a file is, whatever the display's size.
  lay_out_standard_screen(c.model);
  c.output = make_stream_output(c.model, c.stream_form, c.stream_fd, c.utf8_glyphs);
}

// Decided once, by the first operation that would reach the display.
inline ConsoleOutput& chosen_output() {
  if (!the_console.output) [[unlikely]] choose_output();
  return *the_console.output;
}

[[gnu::noinline]] ConsoleOutput& claim_output() {
  ConsoleOutput& output = chosen_output();
  output.claim();
  return output;
}

// A console in use has its output; the first use, once a run, is a call
// of its own, so that the operations that follow it stay small.
inline ConsoleOutput& first_use() {
  if (model().used) [[likely]] return *the_console.output;
  return claim_output();
}

}  // namespace

void open_console(std::unique_ptr<Display> display, int stream_fd, bool utf8_glyphs) {
  the_console = Console{};
  // A stream that lost bytes to an earlier console is written anew.
  forget_output_failures();
  Console& c = the_console;
  c.on_display = display != nullptr;
  c.stream_form = stream_form(stream_fd, c.on_display);
  c.stream_fd = stream_fd;
  c.utf8_glyphs = utf8_glyphs;
  if (!display) {
    c.model = standard_model();
    c.output = make_stream_output(c.model, c.stream_form, stream_fd, utf8_glyphs);
    return;
  }
  const DisplayStart start = display->start();
  c.model = display_model(start);
  c.display_rows = side_or_standard(start.height, kStandardHeight, 1);
  c.display = std::move(display);
}

void set_least_width(int columns) {
  if (!model().used) the_console.least_width = columns;
}

void set_least_height(int rows) {
  if (!model().used) the_console.least_height = rows;
}

void clear_screen() {
  stop_if_signalled();
  first_use().clear();
}

void set_colour(std::optional<int> foreground, std::optional<int> background, std::optional<int> border,
                CallSite site) {
  if (!colours_in_range(foreground, background, border)) raise_error(ErrorNumber::kIllegalFunctionCall, site);
  const ColourNumbers colours = colours_after(model(), foreground, background, border);
  stop_if_signalled();
  ConsoleOutput& output = first_use();
  set_colours(model(), colours);
  output.show();
}

void move_to_column(int column, CallSite site) {
  if (column < 1 || column > model().width) raise_error(ErrorNumber::kIllegalFunctionCall, site);
  stop_if_signalled();
  ConsoleOutput& output = first_use();
  model().column = column;
  output.show();
}

void write_text(std::string_view text) {
  stop_if_signalled();
  chosen_output().write_text(text);
}

void put_char(unsigned char code) {
  stop_if_signalled();
  chosen_output().put_char(code);
}

void put_chars(std::string_view codes) {
  stop_if_signalled();
  chosen_output().put_chars(codes);
}

void end_line() {
  stop_if_signalled();
  chosen_output().end_line();
}

bool write_plain_run(std::string_view text, const PlainRunEnd& end) {
  ConsoleState& m = model();
  const ColourNumbers& colours = end.colours;
  // A column or colour out of range raises, which the calls themselves do.
  if (!m.used || end.column < 1 || end.column > m.width ||
      !colours_in_range(colours.foreground, colours.background, colours.border)) {
    return false;
  }
  stop_if_signalled();
  if (!the_console.output->write_plain_run(text, end.line_end)) return false;
  m.column = end.column;
  set_colours(m, colours);
  return true;
}

void advance_row() { follow_line_end(model()); }

void allow_outside_text() {
  if (!model().used || the_console.given_back) return;
  the_console.output->allow_outside_text();
}

void advance_over(std::size_t count) { follow_outside_text(model(), count); }

void flush_console() {
  if (the_console.output) the_console.output->flush();
}

void close_console() {
  flush_console();
  if (!model().used || the_console.given_back) return;
  reset_colours(model());
  the_console.output->give_back();
  the_console.given_back = true;
}

bool is_on_display() { return the_console.on_display; }

const ConsoleState& console_state() { return the_console.model; }

bool is_stream_mode() { return !the_console.on_display || the_console.set_aside != nullptr; }

namespace detail {

bool is_display_set_aside() { return the_console.set_aside != nullptr; }

int stream_column() { return the_console.output ? the_console.output->stream_column() : 1; }

}  // namespace detail

}  // namespace tullog
