// The glyphs of code page 437, the character set the console draws in.
#pragma once

#include <string>

namespace tullog {

// The Unicode character a code shows as on the PC's text screen.
char32_t code_page_437_glyph(unsigned char code);

// Appends the UTF-8 form of a Unicode character.
void append_utf8(std::string& out, char32_t glyph);

// Whether `code` shows as its own byte in every encoding a terminal takes:
// the printable ASCII codes, 32 to 126.
bool is_printable_ascii(unsigned char code);

// Appends the glyph of `code` as a terminal is to show it: in UTF-8, or else
// as the code's own byte, where a code that a terminal of single bytes would
// act upon (0-31, 127 and 128-159) is a '?' and 0 a blank.
void append_terminal_glyph(std::string& out, unsigned char code, bool utf8);

}  // namespace tullog
