// Shared pieces of the tests of files on channels: a scratch directory that
// is the current directory while a test runs, whole-file reads and writes, and
// catching a raised error or its number.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/error_numbers.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

// The number a call raises, or kNoError when it returns.
template <typename Work>
ErrorNumber error_of(Work&& work) {
  try {
    work();
  } catch (const FatalError& error) {
    return error.number;
  }
  return kNoError;
}

// The failure a call raises, context and all; none when it returns. A
// signal's stop goes through.
template <typename Work>
std::optional<FatalError> raised_failure(Work&& work) {
  try {
    work();
  } catch (const FatalError& error) {
    return error;
  }
  return std::nullopt;
}

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Closes whatever a test left open, whatever the closes raise.
inline void close_every_channel() {
  for (int pass = 0; pass < 256; ++pass) {
    if (error_of([] { close_all_channels(); }) == kNoError) return;
  }
}

// Runs each test in a fresh directory of its own, made the current one and
// held as the run's directory, as a run holds its own.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    current_.emplace(scratch_.path());
    ASSERT_EQ(hold_run_directory(), 0);
  }

  void TearDown() override {
    close_every_channel();
    release_run_directory();
    use_file_system(nullptr);
  }

  const std::filesystem::path& directory() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_{"tullog"};
  std::optional<CurrentDirectory> current_;
};

}  // namespace tullog
