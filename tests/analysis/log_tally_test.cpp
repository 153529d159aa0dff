#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/log_tally.h"

namespace {

TEST(EntryName, TakesColumnsOneToTwentyFourWithoutTrailingBlanks) {
  struct Case {
    std::string line;
    std::string name;
  };
  const std::vector<Case> cases{
      {"", ""},
      {"      ", ""},
      {"ALPHA BBS", "ALPHA BBS"},
      {"ALPHA BBS               555-1234  2400", "ALPHA BBS"},
      {"   LEADING", "   LEADING"},             // leading blanks stay
      {"TAB\t   ", "TAB\t"},                    // only blanks are trimmed
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"ABCDEFGHIJKLMNOPQRSTUVW YZ", "ABCDEFGHIJKLMNOPQRSTUVW"},  // cut first, then trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name(c.line), c.name) << '"' << c.line << '"';
}

}  // namespace
