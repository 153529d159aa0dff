#include "text_services/text_console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/code_page_437.h"
#include "host/process.h"

namespace {

// The last row lies outside the scroll area, so the model needs a second one.
constexpr int kFewestRows = 2;
constexpr int kTabStop = 8;

constexpr int kStartForeground = 7;
constexpr int kStartBackground = 0;
constexpr int kStartBorder = 0;
constexpr unsigned char kStartAttribute = 7;
constexpr int kLargestForeground = 31;
constexpr int kLargestBackground = 15;
constexpr int kLargestBorder = 15;
constexpr int kBlinkingForeground = 16;
constexpr unsigned char kBlinkBit = 128;

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kFirstPlainCode = 32;
constexpr std::string_view kStreamLineEnd = "\r\n";
// Stream-mode bytes bound for a file or pipe reach it in transfers of up to
// this many: a transfer an operation costs far more than the bytes.
constexpr std::size_t kStreamBufferSize = 16 * 1024;

enum ControlCode : unsigned char {
  kNul = 0,
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kCarriageReturn = 13,
  kRight = 28,
  kLeft = 29,
  kUp = 30,
  kDown = 31,
};

// The cells drawn on one row since the display was last shown them.
struct UnshownCells {
  int row = 0;  // 0: none
  int first = 0;
  int last = 0;
};

struct Console {
  ConsoleState state;
  std::unique_ptr<Display> display;
  std::unique_ptr<Display> set_aside;  // too small: never drawn on
  // The rows the display has, also where the model needs more.
  int display_rows = kStandardHeight;
  int stream_fd = 1;
  // A name could hold a terminal's control sequence: a stream that is a
  // terminal (no display, or one too small) is shown glyphs in place of the
  // codes it would act upon, in UTF-8 when utf8_glyphs, as the display draws them.
  bool stream_on_terminal = false;
  bool utf8_glyphs = false;
  // Stream-mode bytes are held only when the stream is no terminal: on a
  // terminal they show as they come.
  bool hold_stream = false;
  // Stream-mode bytes not yet written: the first stream_held of a buffer
  // of kStreamBufferSize, made when the stream is held.
  std::unique_ptr<char[]> stream_waiting;
  std::size_t stream_held = 0;
  UnshownCells unshown;
  // Where the display's cursor was last placed; row 0 when it may stand
  // elsewhere (something was drawn since, or the display was just taken).
  int shown_row = 0;
  int shown_column = 0;
  bool given_back = false;
  bool outside_text = false;  // the display wraps text written outside the console
};

Console the_console;

ConsoleState& state() { return the_console.state; }

ConsoleCell& cell_at(int row, int column) {
  ConsoleState& s = state();
  return s.cells[static_cast<std::size_t>((row - 1) * s.width + (column - 1))];
}

bool in_scroll_area(int row) { return row >= 1 && row <= state().height - 1; }

// --- Showing the model on the display -------------------------------------

void show_unshown() {
  UnshownCells& unshown = the_console.unshown;
  if (unshown.row == 0) return;
  the_console.display->show_cells(unshown.row, unshown.first, &cell_at(unshown.row, unshown.first),
                                  unshown.last - unshown.first + 1);
  unshown = {};
  the_console.shown_row = 0;
}

void mark_unshown(int row, int first, int last) {
  UnshownCells& unshown = the_console.unshown;
  if (unshown.row != 0 && unshown.row != row) show_unshown();
  if (unshown.row == 0) {
    unshown = {row, first, last};
  } else {
    unshown.first = std::min(unshown.first, first);
    unshown.last = std::max(unshown.last, last);
  }
}

// Every display operation ends here, so that it is on the display when it
// returns and the display's cursor stands at the console's.
void finish_on_display() {
  show_unshown();
  const ConsoleState& s = state();
  if (the_console.shown_row != s.row || the_console.shown_column != s.column) {
    the_console.display->move_cursor(s.row, s.column);
    the_console.shown_row = s.row;
    the_console.shown_column = s.column;
  }
}

// --- The model --------------------------------------------------------------

void scroll() {
  ConsoleState& s = state();
  show_unshown();
  const auto row_start = [&s](int row) {
    return s.cells.begin() + static_cast<std::ptrdiff_t>((row - 1) * s.width);
  };
  const int bottom = s.height - 1;
  std::copy(row_start(2), row_start(bottom + 1), row_start(1));
  std::fill(row_start(bottom), row_start(bottom + 1), ConsoleCell{kBlank, s.attribute});
  if (the_console.display) {
    the_console.display->scroll_up(1, bottom, s.attribute);
    the_console.shown_row = 0;
  }
}

void clear_cells() {
  ConsoleState& s = state();
  std::fill(s.cells.begin(), s.cells.end(), ConsoleCell{kBlank, s.attribute});
  s.row = 1;
  s.column = 1;
  if (the_console.display) {
    the_console.unshown = {};
    the_console.display->clear(s.attribute);
    the_console.shown_row = 0;
  }
}

void line_advance() {
  ConsoleState& s = state();
  s.column = 1;
  if (s.row == s.height) s.row = s.height - 1;
  if (s.row == s.height - 1) {
    scroll();
  } else {
    ++s.row;
  }
}

void draw(unsigned char code) {
  ConsoleState& s = state();
  if (s.column == s.width + 1) line_advance();
  cell_at(s.row, s.column) = ConsoleCell{code, s.attribute};
  mark_unshown(s.row, s.column, s.column);
  ++s.column;
}

void draw_tab() {
  ConsoleState& s = state();
  // A row narrower than one tab stop has no stop in it; the tab ends with
  // the row rather than running on forever.
  const bool row_has_stop = s.width >= kTabStop;
  do {
    draw(kBlank);
  } while ((s.column - 1) % kTabStop != 0 && (row_has_stop || s.column <= s.width));
}

void put_on_display(unsigned char code) {
  ConsoleState& s = state();
  switch (code) {
    case kBell:
      the_console.display->ring_bell();
      break;
    case kTab:
      draw_tab();
      break;
    case kLineFeed:
    case kCarriageReturn:
      line_advance();
      break;
    case kHome:
      s.row = 1;
      s.column = 1;
      break;
    case kFormFeed:
      clear_cells();
      break;
    case kRight:
      if (s.column + 1 <= s.width) {
        ++s.column;
      } else if (in_scroll_area(s.row) && s.row < s.height - 1) {
        ++s.row;
        s.column = 1;
      }
      break;
    case kLeft:
      if (s.column > 1) {
        --s.column;
      } else if (in_scroll_area(s.row) && s.row > 1) {
        --s.row;
        s.column = s.width;
      }
      break;
    case kUp:
      if (in_scroll_area(s.row) && s.row > 1) --s.row;
      break;
    case kDown:
      if (in_scroll_area(s.row) && s.row < s.height - 1) ++s.row;
      break;
    default:
      draw(code);
      break;
  }
}

// Plain codes that fit in the rest of the row go straight into the cells.
bool fits_plainly(std::string_view text) {
  const ConsoleState& s = state();
  if (s.column - 1 + static_cast<long>(text.size()) > s.width) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= kFirstPlainCode; });
}

void store_plainly(std::string_view text) {
  ConsoleState& s = state();
  if (text.empty()) return;
  const int first = s.column;
  for (const char c : text) {
    cell_at(s.row, s.column) = ConsoleCell{static_cast<unsigned char>(c), s.attribute};
    ++s.column;
  }
  mark_unshown(s.row, first, s.column - 1);
}

// --- Stream mode ------------------------------------------------------------

void put_in_stream(std::string& out, unsigned char code) {
  ConsoleState& s = state();
  switch (code) {
    case kNul:
      break;
    case kTab:
      out += static_cast<char>(code);
      s.stream_column = static_cast<unsigned char>(((s.stream_column + kTabStop) & 0xFF & ~(kTabStop - 1)) + 1);
      break;
    case kLineFeed:
    case kCarriageReturn:
      out += kStreamLineEnd;
      s.stream_column = 1;
      break;
    case kHome:
    case kFormFeed:
      out += static_cast<char>(code);
      s.stream_column = 1;
      break;
    default:
      out += static_cast<char>(code);
      s.stream_column = static_cast<unsigned char>(s.stream_column + 1);
      break;
  }
}

// Whether a stream gives `c` other than as it stands, or moves its column
// other than one on.
bool moves_stream_otherwise(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code == kNul || (code >= kTab && code <= kCarriageReturn);
}

void send_waiting() {
  if (the_console.stream_held == 0) return;
  write_unreported(the_console.stream_fd, std::string_view(the_console.stream_waiting.get(), the_console.stream_held));
  the_console.stream_held = 0;
}

// The codes a terminal is given as they are: the stream's line ends and
// tab, which lay its lines out as in a file, and the bell, which the display
// sounds too.
bool passes_to_terminal(char c) {
  const auto code = static_cast<unsigned char>(c);
  return is_plain_ascii(code) || code == kCarriageReturn || code == kLineFeed || code == kTab || code == kBell;
}

void show_on_terminal(std::string_view bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), passes_to_terminal)) {
    write_unreported(the_console.stream_fd, bytes);
    return;
  }
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    if (passes_to_terminal(c)) {
      shown += c;
    } else {
      append_terminal_glyph(shown, static_cast<unsigned char>(c), the_console.utf8_glyphs);
    }
  }
  write_unreported(the_console.stream_fd, shown);
}

void write_to_stream(std::string_view bytes) {
  if (the_console.stream_fd == kNoStream) return;
  if (!the_console.hold_stream) {
    if (bytes.empty()) return;
    if (the_console.stream_on_terminal) {
      show_on_terminal(bytes);
    } else {
      write_unreported(the_console.stream_fd, bytes);
    }
    return;
  }
  if (the_console.stream_held + bytes.size() > kStreamBufferSize) send_waiting();
  if (bytes.size() >= kStreamBufferSize) {
    write_unreported(the_console.stream_fd, bytes);
  } else {
    std::copy(bytes.begin(), bytes.end(), the_console.stream_waiting.get() + the_console.stream_held);
    the_console.stream_held += bytes.size();
  }
}

// --- First use --------------------------------------------------------------

// A display too narrow for what is drawn on it gets the plain bytes instead,
// which the terminal wraps, so that every character is still there; so does
// one with too few rows for it, or for the scroll area and the last row
// below it. Decided once, by the first operation that would reach the display.
void choose_form() {
  ConsoleState& s = state();
  if (s.used || !the_console.display) return;
  if (s.width >= s.least_width && the_console.display_rows >= std::max(s.least_height, kFewestRows)) return;
  s.too_small = true;
  s.stream_mode = true;
  the_console.set_aside = std::move(the_console.display);
  // The stream is laid out as one to a file is, whatever the display's size.
  s.width = kStandardWidth;
  s.height = kStandardHeight;
  s.row = 1;
  s.column = 1;
  s.pending_scroll = false;
  s.cells.assign(static_cast<std::size_t>(s.width * s.height), ConsoleCell{kBlank, s.attribute});
}

void first_use() {
  ConsoleState& s = state();
  if (s.used) return;
  choose_form();
  if (the_console.display) {
    the_console.display->take_over();
    the_console.shown_row = 0;
    if (s.pending_scroll) scroll();
  }
  s.pending_scroll = false;
  s.used = true;
}

// The row below, as the display's own line advance reaches it from outside
// the console: the bottom of the scroll area stays where it is, since the
// display scrolls there.
void follow_to_next_row() {
  ConsoleState& s = state();
  if (s.row == s.height) {
    s.row = s.height - 1;
  } else if (s.row < s.height - 1) {
    ++s.row;
  }
}

int side_or_standard(int reported, int standard, int fewest) {
  if (reported < 1) return standard;
  return std::clamp(reported, fewest, kLargestSide);
}

}  // namespace

void open_console(std::unique_ptr<Display> display, int stream_fd, bool utf8_glyphs) {
  the_console = Console{};
  ConsoleState& s = state();
  the_console.stream_fd = stream_fd;
  the_console.display = std::move(display);
  s.stream_mode = the_console.display == nullptr;
  the_console.stream_on_terminal = stream_fd != kNoStream && is_terminal(stream_fd);
  the_console.utf8_glyphs = utf8_glyphs;
  the_console.hold_stream = s.stream_mode && stream_fd != kNoStream && !the_console.stream_on_terminal;
  if (the_console.hold_stream) the_console.stream_waiting = std::make_unique<char[]>(kStreamBufferSize);
  if (the_console.display) {
    const DisplayStart start = the_console.display->start();
    s.width = side_or_standard(start.width, kStandardWidth, 1);
    s.height = side_or_standard(start.height, kStandardHeight, kFewestRows);
    the_console.display_rows = side_or_standard(start.height, kStandardHeight, 1);
    s.row = std::clamp(start.cursor_row, 1, s.height);
    s.column = std::clamp(start.cursor_column, 1, s.width);
    if (s.row == s.height) {
      s.row = s.height - 1;
      s.pending_scroll = true;
    }
  }
  s.cells.assign(static_cast<std::size_t>(s.width * s.height), ConsoleCell{kBlank, s.attribute});
}

void set_least_width(int columns) {
  ConsoleState& s = state();
  if (!s.used) s.least_width = columns;
}

void set_least_height(int rows) {
  ConsoleState& s = state();
  if (!s.used) s.least_height = rows;
}

void clear_screen() {
  stop_if_signalled();
  first_use();
  clear_cells();
  if (the_console.display) finish_on_display();
}

void set_colour(std::optional<int> foreground, std::optional<int> background, std::optional<int> border,
                CallSite site) {
  const auto out_of_range = [](std::optional<int> number, int largest) {
    return number && (*number < 0 || *number > largest);
  };
  if ((!foreground && !background && !border) || out_of_range(foreground, kLargestForeground) ||
      out_of_range(background, kLargestBackground) || out_of_range(border, kLargestBorder)) {
    raise_error(kIllegalFunctionCall, site);
  }
  stop_if_signalled();
  first_use();
  ConsoleState& s = state();
  if (foreground) s.foreground = *foreground;
  if (background) s.background = *background;
  if (border) s.border = *border;
  // The display has no border, so the border number stays a number.
  s.attribute = static_cast<unsigned char>(16 * (s.background % 8) + s.foreground % 16 +
                                           (s.foreground >= kBlinkingForeground ? kBlinkBit : 0));
  if (the_console.display) finish_on_display();
}

void move_to_column(int column, CallSite site) {
  ConsoleState& s = state();
  if (column < 1 || column > s.width) raise_error(kIllegalFunctionCall, site);
  stop_if_signalled();
  first_use();
  s.column = column;
  if (the_console.display) finish_on_display();
}

void write_text(std::string_view text) {
  stop_if_signalled();
  choose_form();
  ConsoleState& s = state();
  const int k = s.stream_mode ? s.stream_column : s.column;
  const int room = s.width - ((k - 1) & 0xFF);
  const bool end_first = (text.size() >= 256 || room < static_cast<long>(text.size())) && k != 1;
  if (s.stream_mode) {
    // Nearly every text holds none of the codes that a stream writes
    // otherwise or that move its column other than one on: it goes as it
    // stands.
    if (!end_first && std::none_of(text.begin(), text.end(), moves_stream_otherwise)) {
      write_to_stream(text);
      s.stream_column = static_cast<unsigned char>(s.stream_column + text.size());
      return;
    }
    std::string out;
    out.reserve(text.size() + 2 * kStreamLineEnd.size());
    if (end_first) put_in_stream(out, kCarriageReturn);
    for (const char c : text) put_in_stream(out, static_cast<unsigned char>(c));
    write_to_stream(out);
    return;
  }
  first_use();
  if (end_first) line_advance();
  if (fits_plainly(text)) {
    store_plainly(text);
  } else {
    for (const char c : text) put_on_display(static_cast<unsigned char>(c));
  }
  finish_on_display();
}

void put_char(unsigned char code) {
  stop_if_signalled();
  choose_form();
  if (state().stream_mode) {
    const char byte = static_cast<char>(code);
    if (!moves_stream_otherwise(byte)) {
      write_to_stream(std::string_view(&byte, 1));
      state().stream_column = static_cast<unsigned char>(state().stream_column + 1);
      return;
    }
    std::string out;
    put_in_stream(out, code);
    write_to_stream(out);
    return;
  }
  first_use();
  put_on_display(code);
  finish_on_display();
}

void put_chars(std::string_view codes) {
  // Nearly always bound for a stream, with no code that moves it otherwise:
  // one write for all of them, which is what they give one by one.
  if (state().stream_mode && std::none_of(codes.begin(), codes.end(), moves_stream_otherwise)) {
    stop_if_signalled();
    write_to_stream(codes);
    state().stream_column = static_cast<unsigned char>(state().stream_column + codes.size());
    return;
  }
  for (const char code : codes) put_char(static_cast<unsigned char>(code));
}

void end_line() {
  // A stream's line end is the same two bytes every time.
  if (state().stream_mode) {
    stop_if_signalled();
    write_to_stream(kStreamLineEnd);
    state().stream_column = 1;
    return;
  }
  put_char(kCarriageReturn);
}

void advance_row() {
  state().column = 1;
  follow_to_next_row();
}

void allow_outside_text() {
  if (!the_console.display || !state().used || the_console.given_back || the_console.outside_text) return;
  the_console.display->allow_wrap();
  the_console.outside_text = true;
}

void advance_over(std::size_t count) {
  ConsoleState& s = state();
  if (count == 0) return;
  const auto width = static_cast<std::size_t>(s.width);
  // The display wraps before a character that finds the row full.
  const std::size_t last = static_cast<std::size_t>(std::min(s.column, s.width) - 1) + count - 1;
  for (std::size_t row = 0; row < last / width; ++row) follow_to_next_row();
  s.column = static_cast<int>(last % width) + 2;
}

void flush_console() { send_waiting(); }

void close_console() {
  send_waiting();
  ConsoleState& s = state();
  if (!s.used || the_console.given_back) return;
  s.foreground = kStartForeground;
  s.background = kStartBackground;
  s.border = kStartBorder;
  s.attribute = kStartAttribute;
  if (the_console.display) {
    // The display can show no cursor beyond its last column.
    the_console.display->give_back(s.row, std::min(s.column, s.width));
  }
  the_console.given_back = true;
}

bool is_stream_mode() { return state().stream_mode; }

bool is_on_display() { return !state().stream_mode || state().too_small; }

const ConsoleState& console_state() { return the_console.state; }
