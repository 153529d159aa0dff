// A whole run over arbitrary directory, log and history bytes, through the
// program's own end sequence: it ends with status 0 and no report, or status
// 1 and reports of the documented form, and every channel closes.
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
#include "text_services/program/program_run.h"
#include "text_services/console/text_console.h"

using namespace tullog;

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

// The report text the run wrote to standard output: one line after a line
// end for each failure.
void check_reports(const std::string& output, int status) {
  static const std::regex form("(\r\n[A-Za-z/ -]+ in module TULLOG10 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n)*");
  require(std::regex_match(output, form));
  require((status == kExitNormal) == output.empty());
  require(status == kExitNormal || status == kExitFailure);
}

std::string read_file(const char* name) {
  std::string bytes;
  FILE* in = std::fopen(name, "rb");
  require(in != nullptr);
  char piece[4096];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, in)) > 0;) bytes.append(piece, got);
  std::fclose(in);
  return bytes;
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

  // The screen goes nowhere; the reports go to standard output, which is a
  // file for the run, as when it is redirected.
  const int sink = open("/dev/null", O_WRONLY);
  require(sink >= 0);
  const int saved_output = dup(1);
  const int output = open("output", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  require(saved_output >= 0 && output >= 0 && dup2(output, 1) == 1);
  close(output);
  open_console(nullptr, sink);
  RunState state;
  state.console_open = true;
  const RunOptions options;
  const int status = run_started(state, run_body(options));
  require(dup2(saved_output, 1) == 1);
  close(saved_output);
  close(sink);
  check_reports(read_file("output"), status);
  return 0;
}
