// Reading arbitrary bytes line by line: at_end never consumes, every line is
// made of the file's bytes, the channel always comes to its end, and the
// lines are those of the line rules applied one byte at a time, wherever
// the file's pieces end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "support/piece_file_system.h"
#include "text_services/channels/sequential_file.h"

using namespace tullog;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const std::string& scratch_file() {
  static const std::string name = [] {
    char path[] = "/tmp/fuzz-read-line-XXXXXX";
    const int fd = mkstemp(path);
    require(fd >= 0);
    close(fd);
    return std::string(path);
  }();
  return name;
}

PieceFileSystem& files() {
  static PieceFileSystem pieces;
  return pieces;
}

// The lines of `bytes`: only a CR ends a line, and the LF right after it
// goes with it; a CR right after an LF is text; NULs are dropped; nothing
// from an end mark on is read.
std::vector<std::string> rule_lines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    bool after_line_feed = false;
    while (i < bytes.size()) {
      const char c = bytes[i++];
      if (c == '\r' && !after_line_feed) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      after_line_feed = c == '\n';
      if (c != '\0') line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

void check_lines(std::string_view bytes, const std::vector<std::size_t>& pieces) {
  files().use_pieces(pieces);
  std::vector<std::string> lines;
  std::size_t delivered = 0;
  open_input(scratch_file(), 1);
  while (!at_end(1)) {
    require(!at_end(1));
    const std::string_view line = read_line(1);
    require(line.size() <= bytes.size());
    require(line.find('\0') == std::string_view::npos);
    require(line.find('\x1a') == std::string_view::npos);
    delivered += line.size();
    require(delivered <= bytes.size());
    lines.emplace_back(line);
  }
  require(at_end(1));
  try {
    read_line(1);
    std::abort();
  } catch (const FatalError& error) {
    require(error.number == ErrorNumber::kInputPastEndOfFile);
  }
  close_channel(1);
  require(lines == rule_lines(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  use_file_system(&files());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& name = scratch_file();
  {
    FILE* out = std::fopen(name.c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(data, 1, size, out) == size);
    std::fclose(out);
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Whole reads, and pieces chosen by the input's first byte.
  check_lines(bytes, {});
  if (size > 0) check_lines(bytes, pieces_for(data[0]));
  return 0;
}
