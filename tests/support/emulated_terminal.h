// A pseudo-terminal whose other side is a terminal emulator (libvterm), so
// that tests can look at the screen the program's bytes make.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace tullog {

// A colour as the emulator holds it.
struct EmulatedColour {
  bool is_default = false;  // the terminal's own default colour
  bool indexed = false;
  int index = 0;  // when indexed
  int red = 0, green = 0, blue = 0;  // when not indexed
};

struct EmulatedCell {
  char32_t glyph = ' ';  // an empty cell reads as a blank
  EmulatedColour foreground;
  EmulatedColour background;
  bool blink = false;
  bool bold = false;
};

class EmulatedTerminal {
 public:
  EmulatedTerminal(int rows, int columns, bool utf8);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  // The program's side of the pseudo-terminal, and the emulator's.
  int program_fd() const { return program_fd_; }
  int emulator_fd() const { return emulator_fd_; }
  // Hands the program's side over (to a child process); the test then
  // settles with settle_until_closed.
  int release_program_fd();

  // Whether the emulator answers queries such as the cursor position report.
  void set_answers_queries(bool answers) { answers_queries_ = answers; }

  // Feeds everything the program has written so far into the emulator.
  void settle();
  // Runs `action` while the emulator reads and answers on its own thread.
  void answer_during(const std::function<void()>& action);
  // Feeds the emulator until the program's side is closed by every process
  // that held it, or `milliseconds` pass.
  void settle_until_closed(int milliseconds);

  // Puts bytes straight into the emulator, as if the program had written them.
  void draw_directly(std::string_view bytes);
  // Types keys on the terminal's keyboard.
  void type(std::string_view keys);

  EmulatedCell cell(int row, int column) const;  // rows and columns from 1
  std::u32string row_text(int row) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool cursor_was_hidden() const { return cursor_was_hidden_; }
  int bells() const { return bells_; }
  bool used_alternate_screen() const { return used_alternate_screen_; }
  // The window title the program last set; empty when it set none.
  const std::string& title() const { return title_; }
  // Every byte the program has written.
  const std::string& received() const { return received_; }
  // Every byte the emulator has answered on the program's input.
  const std::string& answered() const { return answered_; }
  // The modes the program has set since the emulator started, the cursor's
  // visibility aside: window title, icon name, alternate screen, reverse
  // video, mouse reports, cursor shape or blinking; one a setting.
  const std::vector<VTermProp>& modes_set() const { return modes_set_; }

 private:
  void feed(std::string_view bytes);
  static int on_bell(void* user);
  static int on_property(VTermProp property, VTermValue* value, void* user);
  static void on_output(const char* bytes, std::size_t length, void* user);

  int rows_;
  int columns_;
  int program_fd_ = -1;
  int emulator_fd_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool answers_queries_ = true;
  bool cursor_visible_ = true;
  bool cursor_was_hidden_ = false;
  bool used_alternate_screen_ = false;
  int bells_ = 0;
  std::string received_;
  std::string answers_;
  std::string title_;
  std::string answered_;
  bool started_ = false;
  std::vector<VTermProp> modes_set_;
};

}  // namespace tullog
