// The end of a run: for a document for scripts, the document alone on
// standard output, whole, and only after a normal end; for every run, each
// failure reported once however many calls fail after it.
#include "text_services/program/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_file_system.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "text_services/program/failure_line.h"
#include "text_services/channels/sequential_file.h"
#include "text_services/console/text_console.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDocument = "name,minutes,calls\nAlpha,4,1\n";

std::string document_body() { return std::string(kDocument); }

std::string failing_body() { raise_error(ErrorNumber::kFileNotFound, CallSite{0x0101}); }

// A history that may not be written in its directory.
std::string unwritable_body() {
  ErrorContext context;
  context.file = "tulma.his";
  context.directory = "/srv/calls";
  context.host_error = EACCES;
  raise_error(ErrorNumber::kPathFileAccessError, std::move(context), CallSite{0x0104});
}

std::string no_consequence(std::string_view) { return {}; }

std::string advice_for_history(std::string_view file) { return file == "tulma.his" ? "do this instead" : ""; }

// Standard output and standard error to files for as long as it lives.
class StreamsToFiles {
 public:
  StreamsToFiles(const fs::path& output, const fs::path& error) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(saved_output_ >= 0 && saved_error_ >= 0 && out >= 0 && err >= 0);
    EXPECT_EQ(dup2(out, 1), 1);
    EXPECT_EQ(dup2(err, 2), 2);
    close(out);
    close(err);
  }
  ~StreamsToFiles() {
    dup2(saved_output_, 1);
    dup2(saved_error_, 2);
    close(saved_output_);
    close(saved_error_);
  }
  StreamsToFiles(const StreamsToFiles&) = delete;
  StreamsToFiles& operator=(const StreamsToFiles&) = delete;

 private:
  int saved_output_ = dup(1);
  int saved_error_ = dup(2);
};

struct EndCase {
  std::string name;
  std::string (*body)();
  bool output_full;  // standard output takes nothing
  int status;
  std::string output;
  std::string error;
};

// Standard output and standard error are files (or the full device) while
// the run ends; the test's own are put back after it.
TEST(ScriptDocumentEnd, TheDocumentAloneAfterANormalEndAndNothingAfterAFailure) {
  ScratchDirectory scratch{"tullog-program-run"};
  ASSERT_FALSE(scratch.path().empty());
  const fs::path output = scratch.path() / "output";
  const fs::path error = scratch.path() / "error";
  const bool have_full = fs::exists("/dev/full");
  for (const EndCase& c : {
           EndCase{"a normal end", document_body, false, kExitNormal, std::string(kDocument), ""},
           EndCase{"a failure", failing_body, false, kExitFailure, "",
                   "File not found in module TULLOG10 at address 1C4E:0101\ntullog: file not found\n"},
           EndCase{"standard output takes nothing", document_body, true, kExitFailure, "",
                   "tullog: cannot write to standard output: disk full\n"},
           EndCase{"a file that may not be written, with what to do", unwritable_body, false, kExitFailure, "",
                   "Path/File access error in module TULLOG10 at address 1C4E:0104\n"
                   "tullog: tulma.his: permission denied in /srv/calls (do this instead)\n"},
       }) {
    SCOPED_TRACE(c.name);
    if (c.output_full && !have_full) continue;
    int status = -1;
    {
      const StreamsToFiles streams{c.output_full ? fs::path("/dev/full") : output, error};
      open_console(nullptr, kNoStream);
      RunState state;
      state.console_open = true;
      state.script_output = true;
      state.error_stream_apart = true;
      status = run_started(state, RunBody{c.body, no_consequence, advice_for_history});
    }
    EXPECT_EQ(status, c.status);
    if (!c.output_full) {
      EXPECT_EQ(read_file(output), c.output);
    }
    EXPECT_EQ(read_file(error), c.error);
  }
}

using Call = FaultFileSystem::Call;

constexpr CallSite kSite{0x0101};
constexpr std::string_view kReportEnd = " in module TULLOG10 at address ";
const std::string kHistory = "h.his";
const std::string kInput = "f.txt";

// The run's body of the case and the file system it runs on; set by the test.
std::function<void()> case_body;
FaultFileSystem* case_files = nullptr;

std::string body_of_case() {
  case_body();
  return {};
}

// The messages of the numbered lines on standard output, in order.
std::vector<std::string> reported_messages(const std::string& output) {
  std::vector<std::string> messages;
  for (std::size_t at = output.find(kReportEnd); at != std::string::npos; at = output.find(kReportEnd, at + 1)) {
    const std::size_t start = output.rfind("\r\n", at);
    messages.push_back(output.substr(start == std::string::npos ? 0 : start + 2, at - (start + 2)));
  }
  return messages;
}

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

struct DoubleFailure {
  std::string name;
  std::function<void(FaultFileSystem&)> faults;
  std::function<void()> body;
  std::vector<std::string> messages;  // the numbered lines, in order
};

// The history opened and given lines long enough for a transfer of their own.
void append_long_lines() {
  open_append(kHistory, 3, kSite);
  write_line(3, std::string(600, 'a'), kSite);
  write_line(3, std::string(600, 'b'), kSite);
}

// The history's first transfer fails with part of it in the file, which
// has to be cut.
void fail_transfer_in_part(FaultFileSystem& files) { files.fail(Call::write, 1, EIO, 100); }

// Whatever fails after the first failure of a file (its cut, its seek, its
// close, as the end sequence closes it) is that failure again, and goes
// unreported; a failure of another file as the channels close is a new one
// and has its own report, as has a failure of the closing at a normal end.
TEST(FailureReports, EachFailureOnceWhateverFailsAfterIt) {
  ScratchDirectory scratch{"tullog-reports"};
  ASSERT_FALSE(scratch.path().empty());
  const CurrentDirectory current{scratch.path()};
  const fs::path output = scratch.path() / "output";
  const fs::path error = scratch.path() / "error";
  for (const DoubleFailure& c : {
           DoubleFailure{"a seek refused as the history opens and as it closes",
                         [](FaultFileSystem& files) {
                           for (int nth = 1; nth <= 4; ++nth) files.fail(Call::seek, nth, EINVAL);
                         },
                         [] { open_append(kHistory, 3, kSite); }, {"Bad record number"}},
           DoubleFailure{"a failed transfer and a cut that fails after it",
                         [](FaultFileSystem& files) {
                           fail_transfer_in_part(files);
                           files.fail(Call::truncate, 1, EIO);
                         },
                         append_long_lines, {"Device I/O error"}},
           DoubleFailure{"a failed transfer, then its cut and its close failing",
                         [](FaultFileSystem& files) {
                           fail_transfer_in_part(files);
                           files.fail(Call::truncate, 1, EIO);
                           files.fail(Call::close, 1, EIO);
                         },
                         append_long_lines, {"Device I/O error"}},
           DoubleFailure{"a failed read and a close that fails after it",
                         [](FaultFileSystem& files) {
                           files.fail(Call::read, 1, EIO);
                           files.fail(Call::close, 1, EIO);
                         },
                         [] {
                           open_input(kInput, 2, kSite);
                           read_line(2, kSite);
                         },
                         {"Device I/O error"}},
           DoubleFailure{"a failed read, then the history's waiting line refused",
                         [](FaultFileSystem& files) { files.fail(Call::write, 1, ENOSPC); },
                         [] {
                           open_append(kHistory, 3, kSite);
                           write_line(3, "waiting", kSite);
                           open_input(kInput, 2, kSite);
                           case_files->fail(Call::read, 1, EIO);
                           read_line(2, kSite);
                         },
                         {"Device I/O error", "Disk full"}},
           DoubleFailure{"a close that fails at a normal end",
                         [](FaultFileSystem& files) { files.fail(Call::close, 1, EIO); },
                         [] { open_append(kHistory, 3, kSite); }, {"Device I/O error"}},
       }) {
    SCOPED_TRACE(c.name);
    write_file(kHistory, "old\r\n");
    write_file(kInput, "one\r\ntwo\r\n");
    FaultFileSystem files;
    use_file_system(&files);
    case_files = &files;
    c.faults(files);
    case_body = c.body;
    int status = -1;
    {
      const StreamsToFiles streams{output, error};
      open_console(nullptr, kNoStream);
      RunState state;
      state.console_open = true;
      state.error_stream_apart = true;
      status = run_started(state, RunBody{body_of_case, no_consequence});
    }
    files.clear_faults();
    use_file_system(nullptr);
    EXPECT_EQ(status, kExitFailure);
    const std::string reported = read_file(output);
    EXPECT_EQ(reported_messages(reported), c.messages) << reported;
    const std::string words = read_file(error);
    EXPECT_EQ(line_count(words), c.messages.size()) << words;
  }
}


// A run that reads kInput to its end.
std::string read_input_to_end() {
  open_input(kInput, 2, kSite);
  while (!at_end(2, kSite)) read_line(2, kSite);
  close_channel(2, kSite);
  return {};
}

// Two runs, one after the other, each reading kInput as its bytes are then.
struct TwoRuns {
  std::string name;
  std::string first;   // the input's bytes in the first run
  std::string second;  // and in the second
  bool first_warned;   // the first run warns of lines that end with LF only
  bool second_warned;
};

// What one run learns of its files ends with it: a second run in the same
// process warns of its own input's lines, whatever the first one read.
TEST(RunsInOneProcess, EachRunWarnsOfItsOwnLinesEndedWithLfOnly) {
  ScratchDirectory scratch{"tullog-two-runs"};
  ASSERT_FALSE(scratch.path().empty());
  const CurrentDirectory current{scratch.path()};
  const fs::path output = scratch.path() / "output";
  const fs::path error = scratch.path() / "error";
  const std::string warning = lf_only_line(kInput, no_consequence(kInput));
  for (const TwoRuns& c : {
           TwoRuns{"CR LF, then LF only", "a\r\nb\r\n", "a\nb\n", false, true},
           TwoRuns{"LF only in both", "a\nb\n", "a\nb\n", true, true},
           TwoRuns{"LF only, then CR LF", "a\nb\n", "a\r\nb\r\n", true, false},
       }) {
    SCOPED_TRACE(c.name);
    for (const auto& [bytes, warned] : {std::pair{c.first, c.first_warned}, std::pair{c.second, c.second_warned}}) {
      write_file(kInput, bytes);
      int status = -1;
      {
        const StreamsToFiles streams{output, error};
        open_console(nullptr, kNoStream);
        RunState state;
        state.console_open = true;
        state.error_stream_apart = true;
        status = run_started(state, RunBody{read_input_to_end, no_consequence});
      }
      EXPECT_EQ(status, kExitNormal);
      EXPECT_EQ(read_file(output), "");
      EXPECT_EQ(read_file(error), warned ? warning : "") << bytes;
    }
  }
}

}  // namespace

}  // namespace tullog
