// The glyphs of code page 437, the character set the console draws in.
#pragma once

#include <string>

// The Unicode character a code shows as on the PC's text screen.
char32_t code_page_437_glyph(unsigned char code);

// Appends the UTF-8 form of a Unicode character.
void append_utf8(std::string& out, char32_t glyph);
