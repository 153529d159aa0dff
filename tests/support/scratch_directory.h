// A fresh, empty directory of the tests' own under the system's temporary
// directory.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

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
