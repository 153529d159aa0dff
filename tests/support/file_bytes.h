// Whole files as bytes, for tests that look at what the program wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tullog {

// The bytes of the file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Makes the file hold exactly `bytes`.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Bytes written, then `hole` NULs that are not: the file system keeps them
// as a hole where it can.
struct FilePiece {
  std::string bytes;
  std::uintmax_t hole = 0;
};

// Makes the file read as the pieces one after the other, each hole a run of
// NULs.
inline void write_with_holes(const std::filesystem::path& path, const std::vector<FilePiece>& pieces) {
  write_file(path, "");
  std::uintmax_t size = 0;
  for (const FilePiece& piece : pieces) {
    // Lengthening a file leaves a hole.
    std::filesystem::resize_file(path, size);
    std::ofstream(path, std::ios::binary | std::ios::app) << piece.bytes;
    size += piece.bytes.size() + piece.hole;
  }
  std::filesystem::resize_file(path, size);
}

}  // namespace tullog
