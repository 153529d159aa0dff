/*
 * Checks code page 437 glyphs against the system's converter where there is one, and against
 * literal values everywhere. The UTF-8 encoder is also tested apart from the glyph lookup, so a
 * failure can be traced to one of the two. The last test covers the terminal form, as UTF-8 and as
 * a single byte.
 */
#include "host/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_platform.h"

namespace tullog {

namespace {

std::string utf8_of(unsigned char code) {
  std::string out;
  append_utf8(out, code_page_437_glyph(code));
  return out;
}

TEST(CodePage437, UpperHalfMatchesTheSystemsTable) {
  // An empty answer for 0x80 is taken as no converter, so the test is skipped, not failed.
  if (test_platform::code_page_437_by_system(0x80).empty()) GTEST_SKIP() << "no CP437 converter";
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(utf8_of(static_cast<unsigned char>(code)),
              test_platform::code_page_437_by_system(static_cast<unsigned char>(code)))
        << "code " << code;
  }
}

TEST(CodePage437, ControlCodesShowThePcSymbols) {
  struct Case {
    int code;
    char32_t glyph;
  };
  for (const Case& c : {Case{0, U' '}, Case{1, U'\u263A'}, Case{3, U'\u2665'}, Case{7, U'\u2022'},
                        Case{8, U'\u25D8'}, Case{13, U'\u266A'}, Case{16, U'\u25BA'},
                        Case{20, U'\u00B6'}, Case{21, U'\u00A7'}, Case{26, U'\u2192'},
                        Case{27, U'\u2190'}, Case{31, U'\u25BC'}, Case{127, U'\u2302'},
                        Case{130, U'\u00E9'}, Case{255, U'\u00A0'}}) {
    EXPECT_EQ(code_page_437_glyph(static_cast<unsigned char>(c.code)), c.glyph) << "code " << c.code;
  }
  // Stops at 126, since 127 shows as U+2302 and not as itself.
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(code_page_437_glyph(static_cast<unsigned char>(code)), static_cast<char32_t>(code));
  }
}

TEST(CodePage437, Utf8FormsOfEachLength) {
  struct Case {
    char32_t glyph;
    std::string utf8;
  };
  // One sample for each length from one to four bytes: U+00E9 splits into 3 and 0x29, giving C3
  // A9.
  for (const Case& c : {Case{U'A', "A"}, Case{U'\u00E9', "\xC3\xA9"}, Case{U'\u2192', "\xE2\x86\x92"},
                        Case{U'\U0001F600', "\xF0\x9F\x98\x80"}}) {
    std::string out;
    append_utf8(out, c.glyph);
    EXPECT_EQ(out, c.utf8);
  }
}

// Where a terminal is given a code as its own byte, the codes that it could
// act upon (C0, delete and the C1 range of an 8-bit terminal) are '?'.
TEST(CodePage437, TerminalGlyphsNeverGiveACodeATerminalActsUpon) {
  struct Case {
    int code;
    std::string utf8;
    std::string byte;
  };
  for (const Case& c : {Case{0, " ", " "}, Case{7, "\u2022", "?"}, Case{27, "\u2190", "?"}, Case{31, "\u25bc", "?"},
                        Case{32, " ", " "}, Case{126, "~", "~"}, Case{127, "\u2302", "?"}, Case{128, "\u00c7", "?"},
                        Case{155, "\u00a2", "?"}, Case{159, "\u0192", "?"}, Case{160, "\u00e1", "\xa0"},
                        Case{255, "\u00a0", "\xff"}}) {
    SCOPED_TRACE(c.code);
    for (const bool utf8 : {true, false}) {
      // The leading x proves that the glyph is appended and the text already there kept.
      std::string out = "x";
      append_terminal_glyph(out, static_cast<unsigned char>(c.code), utf8);
      EXPECT_EQ(out, "x" + (utf8 ? c.utf8 : c.byte));
    }
  }
}

}  // namespace

}  // namespace tullog
