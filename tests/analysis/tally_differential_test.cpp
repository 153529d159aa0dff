// tally_entry passes over the lines that cannot be connect lines without
// reading them one by one. Here it is compared with the tally written
// straight from the rules, on crafted logs and on many generated ones full
// of the bytes the line rules treat on their own, read in pieces of many
// sizes so that lines and names cross the refills.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis/exact_tally.h"
#include "analysis/log_tally.h"
#include "text_services/fault_file_system.h"
#include "text_services/file_test_support.h"
#include "text_services/sequential_file.h"

namespace {

using namespace std::string_literals;

constexpr Channel kLog = 2;
constexpr std::size_t kWholeBuffer = std::numeric_limits<std::size_t>::max();

struct Outcome {
  float calls = 0;
  float minutes = 0;
  int error = 0;
  bool read_through = false;  // at the end of the log afterwards (when no error)
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{calls " << o.calls << ", minutes " << o.minutes << ", error " << o.error
             << (o.read_through ? ", read through}" : ", not read through}");
}

using Tally = void (*)(std::string_view, Channel, EntryTally&);

class TallyDifferential : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
  }

  Outcome outcome(Tally tally, std::string_view name) {
    open_input("tulma.log", kLog);
    EntryTally sums;
    Outcome result;
    result.error = error_of([&] { tally(name, kLog, sums); });
    result.calls = sums.calls;
    result.minutes = sums.minutes;
    if (result.error == 0) result.read_through = at_end(kLog);
    close_channel(kLog);
    return result;
  }

  // Both tallies of `name` over `log`, read in pieces of each size; gives
  // the exact outcome of the last.
  Outcome expect_same(const std::string& log, std::string_view name, const std::vector<std::size_t>& pieces,
                      const std::string& what) {
    put_file("tulma.log", log);
    Outcome exact;
    for (const std::size_t piece : pieces) {
      files_.limit_reads(piece);
      exact = outcome(exact_tally, name);
      const Outcome fast = outcome(tally_entry, name);
      EXPECT_EQ(fast, exact) << what << ", name \"" << name << "\", pieces of "
                             << (piece == kWholeBuffer ? "the whole buffer" : std::to_string(piece));
    }
    files_.limit_reads(kWholeBuffer);
    return exact;
  }

  FaultFileSystem files_;
};

// Log lines built by column: `name` in columns 40-63, a minutes field from
// column 28.
std::string connect(std::string name) {
  if (name.size() < 24) name.resize(24, ' ');
  return std::string(39, '-') + name + "  2400";
}
std::string minutes(const std::string& field) { return std::string(27, '.') + field + " min"; }

TEST_F(TallyDifferential, CraftedLogs) {
  struct Case {
    const char* what;
    std::string name;
    std::string log;
    float calls;  // what the rules give, to show the case is built as meant
    int error = 0;
  };
  const std::string call = connect("ALPHA") + "\r\n" + minutes("12") + "\r\n";
  const std::vector<Case> cases{
      {"plain calls", "ALPHA", "start\r\n" + call + "other\r\n" + call + "end\r\n", 2},
      {"no line end at the end", "ALPHA", connect("ALPHA") + "\r\n" + minutes("7 "), 1},
      {"connect line last", "ALPHA", call + connect("ALPHA") + "\r\n", 1},
      {"connect line last without a line end", "ALPHA", call + connect("ALPHA"), 1},
      {"the name elsewhere in lines", "ALPHA", "Dialing ALPHA\r\nALPHA ALPHA\r\n" + call, 1},
      {"a NUL before the name moves it into column 40", "ALPHA",
       std::string(20, '-') + "\0"s + std::string(19, '-') + "ALPHA\r\n" + minutes("5") + "\r\n", 1},
      {"a NUL inside the name", "ALPHA", std::string(39, '-') + "AL\0PHA\r\n"s + minutes("5") + "\r\n", 1},
      {"a lone LF before the name is text", "ALPHA",
       std::string(20, '-') + "\n" + std::string(18, '-') + "ALPHA\r\n" + minutes("5") + "\r\n", 1},
      {"LF CR: the CR is text and the line goes on", "ALPHA",
       "x\n\r" + std::string(36, '-') + "ALPHA\r\n" + minutes("9") + "\r\n", 1},
      {"a lone LF begins a line", "ALPHA", "x\r\n\n" + std::string(38, '-') + "ALPHA\r\n" + minutes("3") + "\r\n", 1},
      {"LF-only line ends make one line", "ALPHA", connect("ALPHA") + "\n" + minutes("5") + "\n", 0},
      {"lone CR line ends", "ALPHA", "a\r" + connect("ALPHA") + "\r" + minutes("4") + "\rb\r", 1},
      {"CR CR LF: an empty line", "ALPHA", connect("ALPHA") + "\r\r\n" + minutes("4") + "\r\n", 1},
      {"the minutes line holds a NUL", "ALPHA", connect("ALPHA") + "\r\n" + std::string(27, '.') + "\0" "8 \r\n"s, 1},
      {"the minutes line is itself a connect line", "ALPHA", call + connect("ALPHA") + "\r\n" + call, 2},
      {"an end mark before a call", "ALPHA", "a\r\n\x1A" + call, 0},
      {"an end mark between connect and minutes line", "ALPHA", connect("ALPHA") + "\r\n\x1A" + minutes("5"), 0},
      {"an end mark inside the connect line", "ALPHA", connect("ALPHA") + "\x1A\r\n" + minutes("5") + "\r\n", 0},
      {"an end mark after a CR", "ALPHA", call + connect("ALPHA") + "\r\x1A\n" + minutes("5"), 1},
      {"a minutes field that is no number", "ALPHA",
       call + connect("ALPHA") + "\r\n" + minutes("%5") + "\r\n" + call, 2, kTypeMismatch},
      {"a one-character name", "A", "A\r\n" + connect("A") + "\r\n" + minutes("6") + "\r\nAAA\r\n", 1},
      {"a name of 24 characters", "ABCDEFGHIJKLMNOPQRSTUVWX",
       connect("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + "\r\n" + minutes("11") + "\r\n", 1},
      {"leading blanks of the directory name", "  ALPHA", call, 1},
      {"a name holding an LF", "AL\nPHA", connect("AL\nPHA") + "\r\n" + minutes("5") + "\r\n", 1},
      {"a name holding LF CR", "AL\n\rPHA", connect("AL\n\rPHA") + "\r\n" + minutes("5") + "\r\n", 1},
      {"a blank name", "", std::string(70, ' ') + "\r\n" + minutes("5") + "\r\n", 0},
  };
  // Filler lines of every length up to 20 in front place each case at
  // every offset within the pieces.
  for (const Case& c : cases) {
    for (std::size_t filler = 0; filler <= 20; ++filler) {
      const std::string log = filler == 0 ? c.log : std::string(filler - 1, 'f') + "\r\n" + c.log;
      const Outcome exact = expect_same(log, c.name, {kWholeBuffer, 1, 2, 3, 7, 16, 41},
                                        std::string(c.what) + ", filler " + std::to_string(filler));
      EXPECT_EQ(exact.calls, c.calls) << c.what;
      EXPECT_EQ(exact.error, c.error) << c.what;
    }
  }
}

TEST_F(TallyDifferential, LongLines) {
  // A line too long to be read ends the run even where no call can be.
  const std::string call = connect("ALPHA") + "\r\n" + minutes("12") + "\r\n";
  struct Case {
    std::size_t length;
    int error;
  };
  for (const Case c : {Case{16000, 0}, Case{32766, 0}, Case{32767, kIllegalFunctionCall}, Case{40000, kIllegalFunctionCall}}) {
    for (const std::string& log : {std::string(c.length, 'x') + "\r\n" + call,
                                   call + std::string(100, 'y') + "\r\n" + std::string(c.length, 'x') + "\r\n" + call}) {
      const Outcome exact = expect_same(log, "ALPHA", {kWholeBuffer, 4000}, "a line of " + std::to_string(c.length));
      EXPECT_EQ(exact.error, c.error) << c.length;
    }
  }
}

TEST_F(TallyDifferential, LinesAcrossTheBufferEnd) {
  // The 64 KiB the channel reads at a time end in the middle of the
  // name, right after the connect line's CR, and right after its LF.
  const std::string call = connect("ALPHA") + "\r\n" + minutes("12") + "\r\n";
  const std::size_t buffer = 64 * 1024;
  for (const std::size_t before_end : {1, 2, 3, 30, 43, 44, 45, 46, 47, 50}) {
    std::string log;
    while (log.size() + 200 < buffer) log += "some line of the log\r\n";
    log += std::string(buffer - log.size() - before_end - 2, 'p') + "\r\n";
    log += call + call;
    const Outcome exact = expect_same(log, "ALPHA", {kWholeBuffer}, "ending " + std::to_string(before_end));
    EXPECT_EQ(exact.calls, 2);
  }
}

// ---- Generated logs ----

// Logs made of the pieces that matter to the line rules and the columns:
// connect lines and near misses, minutes fields of every kind, the special
// bytes in the text and at the line ends.
class LogMaker {
 public:
  explicit LogMaker(std::uint32_t seed) : random_(seed) {}

  static const std::vector<std::string>& names() {
    static const std::vector<std::string> kNames{"ALPHA BBS", "A", "ALPHA", "ABCDEFGHIJKLMNOPQRSTUVWX", "  ALPHA BBS",
                                                 ""};
    return kNames;
  }

  // `lines` lines; one log in three has an end mark somewhere.
  std::string log(std::size_t lines) {
    const std::size_t mark_at = below(3) == 0 ? below(static_cast<std::uint32_t>(lines)) : lines;
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      switch (below(6)) {
        case 0:
        case 1:
          text += filler(39) + name_field();
          if (below(2) == 0) text += line_end() + filler(27) + minutes_field() + tail();
          break;
        case 2:
          text += filler(27) + minutes_field() + tail();
          break;
        case 3:
          text += "Dialing " + pick(names()) + tail();
          break;
        default:
          text += filler(below(70));
          break;
      }
      if (i == mark_at && below(2) == 0) text += '\x1A';
      text += line_end();
      if (i == mark_at) text += '\x1A';
    }
    return text;
  }

 private:
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

  const std::string& pick(const std::vector<std::string>& from) { return from[below(static_cast<std::uint32_t>(from.size()))]; }

  // Mostly plain text; now and then a byte with a line rule of its own.
  std::string filler(std::size_t length) {
    static const std::string kPlain = "-. abcXYZ09:/";
    static const std::string kRare = "\0\n\r\t"s;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += below(60) == 0 ? kRare[below(static_cast<std::uint32_t>(kRare.size()))]
                             : kPlain[below(static_cast<std::uint32_t>(kPlain.size()))];
    }
    return text;
  }

  std::string name_variant() {
    std::string name = pick(names());
    switch (below(10)) {
      case 0:
        return " " + name;
      case 1:
        return name.empty() ? name : name.substr(0, name.size() - 1);
      case 2:
        return name + "X";
      case 3:
        return name.empty() ? "\0"s : name.insert(below(static_cast<std::uint32_t>(name.size())), 1, '\0');
      case 4:
        return name + "\t";
      default:
        return name + std::string(below(30), ' ');
    }
  }

  // A name in columns 40-63, now and then followed by more fields.
  std::string name_field() {
    std::string field = name_variant();
    if (below(2) == 0) {
      if (field.size() < 24) field.resize(24, ' ');
      field += filler(below(20));
    }
    return field;
  }

  std::string minutes_field() {
    static const std::vector<std::string> kFields{"7 ", "12", "-3", ".5", "ab", " 4", "&7", "", "5", "\t9", "E1"};
    // Rarely a field that ends the run.
    if (below(60) == 0) return below(2) == 0 ? "%5" : "&%";
    return pick(kFields);
  }

  std::string tail() { return below(2) == 0 ? "" : filler(below(20)); }

  std::string line_end() {
    static const std::vector<std::string> kEnds{"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r",
                                                "\n",   "\n\r", "\r\r\n", "",   "\0\r\n"s};
    return pick(kEnds);
  }

  std::mt19937 random_;
};

TEST_F(TallyDifferential, GeneratedLogs) {
  // The logs must hold calls and failing minutes fields for the comparison
  // to mean anything.
  float calls = 0;
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    LogMaker maker(seed);
    const std::string log = maker.log(1 + seed % 97 * 3);
    for (const std::string& name : LogMaker::names()) {
      const Outcome exact = expect_same(log, name, {kWholeBuffer, 5, 61}, "seed " + std::to_string(seed));
      calls += exact.calls;
      failures += exact.error == kTypeMismatch ? 1 : 0;
    }
  }
  EXPECT_GT(calls, 500);
  EXPECT_GT(failures, 3);
}

TEST_F(TallyDifferential, GeneratedLogsLargerThanTheBuffer) {
  for (std::uint32_t seed = 1000; seed < 1008; ++seed) {
    LogMaker maker(seed);
    const std::string log = maker.log(4000 + seed % 7 * 500);
    for (const std::string& name : LogMaker::names()) {
      expect_same(log, name, {kWholeBuffer, 4093}, "seed " + std::to_string(seed));
    }
  }
}

}  // namespace
