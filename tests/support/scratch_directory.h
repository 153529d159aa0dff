// A fresh, empty directory of the tests' own under the system's temporary
// directory.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace tullog {

// Creates the directory, named `stem` and a random suffix; empty on failure.
inline std::filesystem::path make_scratch_directory(std::string_view stem) {
  constexpr int kTries = 100;
  std::random_device seed;
  std::mt19937_64 pick(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::filesystem::path candidate = base / (std::string(stem) + "-" + std::to_string(pick() % 1'000'000'000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  return {};
}

// A scratch directory for as long as the object lives: made fresh and empty
// (path() is empty when that failed), removed with all it holds at the end,
// after its owner's rights are given back should a test have taken them.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view stem) : path_(make_scratch_directory(stem)) {}
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `directory` the current one for as long as the object lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& directory) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace tullog
