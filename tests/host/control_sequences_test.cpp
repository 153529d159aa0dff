/*
 * Checks how a cursor position report is picked out of a byte stream, and what is appended for a
 * colour attribute when colours are off. Report cases are fed to a fresh reader byte by byte until
 * it says the report is complete. Row, column and the number of bytes taken are then compared.
 */
#include "host/control_sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace tullog {

namespace {

struct ReportCase {
  std::string bytes;
  bool found;
  int row, column;
  std::size_t used;  // bytes taken up to the end of the report
};

TEST(CursorReportReader, FindsTheReportAndPassesOverOtherInput) {
  for (const ReportCase& c : {
           // Eight bytes: escape, bracket, "12", semicolon, "40" and the R. Further down, 99999 is
           // expected back as 9999.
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
    // Counts the byte that completes the report too, so "zz" after a six-byte report stays unfed.
    std::size_t used = 0;
    while (!found && used < c.bytes.size()) found = reader.feed(static_cast<unsigned char>(c.bytes[used++]));
    EXPECT_EQ(found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(reader.row(), c.row);
    EXPECT_EQ(reader.column(), c.column);
    EXPECT_EQ(used, c.used);
  }
}

TEST(Attribute, WithoutColoursEveryAttributeIsThePlainRendition) {
  for (const int attribute : {0x07, 0x1C, 0x84, 0xFF}) {
    // Starts empty, so equality means one reset and nothing else.
    std::string out;
    append_attribute(out, static_cast<unsigned char>(attribute), ColourForm::none);
    EXPECT_EQ(out, kResetAttributes) << attribute;
  }
}

}  // namespace

}  // namespace tullog
