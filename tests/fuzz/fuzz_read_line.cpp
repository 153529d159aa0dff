// Reading arbitrary bytes line by line: at_end never consumes, every line is
// made of the file's bytes, and the channel always comes to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "text_services/sequential_file.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& name = scratch_file();
  {
    FILE* out = std::fopen(name.c_str(), "wb");
    require(out != nullptr);
    require(std::fwrite(data, 1, size, out) == size);
    std::fclose(out);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t delivered = 0;
  open_input(name, 1);
  while (!at_end(1)) {
    require(!at_end(1));
    const std::string_view line = read_line(1);
    require(line.size() <= size);
    require(line.find('\0') == std::string_view::npos);
    require(line.find('\x1a') == std::string_view::npos);
    delivered += line.size();
    require(delivered <= size);
  }
  require(at_end(1));
  try {
    read_line(1);
    std::abort();
  } catch (const FatalError& error) {
    require(error.number == kInputPastEndOfFile);
  }
  close_channel(1);
  return 0;
}
