// The end of a run that writes a document for scripts: the document alone on
// standard output, whole, and only after a normal end.
#include "text_services/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "text_services/text_console.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

// Calls run_started in this process once for each row of a table, with descriptors 1 and 2
// redirected, then compares the returned status and the captured bytes with the row. The small
// functions act as the run's body, which returns the document or raises an error, and as the
// callbacks passed along with it. The streams have to be put back before anything is checked,
// since a failed expectation is itself reported on standard output.
constexpr std::string_view kDocument = "name,minutes,calls\nAlpha,4,1\n";

std::string document_body(const RunOptions&) { return std::string(kDocument); }

// The call site's 0x0101 comes back in the expected text as the address 1C4E:0101.
std::string failing_body(const RunOptions&) { raise_error(ErrorNumber::kFileNotFound, CallSite{0x0101}); }

// A history that may not be written in its directory.
std::string unwritable_body(const RunOptions&) {
  // Each field shows up in the expected second line: the file, then "permission denied" for
  // EACCES, then "in /srv/calls".
  ErrorContext context;
  context.file = "tulma.his";
  context.directory = "/srv/calls";
  context.host_error = EACCES;
  raise_error(ErrorNumber::kPathFileAccessError, std::move(context), CallSite{0x0104});
}

std::string no_consequence(std::string_view) { return {}; }

// Only this one name gets advice, which the message carries in parentheses; an empty answer adds
// none.
std::string advice_for_history(std::string_view file) { return file == "tulma.his" ? "do this instead" : ""; }

struct EndCase {
  std::string name;
  std::string (*body)(const RunOptions&);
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
  // Writes to this device fail with ENOSPC, hence "disk full" in the expected text; where it is
  // absent, that row is skipped.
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
    const int saved_output = dup(1);
    const int saved_error = dup(2);
    const int out =
        c.output_full ? open("/dev/full", O_WRONLY) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Truncating keeps one row's messages out of the next row's comparison.
    const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(saved_output >= 0 && saved_error >= 0 && out >= 0 && err >= 0);
    ASSERT_EQ(dup2(out, 1), 1);
    ASSERT_EQ(dup2(err, 2), 2);
    // Descriptors 1 and 2 keep the files open, so the first descriptors are no longer needed.
    close(out);
    close(err);
    open_console(nullptr, kNoStream);
    RunState state;
    state.console_open = true;
    state.script_output = true;
    state.error_stream_apart = true;
    RunOptions options;
    options.format = "csv";
    const int status = run_started(state, options, RunBody{c.body, no_consequence, advice_for_history});
    dup2(saved_output, 1);
    dup2(saved_error, 2);
    close(saved_output);
    close(saved_error);
    EXPECT_EQ(status, c.status);
    // With the full device in use, the output file was not opened for this row and could only hold
    // an earlier row's bytes.
    if (!c.output_full) {
      EXPECT_EQ(read_file(output), c.output);
    }
    EXPECT_EQ(read_file(error), c.error);
  }
}

}  // namespace

}  // namespace tullog
