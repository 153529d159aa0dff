// Shared pieces of the sequential-file tests: a scratch directory that is
// the current directory while a test runs, whole-file reads and writes, and
// catching a raised error's number.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/scratch_directory.h"
#include "text_services/fatal_error.h"
#include "text_services/sequential_file.h"

// The number a call raises, or 0 when it returns.
template <typename Work>
int error_of(Work&& work) {
  try {
    work();
  } catch (const FatalError& error) {
    return error.number;
  }
  return 0;
}

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Closes whatever a test left open, whatever the closes raise.
inline void close_every_channel() {
  for (int pass = 0; pass < 256; ++pass) {
    if (error_of([] { close_all_channels(); }) == 0) return;
  }
}

// Runs each test in a fresh directory of its own, made the current one.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = make_scratch_directory("tullog");
    ASSERT_FALSE(directory_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }

  void TearDown() override {
    close_every_channel();
    use_file_system(nullptr);
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};
