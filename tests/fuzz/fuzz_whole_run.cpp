// A whole run over arbitrary directory, log and history bytes: it ends
// normally or with one of the documented reports, and every channel closes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>

#include "analysis/run_sequence.h"
#include "text_services/fatal_error.h"
#include "text_services/text_console.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void write_file(const char* name, std::string_view bytes) {
  FILE* out = std::fopen(name, "wb");
  require(out != nullptr);
  require(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  std::fclose(out);
}

// The input is the three files' bytes, split at the first two 0xFF bytes.
std::string_view take_part(std::string_view& rest) {
  const std::size_t end = rest.find('\xff');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

void check_report(const FatalError& error) {
  static const std::regex form("[A-Za-z/ -]+ in module TULLOG10 at address [0-9A-F]{4}:[0-9A-F]{4}");
  require(std::regex_match(error_report_text(error), form));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz-whole-run-XXXXXX";
  require(mkdtemp(dir) != nullptr);
  require(chdir(dir) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  write_file("TULMA.FON", take_part(rest));
  write_file("tulma.log", take_part(rest));
  write_file("tulma.his", take_part(rest));

  const int sink = open("/dev/null", O_WRONLY);
  require(sink >= 0);
  open_console(nullptr, sink);
  try {
    run();
  } catch (const FatalError& error) {
    check_report(error);
  }
  for (;;) {
    try {
      close_all_channels();
      break;
    } catch (const FatalError& error) {
      check_report(error);
    }
  }
  close_console();
  close(sink);
  return 0;
}
