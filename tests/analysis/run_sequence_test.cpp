// A run whose directory is renamed, replaced by another of the same name, or
// removed just before one of its opens: every byte stays in the directory the
// run started in, wherever that has gone, and a removed one fails as a
// missing file does, in words that say what became of it.
#include "analysis/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/call_log_text.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"
#include "text_services/program/failure_line.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;
using Call = FaultFileSystem::Call;

// The log is spelt in another letter case, so that where the host tells
// letter case apart every open of it goes through the directory's listing.
constexpr const char* kLogOnDisk = "Tulma.Log";

const std::string kDirectoryText = lines({"Night Board", "Modem Mania"});
const std::string kLogText =
    lines({connect_line("Night Board"), minutes_line("04"), connect_line("Modem Mania"), minutes_line("12")});
constexpr std::string_view kOldHistory = "old\r\n";

enum class Move { none, renamed, replaced, removed };

// An open of the run, as the file system sees it: the `nth` call of `call`.
struct RunOpen {
  const char* what;
  Call call;
  int nth;
};

// Where names have letter case, each open of the log tries its name as
// given before the one on disk.
std::vector<RunOpen> run_opens() {
  const int log_tries = test_platform::kNamesHaveLetterCase ? 2 : 1;
  return {
      {"the directory file", Call::open_for_reading, 1},
      {"the log, for its start date", Call::open_for_reading, 2},
      {"the history", Call::open_for_update, 1},
      {"the log, for the tally", Call::open_for_reading, 2 + log_tries},
  };
}

// What a run left: its document or its failure, and every file under the
// parent of its directory, by path from there.
struct Outcome {
  std::string document;
  std::optional<FatalError> failure;
  std::vector<std::pair<std::string, std::string>> files;
};

class MovedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    open_console(nullptr, kNoStream);
  }

  void TearDown() override {
    close_every_channel();
    release_run_directory();
    use_file_system(nullptr);
    close_console();
  }

  static void fill(const fs::path& directory, const std::string& prefix) {
    fs::create_directory(directory);
    put_file(directory / "TULMA.FON", prefix + kDirectoryText);
    put_file(directory / kLogOnDisk, prefix + kLogText);
    put_file(directory / "tulma.his", prefix + std::string(kOldHistory));
  }

  static std::vector<std::pair<std::string, std::string>> files_under(const fs::path& parent) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(parent)) {
      const std::string name = entry.path().lexically_relative(parent).generic_string();
      found.emplace_back(name, entry.is_regular_file() ? read_file(entry.path()) : std::string("<directory>"));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Runs in `parent`/run, making `move` just before `at`.
  Outcome run_moving(const fs::path& parent, Move move, const RunOpen& at) {
    const fs::path started = parent / "run";
    const fs::path moved = parent / "moved";
    fill(started, "");
    FaultFileSystem files;
    files.before(at.call, at.nth, [&] {
      std::error_code error;
      if (move == Move::renamed || move == Move::replaced) fs::rename(started, moved, error);
      if (move == Move::replaced) fill(started, "other ");
      if (move == Move::removed) fs::remove_all(started, error);
      EXPECT_FALSE(error) << error.message();
    });
    Outcome outcome;
    {
      CurrentDirectory inside(started);
      EXPECT_EQ(hold_run_directory(), 0);
      use_file_system(&files);
      RunOptions options;
      options.format = "csv";
      try {
        outcome.document = run(options);
      } catch (const FatalError& failure) {
        outcome.failure = failure;
      }
      close_every_channel();
      release_run_directory();
      use_file_system(nullptr);
    }
    outcome.files = files_under(parent);
    return outcome;
  }

  ScratchDirectory scratch_{"tullog-moved"};
};

TEST_F(MovedDirectoryTest, EveryByteStaysInTheDirectoryTheRunStartedIn) {
  if (test_platform::kHeldDirectoriesStay) GTEST_SKIP() << "a held directory cannot be moved on this host";
  fs::create_directory(scratch_.path() / "still");
  const Outcome still = run_moving(scratch_.path() / "still", Move::none, run_opens().front());
  ASSERT_FALSE(still.failure);
  ASSERT_EQ(still.files.size(), 4u);
  const std::string history = still.files[3].second;
  ASSERT_EQ(still.files[3].first, "run/tulma.his");
  ASSERT_GT(history.size(), kOldHistory.size());

  int case_number = 0;
  for (const Move move : {Move::renamed, Move::replaced, Move::removed}) {
    for (const RunOpen& at : run_opens()) {
      const fs::path parent = scratch_.path() / std::to_string(++case_number);
      fs::create_directory(parent);
      const std::string started = fs::canonical(parent).string() + "/run";
      SCOPED_TRACE(std::string(move == Move::renamed    ? "renamed"
                               : move == Move::replaced ? "replaced"
                                                        : "removed") +
                   " before opening " + at.what);
      const Outcome outcome = run_moving(parent, move, at);
      const std::vector<std::pair<std::string, std::string>> kept = {
          {"moved", "<directory>"},
          {"moved/TULMA.FON", kDirectoryText},
          {std::string("moved/") + kLogOnDisk, kLogText},
          {"moved/tulma.his", history},
      };
      std::vector<std::pair<std::string, std::string>> expected;
      if (move == Move::removed) {
        // Nothing made again where it stood, nor anywhere else.
        const std::string file = at.call == Call::open_for_update ? "tulma.his"
                                 : at.nth == 1                    ? "TULMA.FON"
                                                                  : "tulma.log";
        EXPECT_TRUE(outcome.failure);
        if (outcome.failure) {
          EXPECT_EQ(outcome.failure->number, ErrorNumber::kFileNotFound);
          EXPECT_EQ(failure_line(*outcome.failure, ""),
                    "tullog: " + file + ": file not found: the directory " + started + " has been removed\n");
        }
      } else {
        EXPECT_FALSE(outcome.failure) << failure_line(*outcome.failure, "");
        EXPECT_EQ(outcome.document, still.document);
        expected = kept;
        if (move == Move::replaced) {
          // The other directory is left exactly as it was made.
          expected.insert(expected.end(), {{"run", "<directory>"},
                                           {"run/TULMA.FON", "other " + kDirectoryText},
                                           {std::string("run/") + kLogOnDisk, "other " + kLogText},
                                           {"run/tulma.his", "other " + std::string(kOldHistory)}});
        }
      }
      EXPECT_EQ(outcome.files, expected);
    }
  }
}

}  // namespace

}  // namespace tullog
