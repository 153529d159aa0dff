/*
 * Appends terminal control sequences to a string the caller owns, and picks a cursor position
 * report out of the bytes that come back. The append functions keep no state and send nothing
 * themselves, so several sequences can be gathered in one string. The reader carries its state
 * from byte to byte, so a report may arrive in pieces.
 */
#include "host/control_sequences.h"

#include <cassert>

#include "host/display.h"

namespace tullog {

namespace {

constexpr Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

constexpr unsigned char kEscape = 0x1b;
// Larger values cannot be a position; capping keeps the sum from overflowing.
constexpr int kLargestReportValue = 9999;

void append_number(std::string& out, int value) { out += std::to_string(value); }

// The console numbers colours blue = 1, green = 2, red = 4; the terminal's
// indexed colours have red = 1, green = 2, blue = 4.
int terminal_colour_index(int colour) {
  // Green keeps its bit while blue and red change places: 6 (red and green) gives 2 | 0 | 1 = 3,
  // and 1 (blue) gives 4.
  return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2);
}

void append_rgb(std::string& out, Rgb colour) {
  append_number(out, colour.red);
  out += ';';
  append_number(out, colour.green);
  out += ';';
  append_number(out, colour.blue);
}

}  // namespace

Rgb palette_colour(int colour) { return kPalette[colour & 15]; }

void append_cursor_position(std::string& out, int row, int column) {
  assert(row >= 1 && column >= 1);
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

void append_scroll_region(std::string& out, int top, int bottom) {
  assert(top >= 1 && top <= bottom);
  out += "\x1b[";
  append_number(out, top);
  out += ';';
  append_number(out, bottom);
  out += 'r';
}

void append_attribute(std::string& out, unsigned char attribute, ColourForm form) {
  const int foreground = attribute & 15;
  const int background = (attribute >> 4) & 7;
  if (form == ColourForm::none) {
    out += kResetAttributes;
    return;
  }
  // The leading 0 clears what an earlier attribute set, so its blink does not carry over. In the
  // indexed form attribute 0x1e gives 0;93;44: foreground 14 is 90 + 3, background 1 is 40 + 4.
  out += "\x1b[0;";
  if (form == ColourForm::true_colour) {
    out += "38;2;";
    append_rgb(out, palette_colour(foreground));
    out += ";48;2;";
    append_rgb(out, palette_colour(background));
  } else {
    const int index = terminal_colour_index(foreground & 7);
    append_number(out, foreground < 8 ? 30 + index : 90 + index);
    out += ';';
    append_number(out, 40 + terminal_colour_index(background));
  }
  if ((attribute & kBlinkBit) != 0) out += ";5";
  out += 'm';
}

bool CursorReportReader::feed(unsigned char byte) {
  // An escape restarts the match at any stage, so a report right after a sequence cut short is
  // still found.
  if (byte == kEscape) {
    stage_ = Stage::escape;
    return false;
  }
  switch (stage_) {
    case Stage::outside:
      return false;
    case Stage::escape:
      if (byte == '[') {
        stage_ = Stage::parameters;
        field_ = 0;
        values_[0] = values_[1] = 0;
        digits_ = false;
      } else {
        stage_ = Stage::outside;
      }
      return false;
    case Stage::parameters:
      break;
  }
  if (byte >= '0' && byte <= '9') {
    int& value = values_[field_];
    value = value * 10 + (byte - '0');
    if (value > kLargestReportValue) value = kLargestReportValue;
    digits_ = true;
    return false;
  }
  // digits_ tells an empty field from a 0: in ESC [ ; 5 R the semicolon fails this test and ends
  // the match.
  if (byte == ';' && field_ == 0 && digits_) {
    field_ = 1;
    digits_ = false;
    return false;
  }
  // DEC terminals may answer the private form with a leading '?'.
  if (byte == '?' && field_ == 0 && !digits_) return false;
  if (byte == 'R' && field_ == 1 && digits_) {
    // row_ and column_ change only here, so they keep the last whole report while another is read.
    stage_ = Stage::outside;
    row_ = values_[0];
    column_ = values_[1];
    return true;
  }
  // Some other sequence (a key typed before the answer came): pass over it.
  stage_ = Stage::outside;
  return false;
}

}  // namespace tullog
