#include "text_services/console/console_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "host/code_page_437.h"
#include "text_services/channels/output_stream.h"
#include "text_services/failures/fatal_error.h"

namespace tullog {

namespace {

constexpr std::string_view kStreamLineEnd = "\r\n";
// Bytes bound for a file or pipe reach it in transfers of up to this many:
// a transfer an operation costs far more than the bytes.
constexpr std::size_t kStreamBufferSize = 16 * 1024;
constexpr int kStreamColumnMask = 0xFF;

// --- The display -------------------------------------------------------------

// The cells drawn on one row since the display was last shown them.
struct UnshownCells {
  int row = 0;  // 0: none
  int first = 0;
  int last = 0;
};

class DisplayOutput final : public ConsoleOutput, private ConsoleView {
 public:
  DisplayOutput(ConsoleState& model, std::unique_ptr<Display> display)
      : model_(model), display_(std::move(display)) {}

  void claim() override {
    display_->claim();
    shown_row_ = 0;
    if (model_.pending_scroll) scroll_rows(model_, *this);
    model_.pending_scroll = false;
    model_.used = true;
  }

  void clear() override {
    clear_cells(model_);
    cleared(model_.attribute);
    show();
  }

  // Every display operation ends here, so that it is on the display when it
  // returns and the display's cursor stands at the console's.
  void show() override {
    show_unshown();
    if (shown_row_ != model_.row || shown_column_ != model_.column) {
      display_->move_cursor(model_.row, model_.column);
      shown_row_ = model_.row;
      shown_column_ = model_.column;
    }
  }

  void write_text(std::string_view text) override {
    if (!model_.used) claim();
    apply_text(model_, text, *this);
    show();
  }

  void put_char(unsigned char code) override {
    if (!model_.used) claim();
    apply_code(model_, code, *this);
    show();
  }

  void put_chars(std::string_view codes) override {
    for (const char code : codes) {
      stop_if_signalled();
      put_char(static_cast<unsigned char>(code));
    }
  }

  void end_line() override { put_char(kCodeCarriageReturn); }

  bool write_plain_run(std::string_view /*text*/, bool /*line_end*/) override { return false; }

  void allow_outside_text() override {
    if (outside_text_) return;
    display_->allow_wrap();
    outside_text_ = true;
  }

  void flush() override {}

  void give_back() override {
    // The display can show no cursor beyond its last column.
    display_->give_back(model_.row, std::min(model_.column, model_.width));
  }

  int stream_column() const override { return 1; }

 private:
  void drawn(int row, int first, int last) override {
    if (unshown_.row != 0 && unshown_.row != row) show_unshown();
    if (unshown_.row == 0) {
      unshown_ = {row, first, last};
    } else {
      unshown_.first = std::min(unshown_.first, first);
      unshown_.last = std::max(unshown_.last, last);
    }
  }

  void scrolling(int bottom, unsigned char attribute) override {
    show_unshown();
    display_->scroll_up(1, bottom, attribute);
    shown_row_ = 0;
  }

  void cleared(unsigned char attribute) override {
    unshown_ = {};
    display_->clear(attribute);
    shown_row_ = 0;
  }

  void bell() override { display_->ring_bell(); }

  void show_unshown() {
    if (unshown_.row == 0) return;
    display_->show_cells(unshown_.row, unshown_.first, &model_.cell(unshown_.row, unshown_.first),
                         unshown_.last - unshown_.first + 1);
    unshown_ = {};
    shown_row_ = 0;
  }

  ConsoleState& model_;
  std::unique_ptr<Display> display_;
  UnshownCells unshown_;
  // Where the display's cursor was last placed; row 0 when it may stand
  // elsewhere (something was drawn since, or the display was just taken).
  int shown_row_ = 0;
  int shown_column_ = 0;
  bool outside_text_ = false;  // the display wraps text written outside the console
};

// --- Where a stream's bytes go ----------------------------------------------

struct NoBytes {
  void write(std::string_view /*bytes*/) {}
  void flush() {}
};

struct BytesAsTheyCome {
  int fd;
  void write(std::string_view bytes) {
    if (!bytes.empty()) write_output(fd, bytes);
  }
  void flush() {}
};

// The stream's bytes not yet written: the first `held` of a buffer of
// kStreamBufferSize, left unset, so that a short report faults in only the
// pages it fills.
struct HeldBytes {
  int fd;
  std::unique_ptr<char[]> waiting{new char[kStreamBufferSize]};
  std::size_t held = 0;

  void write(std::string_view bytes) {
    if (held + bytes.size() > kStreamBufferSize) flush();
    if (bytes.size() >= kStreamBufferSize) {
      write_output(fd, bytes);
    } else {
      std::memcpy(waiting.get() + held, bytes.data(), bytes.size());
      held += bytes.size();
    }
  }
  void flush() {
    if (held == 0) return;
    write_output(fd, std::string_view(waiting.get(), held));
    held = 0;
  }
};

// The codes a terminal is given as they are: the stream's line ends and
// tab, which lay its lines out as in a file, and the bell, which the display
// sounds too.
bool passes_to_terminal(char c) {
  const auto code = static_cast<unsigned char>(c);
  return is_printable_ascii(code) || code == kCodeCarriageReturn || code == kCodeLineFeed || code == kCodeTab ||
         code == kCodeBell;
}

// A name could hold a terminal's control sequence: a terminal is shown
// glyphs in place of the codes it would act upon, as the display draws them.
struct GlyphsOnTerminal {
  int fd;
  bool utf8;
  void write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (std::all_of(bytes.begin(), bytes.end(), passes_to_terminal)) {
      write_output(fd, bytes);
      return;
    }
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
      if (passes_to_terminal(c)) {
        shown += c;
      } else {
        append_terminal_glyph(shown, static_cast<unsigned char>(c), utf8);
      }
    }
    write_output(fd, shown);
  }
  void flush() {}
};

// --- The stream ---------------------------------------------------------------

// Whether a stream gives `c` other than as it stands, or moves its column
// other than one on.
bool moves_stream_otherwise(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code == kCodeNul || (code >= kCodeTab && code <= kCodeCarriageReturn);
}

// Every code moves_stream_otherwise takes lies below this one.
constexpr unsigned kFirstCodeAfterMoves = kCodeCarriageReturn + 1;
static_assert(kFirstCodeAfterMoves <= 128, "the word test below holds for bounds up to 128");

// The high bit of a byte below kFirstCodeAfterMoves is set in what this
// gives, perhaps with others of higher bytes after it, and none when there
// is no such byte: a byte's high bit survives only where it was clear in the
// word and the subtraction borrowed through it (exact for bounds up to 128).
std::uint64_t bytes_below_moves(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return (word - kOnes * kFirstCodeAfterMoves) & ~word & kHighBits;
}

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t load_half_word(const char* at) {
  std::uint32_t half;
  std::memcpy(&half, at, sizeof half);
  return half;
}

// Whether no byte of `bytes` moves the stream otherwise. A report's texts
// and figures are nearly always all printing codes: a word of them is
// tested at once (the last word, or two half words for 4 to 7 bytes,
// overlapping what came before), and only a text with a byte below the
// bound, or of 1 to 3 bytes, is looked at byte by byte.
[[gnu::always_inline]] inline bool goes_as_it_stands(std::string_view bytes) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::size_t kHalfWord = sizeof(std::uint32_t);
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::uint64_t below = 0;
  if (size >= kWord) {
    for (std::size_t at = 0; at + kWord < size; at += kWord) below |= bytes_below_moves(load_word(data + at));
    below |= bytes_below_moves(load_word(data + size - kWord));
  } else if (size >= kHalfWord) {
    below = bytes_below_moves(load_half_word(data) << 32 | load_half_word(data + size - kHalfWord));
  } else {
    below = 1;
  }
  return below == 0 || std::none_of(bytes.begin(), bytes.end(), moves_stream_otherwise);
}

// Lays the codes out as in a file: line ends as CR LF, the column counted
// in a byte, the model untouched but for its width and its cleared cells.
template <class Bytes>
class StreamOutput final : public ConsoleOutput {
 public:
  StreamOutput(ConsoleState& model, Bytes bytes) : model_(model), bytes_(std::move(bytes)) {}

  void claim() override {
    model_.pending_scroll = false;
    model_.used = true;
  }

  void clear() override { clear_cells(model_); }

  void show() override {}

  void write_text(std::string_view text) override {
    const bool end_first = text_ends_line_first(column_, model_.width, text.size());
    // Nearly every text holds none of the codes that a stream writes
    // otherwise or that move its column other than one on: it goes as it
    // stands.
    if (!end_first && goes_as_it_stands(text)) [[likely]] {
      bytes_.write(text);
      column_ = static_cast<unsigned char>(column_ + text.size());
      return;
    }
    write_laid_out(text, end_first);
  }

  void put_char(unsigned char code) override {
    const char byte = static_cast<char>(code);
    if (!moves_stream_otherwise(byte)) [[likely]] {
      bytes_.write(std::string_view(&byte, 1));
      column_ = static_cast<unsigned char>(column_ + 1);
      return;
    }
    write_laid_out(std::string_view(&byte, 1), false);
  }

  void put_chars(std::string_view codes) override {
    // Nearly always none of them moves the stream otherwise: one write for
    // all of them, which is what they give one by one.
    if (goes_as_it_stands(codes)) {
      bytes_.write(codes);
      column_ = static_cast<unsigned char>(column_ + codes.size());
      return;
    }
    for (const char code : codes) {
      stop_if_signalled();
      put_char(static_cast<unsigned char>(code));
    }
  }

  // A stream's line end is the same two bytes every time.
  void end_line() override {
    bytes_.write(kStreamLineEnd);
    column_ = 1;
  }

  // With room for all of the run from the stream's column, every text of
  // it has room where it starts; the column counts on as the texts would
  // count it, in a byte.
  bool write_plain_run(std::string_view text, bool line_end) override {
    const int room = model_.width - ((column_ - 1) & kStreamColumnMask);
    if (static_cast<long>(text.size()) > room || !goes_as_it_stands(text)) return false;
    bytes_.write(text);
    column_ = static_cast<unsigned char>(column_ + text.size());
    if (line_end) end_line();
    return true;
  }

  void allow_outside_text() override {}

  void flush() override { bytes_.flush(); }

  void give_back() override {}

  int stream_column() const override { return column_; }

 private:
  // The codes laid out one by one, a line end first when `end_first`: a
  // call of its own, so that the text that goes as it stands needs none
  // of its work.
  [[gnu::noinline]] void write_laid_out(std::string_view codes, bool end_first) {
    std::string out;
    out.reserve(codes.size() + 2 * kStreamLineEnd.size());
    if (end_first) put_in(out, kCodeCarriageReturn);
    for (const char c : codes) put_in(out, static_cast<unsigned char>(c));
    bytes_.write(out);
  }

  void put_in(std::string& out, unsigned char code) {
    switch (code) {
      case kCodeNul:
        break;
      case kCodeTab:
        out += static_cast<char>(code);
        column_ = static_cast<unsigned char>(((column_ + kTabStop) & kStreamColumnMask & ~(kTabStop - 1)) + 1);
        break;
      case kCodeLineFeed:
      case kCodeCarriageReturn:
        out += kStreamLineEnd;
        column_ = 1;
        break;
      case kCodeHome:
      case kCodeFormFeed:
        out += static_cast<char>(code);
        column_ = 1;
        break;
      default:
        out += static_cast<char>(code);
        column_ = static_cast<unsigned char>(column_ + 1);
        break;
    }
  }

  ConsoleState& model_;
  Bytes bytes_;
  unsigned char column_ = 1;
};

template <class Bytes>
std::unique_ptr<ConsoleOutput> stream_output(ConsoleState& model, Bytes bytes) {
  return std::make_unique<StreamOutput<Bytes>>(model, std::move(bytes));
}

}  // namespace

std::unique_ptr<ConsoleOutput> make_display_output(ConsoleState& model, std::unique_ptr<Display> display) {
  return std::make_unique<DisplayOutput>(model, std::move(display));
}

std::unique_ptr<ConsoleOutput> make_stream_output(ConsoleState& model, StreamForm form, int fd, bool utf8_glyphs) {
  switch (form) {
    case StreamForm::kNone:
      return stream_output(model, NoBytes{});
    case StreamForm::kHeld:
      return stream_output(model, HeldBytes{fd});
    case StreamForm::kAsTheyCome:
      return stream_output(model, BytesAsTheyCome{fd});
    case StreamForm::kGlyphs:
      return stream_output(model, GlyphsOnTerminal{fd, utf8_glyphs});
  }
  return stream_output(model, NoBytes{});
}

}  // namespace tullog
