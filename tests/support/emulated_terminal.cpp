/*
 * Carries a program's bytes from a pseudo-terminal into libvterm, so that a test can read back the
 * resulting screen, cursor, title and modes. The program writes to one end; the settling methods
 * and answer_during read the other and pass the bytes to feed, which records them and runs them
 * through the emulator. During that run libvterm calls the static callbacks, which update this
 * object or queue replies for feed to send back as the program's input. Nothing here is locked, so
 * one thread at a time may feed or look.
 */
#include "support/emulated_terminal.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

namespace tullog {

namespace {

// Written after the program's bytes to learn when all of them have come
// through the pseudo-terminal; the program never writes an APC string.
constexpr std::string_view kSettleMark = "\x1b_settled\x1b\\";

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) throw std::runtime_error("cannot write to the pseudo-terminal");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Index and RGB values share storage in VTermColor, so only the kind in use is read and the other
// fields stay zero. Default foreground and default background are separate flags, hence the
// parameter.
EmulatedColour colour_of(const VTermColor& colour, bool foreground) {
  EmulatedColour result;
  result.is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
  result.indexed = VTERM_COLOR_IS_INDEXED(&colour);
  if (result.indexed) {
    result.index = colour.indexed.idx;
  } else {
    result.red = colour.rgb.red;
    result.green = colour.rgb.green;
    result.blue = colour.rgb.blue;
  }
  return result;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(int rows, int columns, bool utf8) : rows_(rows), columns_(columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&emulator_fd_, &program_fd_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Run with a standard stream closed, the pseudo-terminal could take its
  // number, which the tests hand to the program as that stream.
  for (int* fd : {&emulator_fd_, &program_fd_}) {
    if (*fd > 2) continue;
    const int moved = fcntl(*fd, F_DUPFD, 3);
    ::close(*fd);
    *fd = moved;
  }
  // The program sees the size as given, even 0 by 0, but the emulator needs a real one and then
  // gets 25 by 80.
  const int emulator_rows = rows > 0 ? rows : 25;
  const int emulator_columns = columns > 0 ? columns : 80;
  vterm_ = vterm_new(emulator_rows, emulator_columns);
  vterm_set_utf8(vterm_, utf8 ? 1 : 0);
  vterm_output_set_callback(vterm_, &EmulatedTerminal::on_output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer, not a copy, so the table must outlive the terminals; they share it
  // and are told apart by the user pointer.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &EmulatedTerminal::on_property;
    c.bell = &EmulatedTerminal::on_bell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without an alternate buffer libvterm refuses the switch to it, and on_property would not hear
  // of one.
  vterm_screen_enable_altscreen(screen_, 1);
  // The reset reports the initial properties through on_property; started_ is still false, which
  // keeps them out of modes_set_.
  vterm_screen_reset(screen_, 1);
  started_ = true;
}

EmulatedTerminal::~EmulatedTerminal() {
  if (program_fd_ >= 0) ::close(program_fd_);
  ::close(emulator_fd_);
  vterm_free(vterm_);
}

// The caller must close the descriptor from here on. With -1 left behind, the destructor skips it
// and settle throws, as it has nowhere to write its mark.
int EmulatedTerminal::release_program_fd() {
  const int fd = program_fd_;
  program_fd_ = -1;
  return fd;
}

void EmulatedTerminal::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  received_ += bytes;
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  // on_output filled answers_ during the write above. Replies that are not wanted are dropped
  // here, so that they cannot go out with a later feed.
  if (!answers_.empty()) {
    if (answers_queries_) {
      write_all(emulator_fd_, answers_);
      answered_ += answers_;
    }
    answers_.clear();
  }
}

// Nothing is fed until the mark is found, so a program that waits for a reply must run under
// answer_during instead. The search covers all bytes gathered, since the mark can be split between
// two reads.
void EmulatedTerminal::settle() {
  write_all(program_fd_, kSettleMark);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t mark = std::string::npos;
  while ((mark = got.find(kSettleMark)) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the terminal did not settle");
    pollfd wanted{emulator_fd_, POLLIN, 0};
    if (poll(&wanted, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(emulator_fd_, buffer, sizeof buffer);
    if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
  }
  // Another process on the terminal may have written after the mark.
  got.erase(mark, kSettleMark.size());
  feed(got);
}

void EmulatedTerminal::answer_during(const std::function<void()>& action) {
  std::atomic<bool> done{false};
  std::thread emulator([&] {
    while (!done) {
      pollfd wanted{emulator_fd_, POLLIN, 0};
      if (poll(&wanted, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(emulator_fd_, buffer, sizeof buffer);
      if (count > 0) feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
  });
  // The action runs on the calling thread while the other one feeds, so it must not look at the
  // screen or the recorded bytes.
  action();
  done = true;
  // Joining comes before settle because two readers of the same descriptor could each take part of
  // the mark. settle then feeds what the thread left unread.
  emulator.join();
  settle();
}

// Needs release_program_fd first: while this object holds the program's side, no hang-up comes and
// the whole time passes.
void EmulatedTerminal::settle_until_closed(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wanted{emulator_fd_, POLLIN, 0};
    if (poll(&wanted, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(emulator_fd_, buffer, sizeof buffer);
    if (count <= 0) return;  // every holder of the program's side has closed it
    feed(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
}

// Bypasses received_, and drops replies because the program asked nothing.
void EmulatedTerminal::draw_directly(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  answers_.clear();
}

void EmulatedTerminal::type(std::string_view keys) { write_all(emulator_fd_, keys); }

EmulatedCell EmulatedTerminal::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  EmulatedCell cell;
  // libvterm marks an empty cell with 0. Only the first character is kept, without any combining
  // ones after it.
  cell.glyph = raw.chars[0] != 0 ? raw.chars[0] : U' ';
  cell.foreground = colour_of(raw.fg, true);
  cell.background = colour_of(raw.bg, false);
  cell.blink = raw.attrs.blink != 0;
  cell.bold = raw.attrs.bold != 0;
  return cell;
}

std::u32string EmulatedTerminal::row_text(int row) const {
  std::u32string text;
  // The fallback of 80 must match the constructor's. Trailing blanks stay, so the text has one
  // character a column.
  for (int column = 1; column <= (columns_ > 0 ? columns_ : 80); ++column) text += cell(row, column).glyph;
  return text;
}

int EmulatedTerminal::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int EmulatedTerminal::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

int EmulatedTerminal::on_bell(void* user) {
  ++static_cast<EmulatedTerminal*>(user)->bells_;
  return 1;
}

int EmulatedTerminal::on_property(VTermProp property, VTermValue* value, void* user) {
  auto* terminal = static_cast<EmulatedTerminal*>(user);
  if (property == VTERM_PROP_CURSORVISIBLE) {
    terminal->cursor_visible_ = value->boolean != 0;
    // Stays set once the cursor has been hidden, even if it is shown again, as
    // used_alternate_screen_ does for its screen.
    if (!terminal->cursor_visible_) terminal->cursor_was_hidden_ = true;
  }
  if (property == VTERM_PROP_ALTSCREEN && value->boolean != 0) terminal->used_alternate_screen_ = true;
  if (property == VTERM_PROP_TITLE && value->string != nullptr) terminal->title_ = value->string;
  if (terminal->started_ && property != VTERM_PROP_CURSORVISIBLE) terminal->modes_set_.push_back(property);
  // libvterm stores a property's new value only when the callback returns nonzero.
  return 1;
}

void EmulatedTerminal::on_output(const char* bytes, std::size_t length, void* user) {
  static_cast<EmulatedTerminal*>(user)->answers_.append(bytes, length);
}

}  // namespace tullog
