// The batch tally, one pass over the log for many entries, against the
// tally written straight from the rules run once per entry: what a run
// reports of each entry and the failure that ends it must be the same, on
// crafted logs and on many generated ones full of the bytes the line rules
// treat on their own, read in pieces of many sizes so that lines and names
// cross the refills, and with batches of several sizes; and the directory
// read a batch at a time.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis/entry_batch.h"
#include "analysis/log_tally.h"
#include "support/error_numbers.h"
#include "support/batch_runs.h"
#include "support/call_log_text.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

using namespace std::string_literals;

constexpr Channel kLog = 2;
constexpr std::size_t kWholeBuffer = std::numeric_limits<std::size_t>::max();
const std::vector<std::size_t> kCaps{1, 2, 7, 8192};

// How a log is read: the size of the pieces the file system gives, and the
// read of every pass (counted from 1) that fails, if any.
struct Reading {
  std::size_t pieces = kWholeBuffer;
  int failing_read = 0;
};

class TallyDifferential : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    use_file_system(&files_);
  }

  void start_pass(const Reading& reading) {
    files_.clear_faults();
    files_.limit_reads(reading.pieces);
    if (reading.failing_read > 0) files_.fail(FaultFileSystem::Call::read, reading.failing_read, EIO);
    open_input("tulma.log", kLog);
  }

  RunOutcome reference(const std::vector<std::string>& names, const Reading& reading) {
    return run_each_entry(names, kLog, [&] { start_pass(reading); });
  }

  RunOutcome batched(const std::vector<std::string>& names, std::size_t cap, const Reading& reading) {
    RunOutcome outcome = run_in_batches(names, cap, kLog, [&] { start_pass(reading); });
    files_.clear_faults();
    return outcome;
  }

  void expect_same_outcome(const RunOutcome& batch, const RunOutcome& exact, const std::string& what) {
    EXPECT_TRUE(same_outcome(batch, exact)) << what << ": batch " << batch << ", each entry alone " << exact;
  }

  // Both ways over `log`, with every batch size and way of reading; gives
  // the exact outcome of the first reading.
  RunOutcome expect_same(const std::string& log, const std::vector<std::string>& names,
                         const std::vector<Reading>& readings, const std::string& what) {
    put_file("tulma.log", log);
    std::optional<RunOutcome> first;
    for (const Reading& reading : readings) {
      const RunOutcome exact = reference(names, reading);
      if (!first) first = exact;
      for (const std::size_t cap : kCaps) {
        expect_same_outcome(batched(names, cap, reading), exact,
                            what + ", batches of " + std::to_string(cap) + ", pieces of " +
                                (reading.pieces == kWholeBuffer ? "the whole buffer"s : std::to_string(reading.pieces)) +
                                (reading.failing_read > 0 ? ", read " + std::to_string(reading.failing_read) + " fails" : ""s));
      }
    }
    files_.limit_reads(kWholeBuffer);
    return *first;
  }

  FaultFileSystem files_;
};

std::vector<Reading> pieces_of(std::initializer_list<std::size_t> sizes) {
  std::vector<Reading> readings;
  for (const std::size_t size : sizes) readings.push_back(Reading{size, 0});
  return readings;
}

std::string call_to(const std::string& name, const std::string& field) {
  return connect_line(name) + "\r\n" + minutes_line(field) + "\r\n";
}

TEST_F(TallyDifferential, CraftedLogsOfOneEntry) {
  struct Case {
    const char* what;
    std::string name;
    std::string log;
    float calls;  // what the rules give, to show the case is built as meant
    ErrorNumber error = kNoError;
  };
  const std::string call = connect_line("ALPHA") + "\r\n" + minutes_line("12") + "\r\n";
  const std::vector<Case> cases{
      {"plain calls", "ALPHA", "start\r\n" + call + "other\r\n" + call + "end\r\n", 2},
      {"no line end at the end", "ALPHA", connect_line("ALPHA") + "\r\n" + minutes_line("7 "), 1},
      {"connect line last", "ALPHA", call + connect_line("ALPHA") + "\r\n", 1},
      {"connect line last without a line end", "ALPHA", call + connect_line("ALPHA"), 1},
      {"the name elsewhere in lines", "ALPHA", "Dialing ALPHA\r\nALPHA ALPHA\r\n" + call, 1},
      {"a NUL before the name moves it into column 40", "ALPHA",
       std::string(20, '-') + "\0"s + std::string(19, '-') + "ALPHA\r\n" + minutes_line("5") + "\r\n", 1},
      {"a NUL inside the name", "ALPHA", std::string(39, '-') + "AL\0PHA\r\n"s + minutes_line("5") + "\r\n", 1},
      {"a lone LF before the name is text", "ALPHA",
       std::string(20, '-') + "\n" + std::string(18, '-') + "ALPHA\r\n" + minutes_line("5") + "\r\n", 1},
      {"LF CR: the CR is text and the line goes on", "ALPHA",
       "x\n\r" + std::string(36, '-') + "ALPHA\r\n" + minutes_line("9") + "\r\n", 1},
      {"a lone LF begins a line", "ALPHA", "x\r\n\n" + std::string(38, '-') + "ALPHA\r\n" + minutes_line("3") + "\r\n", 1},
      {"LF-only line ends make one line", "ALPHA", connect_line("ALPHA") + "\n" + minutes_line("5") + "\n", 0},
      {"lone CR line ends", "ALPHA", "a\r" + connect_line("ALPHA") + "\r" + minutes_line("4") + "\rb\r", 1},
      {"CR CR LF: an empty line", "ALPHA", connect_line("ALPHA") + "\r\r\n" + minutes_line("4") + "\r\n", 1},
      {"the minutes line holds a NUL", "ALPHA", connect_line("ALPHA") + "\r\n" + std::string(27, '.') + "\0" "8 \r\n"s, 1},
      {"the minutes line is itself a connect line", "ALPHA", call + connect_line("ALPHA") + "\r\n" + call, 2},
      {"an end mark before a call", "ALPHA", "a\r\n\x1A" + call, 0},
      {"an end mark between connect and minutes line", "ALPHA", connect_line("ALPHA") + "\r\n\x1A" + minutes_line("5"), 0},
      {"an end mark inside the connect line", "ALPHA", connect_line("ALPHA") + "\x1A\r\n" + minutes_line("5") + "\r\n", 0},
      {"an end mark after a CR", "ALPHA", call + connect_line("ALPHA") + "\r\x1A\n" + minutes_line("5"), 1},
      {"a minutes field that is no number", "ALPHA",
       call + connect_line("ALPHA") + "\r\n" + minutes_line("%5") + "\r\n" + call, 2, ErrorNumber::kTypeMismatch},
      {"a one-character name", "A", "A\r\n" + connect_line("A") + "\r\n" + minutes_line("6") + "\r\nAAA\r\n", 1},
      {"a one-character name ends a line of 40", "A", std::string(39, '-') + "A\r\n" + minutes_line("6") + "\r\n", 1},
      {"a one-character name ends a line of 40 put together", "A",
       "\n" + std::string(38, '-') + "A\r\n" + minutes_line("6") + "\r\n", 1},
      {"a line of 40 ends in a one-character name's first byte", "AB",
       std::string(39, '-') + "A\r\n" + minutes_line("6") + "\r\n", 0},
      {"a name of 24 characters", "ABCDEFGHIJKLMNOPQRSTUVWX",
       connect_line("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + "\r\n" + minutes_line("11") + "\r\n", 1},
      {"leading blanks of the directory name", "  ALPHA", call, 1},
      {"a name holding an LF", "AL\nPHA", connect_line("AL\nPHA") + "\r\n" + minutes_line("5") + "\r\n", 1},
      {"a name holding LF CR", "AL\n\rPHA", connect_line("AL\n\rPHA") + "\r\n" + minutes_line("5") + "\r\n", 1},
      {"a blank name", "", std::string(70, ' ') + "\r\n" + minutes_line("5") + "\r\n", 0},
  };
  // Filler lines of every length up to 20 in front place each case at
  // every offset within the pieces.
  for (const Case& c : cases) {
    for (std::size_t filler = 0; filler <= 20; ++filler) {
      const std::string log = filler == 0 ? c.log : std::string(filler - 1, 'f') + "\r\n" + c.log;
      const RunOutcome exact = expect_same(log, {c.name}, pieces_of({kWholeBuffer, 1, 2, 3, 7, 16, 41}),
                                           std::string(c.what) + ", filler " + std::to_string(filler));
      if (c.error == kNoError) {
        ASSERT_EQ(exact.reported.size(), 1u) << c.what;
        EXPECT_EQ(exact.reported[0].calls, c.calls) << c.what;
      } else {
        ASSERT_TRUE(exact.failure.has_value()) << c.what;
        EXPECT_EQ(exact.failure->number, c.error) << c.what;
      }
    }
  }
}

TEST_F(TallyDifferential, CraftedLogsOfSeveralEntries) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string log;
    std::size_t reported;  // what the rules give, to show the case is built as meant
    ErrorNumber error = kNoError;
  };
  const std::string long_line = std::string(40000, 'x') + "\r\n";
  const std::vector<Case> cases{
      {"calls to several entries", {"ALPHA", "BETA", "GAMMA"},
       call_to("ALPHA", "12") + call_to("BETA", " 4") + "x\r\n" + call_to("ALPHA", "-3"), 3},
      {"a bad minutes field fails a middle entry", {"ALPHA", "BETA", "GAMMA"},
       call_to("ALPHA", "12") + call_to("BETA", "%5") + call_to("GAMMA", "3"), 1, ErrorNumber::kTypeMismatch},
      {"a bad minutes field fails the first entry", {"BETA", "ALPHA"}, call_to("ALPHA", "12") + call_to("BETA", "%5"), 0,
       ErrorNumber::kTypeMismatch},
      {"a bad minutes field fails the last entry", {"ALPHA", "GAMMA", "BETA"},
       call_to("BETA", "&%") + call_to("ALPHA", "12"), 2, ErrorNumber::kTypeMismatch},
      {"the earliest entry to fail decides, not the earliest failure", {"ALPHA", "BETA", "GAMMA"},
       call_to("GAMMA", "%1") + call_to("BETA", "%2") + call_to("ALPHA", "1"), 1, ErrorNumber::kTypeMismatch},
      {"a bad field that is no minutes field for the entry", {"ALPHA", "BETA"},
       connect_line("BETA") + "\r\n" + call_to("ALPHA", "%5") + "\r\n", 0, ErrorNumber::kTypeMismatch},
      {"a line too long ends the run at the first entry", {"ALPHA", "BETA"}, call_to("ALPHA", "12") + long_line, 0,
       ErrorNumber::kIllegalFunctionCall},
      {"the first entry's own bad field before the long line", {"ALPHA", "BETA"},
       call_to("ALPHA", "%5") + long_line, 0, ErrorNumber::kTypeMismatch},
      {"a later entry's bad field before the long line", {"ALPHA", "BETA"}, call_to("BETA", "%5") + long_line, 0,
       ErrorNumber::kIllegalFunctionCall},
      {"the long line before any bad field", {"ALPHA", "BETA"}, long_line + call_to("ALPHA", "%5"), 0,
       ErrorNumber::kIllegalFunctionCall},
      {"the minutes line of one entry is a connect line for another", {"ALPHA", "BETA"},
       connect_line("ALPHA") + "\r\n" + call_to("BETA", "7"), 2},
      {"a bad field on a line that another entry's call consumes", {"ALPHA", "BETA"},
       connect_line("ALPHA") + "\r\n" + connect_line("BETA") + "\r\n" + minutes_line("%5") + "\r\n", 1, ErrorNumber::kTypeMismatch},
      {"a connect line that is the last line counts for no entry", {"ALPHA", "BETA"},
       call_to("ALPHA", "5") + connect_line("BETA"), 2},
      {"equal names each get the whole count", {"ALPHA", "BETA", "ALPHA", "  ALPHA"},
       call_to("ALPHA", "5") + call_to("BETA", "1") + call_to("ALPHA", "6"), 4},
      {"equal names fail together", {"BETA", "ALPHA", "GAMMA", "ALPHA"},
       call_to("ALPHA", "%5") + call_to("BETA", "1"), 1, ErrorNumber::kTypeMismatch},
      {"an empty name counts nothing", {"", "ALPHA", "   "},
       std::string(70, ' ') + "\r\n" + minutes_line("5") + "\r\n" + call_to("ALPHA", "2") + connect_line("") + "\r\n" + minutes_line("3"),
       3},
      {"an empty name meets the long line too", {"", "ALPHA"}, call_to("ALPHA", "%5") + long_line, 0,
       ErrorNumber::kIllegalFunctionCall},
      {"names that share their first bytes", {"A", "AB", "ABC", "B"},
       call_to("A", "1") + call_to("AB", "2") + call_to("ABC", "3") + call_to("AB ", "4") + connect_line("A B") + "\r\n", 4},
  };
  for (const Case& c : cases) {
    const RunOutcome exact = expect_same(c.log, c.names, pieces_of({kWholeBuffer, 1, 7, 4093}), c.what);
    EXPECT_EQ(exact.reported.size(), c.reported) << c.what;
    EXPECT_EQ(exact.failure ? exact.failure->number : kNoError, c.error) << c.what;
  }
}

TEST_F(TallyDifferential, ReadFaults) {
  // A read fault is met by every entry's pass at the same place, after
  // whatever the entry's own pass met before it.
  std::string log;
  for (int i = 0; i < 40; ++i) log += call_to(i % 2 == 0 ? "ALPHA" : "BETA", std::to_string(i % 10)) + "filler line\r\n";
  const std::string with_bad_alpha = call_to("ALPHA", "%5") + log;
  const std::string with_bad_beta = call_to("BETA", "%5") + log;
  for (const std::string& text : {log, with_bad_alpha, with_bad_beta}) {
    for (const int failing : {1, 2, 5, 30}) {
      for (const std::size_t pieces : {std::size_t{97}, std::size_t{1000}}) {
        const RunOutcome exact = expect_same(text, {"ALPHA", "BETA", "GAMMA"}, {Reading{pieces, failing}},
                                             "read " + std::to_string(failing) + " of pieces " + std::to_string(pieces));
        if (static_cast<std::size_t>(failing) * pieces < text.size()) {
          EXPECT_TRUE(exact.failure.has_value());
          EXPECT_TRUE(exact.reported.empty());
        }
      }
    }
  }
}

TEST_F(TallyDifferential, MinutesPastWholeNumbersASingleHolds) {
  // The batch counts minutes as whole numbers while a single holds them
  // exactly: past 2^24 each odd addition rounds, below zero and after a
  // fraction the sums go on as the entry's own pass adds them.
  constexpr std::size_t kCalls = 169480;  // 99 minutes each: past 2^24
  std::string log;
  log.reserve(kCalls * 80);
  const std::string short_connect = std::string(39, '-') + "ALPHA\r\n";
  const std::string ninety_nine = std::string(27, '.') + "99\r\n";
  for (std::size_t call = 0; call < kCalls; ++call) {
    log += short_connect + ninety_nine;
    if (call % 1000 == 0) log += call_to("BETA", call % 3000 == 0 ? ".5" : "-9");
  }
  log += call_to("ALPHA", "-9") + call_to("ALPHA", "7") + call_to("BETA", "3");
  const RunOutcome exact = expect_same(log, {"ALPHA", "BETA"}, pieces_of({kWholeBuffer}), "minutes past 2^24");
  ASSERT_EQ(exact.reported.size(), 2u);
  EXPECT_GT(exact.reported[0].minutes, 16777216.0f);
  EXPECT_LT(exact.reported[1].minutes, 0.0f);
}

TEST_F(TallyDifferential, LongLines) {
  // A line too long to be read ends the run even where no call can be.
  const std::string call = call_to("ALPHA", "12");
  struct Case {
    std::size_t length;
    ErrorNumber error;
  };
  for (const Case c : {Case{16000, kNoError}, Case{32766, kNoError}, Case{32767, ErrorNumber::kIllegalFunctionCall},
                       Case{40000, ErrorNumber::kIllegalFunctionCall}}) {
    for (const std::string& log : {std::string(c.length, 'x') + "\r\n" + call,
                                   call + std::string(100, 'y') + "\r\n" + std::string(c.length, 'x') + "\r\n" + call}) {
      const RunOutcome exact =
          expect_same(log, {"ALPHA", "", "BETA"}, pieces_of({kWholeBuffer, 4000}), "a line of " + std::to_string(c.length));
      EXPECT_EQ(exact.failure ? exact.failure->number : kNoError, c.error) << c.length;
    }
  }
}

TEST_F(TallyDifferential, LinesAcrossTheBufferEnd) {
  // The 64 KiB the channel reads at a time end in the middle of the
  // name, right after the connect line's CR, and right after its LF.
  const std::string call = call_to("ALPHA", "12");
  const std::size_t buffer = 64 * 1024;
  for (const std::size_t before_end : {1, 2, 3, 30, 43, 44, 45, 46, 47, 50}) {
    std::string log;
    while (log.size() + 200 < buffer) log += "some line of the log\r\n";
    log += std::string(buffer - log.size() - before_end - 2, 'p') + "\r\n";
    log += call + call;
    const RunOutcome exact = expect_same(log, {"ALPHA", "BETA"}, pieces_of({kWholeBuffer}), "ending " + std::to_string(before_end));
    ASSERT_EQ(exact.reported.size(), 2u);
    EXPECT_EQ(exact.reported[0].calls, 2);
  }
}

TEST_F(TallyDifferential, LinesAtEveryPlaceOfTheScan) {
  // The line ends are found 64 bytes at a time, a few thousand bytes per
  // step: lines of 39, 40, 41 and 42 columns (no name field, a field of one
  // byte, of two, of three) and CR LF, lone CR and CR CR LF line ends, moved
  // by a filler line through every offset of those windows, so that CRs
  // stand last in a window, LFs first in the next one, and lines cross a
  // step's end; read in pieces that end a buffer on a CR or between CR and LF.
  const std::string dashes(39, '-');
  std::string body;
  for (int round = 0; round < 40; ++round) {
    for (const std::string& line : {dashes, dashes + "A", dashes + "AB", dashes + "A ", dashes + "ABC", dashes + "AB C"}) {
      body += line + (round % 7 == 3 ? "\r" : round % 11 == 5 ? "\r\r\n" : "\r\n") + minutes_line(std::to_string(round % 10)) +
              "\r\n";
    }
  }
  for (std::size_t filler = 0; filler < 130; ++filler) {
    const std::string log = std::string(filler, 'f') + "\r\n" + body;
    const RunOutcome exact = expect_same(log, {"A", "AB", "ABC", "AB C"}, pieces_of({kWholeBuffer, 63, 64, 65, 4095, 4097}),
                                         "filler " + std::to_string(filler));
    ASSERT_EQ(exact.reported.size(), 4u);
    for (const EntryTally& tally : exact.reported) EXPECT_GT(tally.calls, 30);
  }
}

TEST_F(TallyDifferential, LongNulRuns) {
  // Runs of NULs as a file with holes or a padded log holds them: dropped
  // from the lines they stand in, they move the columns after them; between
  // line ends they make lines of their own. Runs of a window, a scan step
  // and more than the channel's buffer, at every kind of place.
  struct Case {
    const char* what;
    std::string log;
    float calls;  // what the rules give, to show the case is built as meant
  };
  const std::string call = call_to("ALPHA", "12");
  for (const std::size_t length : {std::size_t{1}, std::size_t{64}, std::size_t{4097}, std::size_t{70000}}) {
    const std::string nuls(length, '\0');
    const std::vector<Case> cases{
        {"inside a plain line", "some" + nuls + " line\r\n" + call, 1},
        {"inside the name field", std::string(39, '-') + "AL" + nuls + "PHA\r\n" + minutes_line("5") + "\r\n" + call, 2},
        {"before the name, moving it into column 40",
         std::string(20, '-') + nuls + std::string(19, '-') + "ALPHA\r\n" + minutes_line("5") + "\r\n", 1},
        {"after the name field", connect_line("ALPHA") + nuls + "\r\n" + minutes_line("5") + "\r\n", 1},
        {"at the start of a connect line", call + nuls + connect_line("ALPHA") + "\r\n" + minutes_line("5") + "\r\n", 2},
        {"in the minutes columns", connect_line("ALPHA") + "\r\n" + std::string(27, '.') + "1" + nuls + "8 \r\n" + call, 2},
        {"a line of its own as the minutes line", connect_line("ALPHA") + "\r\n" + nuls + "\r\n" + call, 2},
        {"between LF and CR: the CR ends the line", "x\n" + nuls + "\r" + call, 1},
        {"between a connect line's CR and LF", connect_line("ALPHA") + "\r" + nuls + "\n" + minutes_line("5") + "\r\n", 1},
        {"before an end mark", call + nuls + "\x1A" + call, 1},
        {"before an end mark after a connect line", call + connect_line("ALPHA") + "\r\n" + nuls + "\x1A" + call, 2},
        {"at the log's end after a connect line", call + connect_line("ALPHA") + "\r\n" + nuls, 2},
        {"several, around calls", nuls + "\r\n" + call + nuls + "\r\n" + nuls + call + nuls, 2},
    };
    for (const Case& c : cases) {
      // A filler line in front moves the run against the windows.
      for (const std::size_t filler : {0, 30}) {
        const std::string log = filler == 0 ? c.log : std::string(filler, 'f') + "\r\n" + c.log;
        const RunOutcome exact = expect_same(log, {"ALPHA", "BETA", ""}, pieces_of({kWholeBuffer, 61, 4093}),
                                             std::string(c.what) + ", " + std::to_string(length) + " NULs, filler " +
                                                 std::to_string(filler));
        ASSERT_EQ(exact.reported.size(), 3u) << c.what;
        EXPECT_EQ(exact.reported[0].calls, c.calls) << c.what << ", " << length << " NULs";
      }
    }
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
  std::vector<std::string> names = LogMaker::names();
  names.push_back("ALPHA");  // twice
  std::mt19937 shuffle(7);
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    LogMaker maker(seed);
    const std::string log = maker.log(1 + seed % 97 * 3);
    std::shuffle(names.begin(), names.end(), shuffle);
    std::vector<Reading> readings = pieces_of({kWholeBuffer, 5, 61});
    if (seed % 5 == 0) readings.push_back(Reading{61, static_cast<int>(1 + seed % 7)});
    const RunOutcome exact = expect_same(log, names, readings, "seed " + std::to_string(seed));
    for (const EntryTally& tally : exact.reported) calls += tally.calls;
    failures += exact.failure && exact.failure->number == ErrorNumber::kTypeMismatch ? 1 : 0;
  }
  EXPECT_GT(calls, 300);
  EXPECT_GT(failures, 3);
}

TEST_F(TallyDifferential, GeneratedLogsLargerThanTheBuffer) {
  for (std::uint32_t seed = 1000; seed < 1008; ++seed) {
    LogMaker maker(seed);
    const std::string log = maker.log(4000 + seed % 7 * 500);
    expect_same(log, LogMaker::names(), pieces_of({kWholeBuffer, 4093}), "seed " + std::to_string(seed));
  }
}

using DirectoryBatches = ScratchDirectoryTest;

TEST_F(DirectoryBatches, StopAtTheCapAndAtTheDirectoryEnd) {
  struct Case {
    std::size_t lines;
    std::size_t cap;
    std::vector<std::size_t> sizes;  // of the batches, the last one not full
  };
  for (const Case& c : {Case{0, 2, {0}}, Case{5, 2, {2, 2, 1}}, Case{4, 2, {2, 2, 0}}, Case{3, 7, {3}}}) {
    std::string directory;
    for (std::size_t i = 0; i < c.lines; ++i) directory += "NAME " + std::to_string(i) + "   \r\n";
    put_file("TULMA.FON", directory);
    open_input("TULMA.FON", 1);
    DirectoryBatch batch;
    std::size_t next = 0;
    for (std::size_t b = 0; b < c.sizes.size(); ++b) {
      read_directory_batch(1, batch, c.cap);
      ASSERT_EQ(batch.names.size(), c.sizes[b]) << c.lines << " lines, batch " << b;
      EXPECT_EQ(batch.more, b + 1 < c.sizes.size());
      EXPECT_FALSE(batch.failure.has_value());
      for (const EntryName& name : batch.names) EXPECT_EQ(name.text(), "NAME " + std::to_string(next++));
    }
    close_channel(1);
  }
}

// The room a batch makes from the directory's size changes none of its
// names, whatever that size says: the true one, one too small for the
// lines, one far too large, none; and lines after the first ones that are
// shorter than any of them, or a cap below the names the size suggests.
TEST_F(DirectoryBatches, TheRoomMadeFromTheSizeKeepsEveryName) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t cap;
    bool shorter_later;
  };
  const Case cases[] = {
      {"fewer lines than it reads before making room", 900, kAllEntries, false},
      {"as many as it reads first", 1024, kAllEntries, false},
      {"many more", 5000, kAllEntries, false},
      {"shorter lines later", 5000, kAllEntries, true},
      {"a cap below them", 5000, 3000, false},
  };
  for (const Case& c : cases) {
    std::string directory;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.lines; ++i) {
      const std::string name = (c.shorter_later && i >= 2000 ? "N" : "A longer name ") + std::to_string(i);
      directory += name + "\r\n";
      if (i < c.cap) expected.push_back(name);
    }
    put_file("TULMA.FON", directory);
    const auto size = static_cast<std::int64_t>(directory.size());
    for (const std::int64_t given : {std::int64_t{0}, size, size / 10, std::int64_t{1}, size * 1000}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", size given " << given);
      open_input("TULMA.FON", 1);
      DirectoryBatch batch;
      read_directory_batch(1, batch, c.cap, {}, given);
      EXPECT_EQ(texts_of(batch.names), expected);
      EXPECT_EQ(batch.more, c.cap < c.lines);
      EXPECT_FALSE(batch.failure.has_value());
      close_channel(1);
    }
  }
}

TEST_F(DirectoryBatches, HoldAFailureAfterTheLinesBeforeIt) {
  FaultFileSystem files;
  use_file_system(&files);
  put_file("TULMA.FON", "ALPHA\r\nBETA\r\n" + std::string(40000, 'x') + "\r\nGAMMA\r\n");
  open_input("TULMA.FON", 1);
  DirectoryBatch batch;
  read_directory_batch(1, batch, 7);
  EXPECT_EQ(texts_of(batch.names), (std::vector<std::string>{"ALPHA", "BETA"}));
  ASSERT_TRUE(batch.failure.has_value());
  EXPECT_EQ(batch.failure->number, ErrorNumber::kIllegalFunctionCall);
  EXPECT_FALSE(batch.more);
  close_channel(1);

  // A read fault at the refill after the first line, in pieces of 8 bytes.
  files.limit_reads(8);
  files.fail(FaultFileSystem::Call::read, 2, EIO);
  open_input("TULMA.FON", 1);
  read_directory_batch(1, batch, 7);
  EXPECT_EQ(texts_of(batch.names), (std::vector<std::string>{"ALPHA"}));
  ASSERT_TRUE(batch.failure.has_value());
  EXPECT_EQ(batch.failure->number, ErrorNumber::kDeviceIoError);
  close_channel(1);
}

}  // namespace

}  // namespace tullog
