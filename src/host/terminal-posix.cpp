#include "host/terminal-posix.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/code_page_437.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal_input-posix.h"

namespace tullog {

namespace {

// Long enough for a terminal over a slow link; only a terminal that never
// answers makes the start wait this long.
constexpr int kCursorAnswerMilliseconds = 500;
// Standard input, where the terminal is asked when it is that terminal.
constexpr int kKeyboardFd = 0;

// Whether the terminal is the process's controlling terminal, /dev/tty.
bool is_controlling_terminal(int fd) { return tcgetsid(fd) != -1; }

// Whether `fd` is the terminal on `output_fd`. A terminal opened as /dev/tty
// has that node's device number, so the controlling terminal is told by its session.
bool same_terminal(int fd, int output_fd) {
  struct stat one{};
  struct stat other{};
  if (isatty(fd) != 1 || fstat(fd, &one) != 0 || fstat(output_fd, &other) != 0) return false;
  if (one.st_rdev == other.st_rdev) return true;
  return is_controlling_terminal(fd) && is_controlling_terminal(output_fd);
}

// Where the terminal on the output can be asked and its answer read back:
// standard input when it is that terminal, else /dev/tty when that is it.
void find_answer_fd(TerminalSettings& settings) {
  if (same_terminal(kKeyboardFd, settings.output_fd)) {
    settings.answer_fd = kKeyboardFd;
    return;
  }
  if (!is_controlling_terminal(settings.output_fd)) return;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  settings.answer_fd = fd;
  settings.owns_answer_fd = true;
}

// The user's locale is consulted without keeping it, so the rest of the
// program goes on in the C locale.
bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

ColourForm colour_form_of_terminal() {
  // no-color.org: set and not empty.
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return ColourForm::none;
  const char* colour_term = std::getenv("COLORTERM");
  if (colour_term != nullptr &&
      (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0)) {
    return ColourForm::true_colour;
  }
  return ColourForm::indexed;
}

class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(const TerminalSettings& settings)
      : settings_(settings), modes_fd_(isatty(settings.output_fd) == 1 ? settings.output_fd : -1) {}

  DisplayStart start() override {
    DisplayStart start;
    winsize size{};
    // A side of 0 is one the terminal does not know; a single row is a size
    // it knows, which the console finds too small to draw on.
    if (ioctl(settings_.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 1 && size.ws_row >= 1) {
      terminal_width_ = size.ws_col;
      terminal_height_ = size.ws_row;
      start.width = std::min(terminal_width_, kLargestSide);
      start.height = std::min(terminal_height_, kLargestSide);
    } else {
      start.width = terminal_width_ = kStandardWidth;
      start.height = terminal_height_ = kStandardHeight;
    }
    start.cursor_row = start.height;
    start.cursor_column = 1;
    if (settings_.answer_fd >= 0) {
      if (const auto answer = ask_cursor_position()) {
        start.cursor_row = std::clamp(answer->first, 1, start.height);
        start.cursor_column = std::clamp(answer->second, 1, start.width);
      }
      if (settings_.owns_answer_fd) ::close(settings_.answer_fd);
      settings_.answer_fd = -1;
    }
    start_ = start;
    return start;
  }

  void claim() override {
    if (modes_fd_ >= 0 && tcgetattr(modes_fd_, &found_modes_) == 0) {
      have_found_modes_ = true;
      termios quiet = found_modes_;
      // Keys typed during the run stay queued for the shell without drawing into the report.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      tcsetattr(modes_fd_, TCSANOW, &quiet);
    }
    std::string out = kHideCursor;
    out += kAutoWrapOff;
    if (has_scroll_region()) append_scroll_region(out, 1, start_.height - 1);
    set_cursor(out, start_.cursor_row, start_.cursor_column);
    pen_ = -1;
    claimed_ = true;
    send(out);
  }

  void clear(unsigned char attribute) override {
    std::string out;
    set_pen(out, attribute);
    for (int row = 1; row <= start_.height; ++row) {
      append_cursor_position(out, row, 1);
      append_blank_row(out);
    }
    if (terminal_height_ > start_.height) {
      append_cursor_position(out, start_.height + 1, 1);
      out += kEraseToScreenEnd;
    }
    forget_cursor();
    send(out);
  }

  void show_cells(int row, int column, const ConsoleCell* cells, int count) override {
    assert(row >= 1 && row <= start_.height && column >= 1 && count >= 0 && column - 1 + count <= start_.width);
    std::string out;
    set_cursor(out, row, column);
    for (int i = 0; i < count; ++i) {
      set_pen(out, cells[i].attribute);
      append_glyph(out, cells[i].code);
    }
    // With automatic wrap off a glyph in the last column leaves the cursor there.
    if (column + count <= start_.width) {
      cursor_column_ = column + count;
    } else {
      forget_cursor();
    }
    send(out);
  }

  void scroll_up(int top, int bottom, unsigned char attribute) override {
    assert(top >= 1 && top <= bottom && bottom <= start_.height);
    std::string out;
    set_pen(out, attribute);
    if (bottom > top) {
      const bool own_region = has_scroll_region() && top == 1 && bottom == start_.height - 1;
      if (!own_region) append_scroll_region(out, top, bottom);
      append_cursor_position(out, bottom, 1);
      out += kIndex;
      if (!own_region) restore_scroll_region(out);
    }
    append_cursor_position(out, bottom, 1);
    append_blank_row(out);
    forget_cursor();
    send(out);
  }

  void move_cursor(int row, int column) override {
    assert(row >= 1 && row <= start_.height && column >= 1 && column <= start_.width + 1);
    std::string out;
    set_cursor(out, row, column);
    send(out);
  }

  void ring_bell() override { send(kBell); }

  void allow_wrap() override {
    if (claimed_) send(kAutoWrapOn);
  }

  // Modes first, then scroll region, attributes and cursor, the order in
  // which a terminal multiplexer hands its terminal back.
  void give_back(int row, int column) override {
    if (!claimed_) return;
    if (have_found_modes_) tcsetattr(modes_fd_, TCSANOW, &found_modes_);
    std::string out;
    if (has_scroll_region()) out += kResetScrollRegion;
    out += kAutoWrapOn;
    out += kResetAttributes;
    append_cursor_position(out, row, column);
    out += kShowCursor;
    send(out);
    claimed_ = false;
    forget_cursor();
  }

 private:
  // A one-row scroll area is no region to the terminal (its top must be above its bottom).
  bool has_scroll_region() const { return start_.height >= 3; }

  void restore_scroll_region(std::string& out) {
    if (has_scroll_region()) {
      append_scroll_region(out, 1, start_.height - 1);
    } else {
      out += kResetScrollRegion;
    }
  }

  // Asks for the cursor with the terminal's input raw and silent, so that the
  // answer is read whole and never reaches the shell.
  std::optional<std::pair<int, int>> ask_cursor_position() {
    const int fd = settings_.answer_fd;
    termios before{};
    if (tcgetattr(fd, &before) != 0) return std::nullopt;
    termios raw = before;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    std::optional<std::pair<int, int>> answer;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      send(kAskCursorPosition);
      CursorReportReader reader;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorAnswerMilliseconds);
      unsigned char byte = 0;
      while (read_byte(fd, byte, milliseconds_until(deadline))) {
        if (reader.feed(byte)) {
          answer = std::make_pair(reader.row(), reader.column());
          break;
        }
      }
      tcsetattr(fd, TCSANOW, &before);
    }
    return answer;
  }

  void set_cursor(std::string& out, int row, int column) {
    if (row == cursor_row_ && column == cursor_column_) return;
    append_cursor_position(out, row, column);
    cursor_row_ = row;
    cursor_column_ = column;
  }

  void forget_cursor() { cursor_row_ = cursor_column_ = 0; }

  void set_pen(std::string& out, unsigned char attribute) {
    // Without colours every attribute draws alike: one pen serves them all.
    const int pen = settings_.colours == ColourForm::none ? 0 : attribute;
    if (pen_ == pen) return;
    append_attribute(out, attribute, settings_.colours);
    pen_ = pen;
  }

  // A row of blanks drawn cell by cell, so that they take the attribute on
  // every terminal, also one that erases in its default colours.
  void append_blank_row(std::string& out) const {
    out.append(static_cast<std::size_t>(start_.width), ' ');
    if (terminal_width_ > start_.width) out += kEraseToLineEnd;
  }

  void append_glyph(std::string& out, unsigned char code) const {
    append_terminal_glyph(out, code, settings_.utf8);
  }

  void send(std::string_view bytes) const { write_unreported(settings_.output_fd, bytes); }

  TerminalSettings settings_;
  int modes_fd_;
  DisplayStart start_;
  int terminal_width_ = kStandardWidth;
  int terminal_height_ = kStandardHeight;
  termios found_modes_{};
  bool have_found_modes_ = false;
  bool claimed_ = false;
  int pen_ = -1;          // the attribute the terminal draws in; -1 when unknown
  int cursor_row_ = 0;    // where the terminal's cursor stands; 0 when unknown
  int cursor_column_ = 0;
};

}  // namespace

std::unique_ptr<Display> make_terminal_display(const TerminalSettings& settings) {
  return std::make_unique<TerminalDisplay>(settings);
}

std::unique_ptr<Display> open_terminal_display() {
  TerminalSettings settings;
  settings.output_fd = 1;
  if (!is_terminal(settings.output_fd)) return nullptr;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return nullptr;
  find_answer_fd(settings);
  settings.utf8 = terminal_shows_utf8();
  settings.colours = colour_form_of_terminal();
  return make_terminal_display(settings);
}

bool terminal_shows_utf8() { return locale_is_utf8(); }

}  // namespace tullog
