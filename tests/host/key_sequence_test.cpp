#include "host/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace tullog {

namespace {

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
    while (used < c.bytes.size() && key.feed(static_cast<unsigned char>(c.bytes[used++]))) {
    }
    EXPECT_EQ(used, c.length);
  }
}

TEST(KeySequence, ALoneEscapeWaitsForMore) {
  KeySequence key;
  EXPECT_TRUE(key.feed(0x1b));
}

}  // namespace

}  // namespace tullog
