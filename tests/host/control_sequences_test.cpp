#include "host/control_sequences.h"

#include <gtest/gtest.h>

#include <string>

#include "host/key_sequence.h"

namespace {

struct ReportCase {
  std::string bytes;
  bool found;
  int row, column;
  std::size_t used;  // bytes taken up to the end of the report
};

TEST(CursorReportReader, FindsTheReportAndPassesOverOtherInput) {
  for (const ReportCase& c : {
           ReportCase{"\x1b[12;40R", true, 12, 40, 8},
           ReportCase{"\x1b[1;1Rzz", true, 1, 1, 6},
           ReportCase{"ab\x1b[3;4R", true, 3, 4, 8},            // keys typed before the answer
           ReportCase{"\x1b[A\x1b[5;6R", true, 5, 6, 9},        // a cursor key before it
           ReportCase{"\x1b[1;5A\x1b[7;8R", true, 7, 8, 12},    // a modified cursor key
           ReportCase{"\x1b[\x1b[9;10R", true, 9, 10, 9},      // a sequence cut short
           ReportCase{"\x1b[?24;80R", true, 24, 80, 9},         // the DEC private form
           ReportCase{"\x1b[99999;99999R", true, 9999, 9999, 14},
           ReportCase{"\x1b[;5R", false, 0, 0, 0},
           ReportCase{"\x1b[5R", false, 0, 0, 0},
           ReportCase{"\x1b[5;R", false, 0, 0, 0},
           ReportCase{"\x1b[5;6", false, 0, 0, 0},
           ReportCase{"5;6R", false, 0, 0, 0},
       }) {
    SCOPED_TRACE(c.bytes.substr(1));
    CursorReportReader reader;
    bool found = false;
    std::size_t used = 0;
    while (!found && used < c.bytes.size()) found = reader.take(static_cast<unsigned char>(c.bytes[used++]));
    EXPECT_EQ(found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(reader.row(), c.row);
    EXPECT_EQ(reader.column(), c.column);
    EXPECT_EQ(used, c.used);
  }
}

struct KeyCase {
  std::string bytes;  // one key, then bytes that do not belong to it
  std::size_t length;
};

TEST(KeySequence, EndsAfterTheLastByteOfOneKey) {
  for (const KeyCase& c : {
           KeyCase{"ab", 1},
           KeyCase{"\x03x", 1},                   // the interrupt key is a key like any other
           KeyCase{"\rx", 1},
           KeyCase{"\x1b[Ax", 3},                 // cursor up
           KeyCase{"\x1bOPx", 3},                 // F1, application form
           KeyCase{"\x1b[15~x", 5},               // F5
           KeyCase{"\x1b[1;5Cx", 6},              // Ctrl-right
           KeyCase{"\x1b[[Ax", 4},                // F1 on the Linux console
           KeyCase{"\x1bxy", 2},                  // Alt-x
           KeyCase{"\x1b\x1b[Ax", 4},             // Alt-up as ESC ESC [ A
           KeyCase{"\xc3\xa9x", 2},               // a letter in UTF-8
           KeyCase{"\xe2\x82\xacx", 3},
           KeyCase{"\xf0\x9f\x98\x80x", 4},
           KeyCase{"\xe9x", 2},                   // a lead byte, then no continuation: ends on it
       }) {
    SCOPED_TRACE(c.bytes);
    KeySequence key;
    std::size_t used = 0;
    while (used < c.bytes.size() && key.take(static_cast<unsigned char>(c.bytes[used++]))) {
    }
    EXPECT_EQ(used, c.length);
  }
}

TEST(KeySequence, ALoneEscapeWaitsForMore) {
  KeySequence key;
  EXPECT_TRUE(key.take(0x1b));
}

TEST(Attribute, WithoutColoursEveryAttributeIsThePlainRendition) {
  for (const int attribute : {0x07, 0x1C, 0x84, 0xFF}) {
    std::string out;
    append_attribute(out, static_cast<unsigned char>(attribute), ColourForm::none);
    EXPECT_EQ(out, kResetAttributes) << attribute;
  }
}

}  // namespace
