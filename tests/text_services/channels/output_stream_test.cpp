// The writes to an output stream: what reaches it up to its first failure,
// and nothing after it, whatever the stream would take by then.
#include "text_services/channels/output_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/test_platform.h"

namespace tullog {

namespace {

namespace fs = std::filesystem;

struct LossCase {
  const char* name;
  int (*open_lost)();  // a descriptor whose writes fail
  int host_error;
  bool reader_gone;
};

int full_device() { return ::open(test_platform::full_device().c_str(), O_WRONLY); }

int pipe_without_reader() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  ::close(ends[0]);
  return ends[1];
}

int open_for_reading_only() { return ::open("/dev/null", O_RDONLY); }

TEST(OutputStream, TheFirstFailureIsKeptAndNothingIsWrittenAfterIt) {
  ScratchDirectory scratch{"tullog-output"};
  ASSERT_FALSE(scratch.path().empty());
  const fs::path file = scratch.path() / "out";
  // As in a run: a reader gone is a failed write, not the end of the process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const LossCase& c : {
           LossCase{"no room", full_device, ENOSPC, false},
           LossCase{"no reader", pipe_without_reader, EPIPE, true},
           LossCase{"not open for writing", open_for_reading_only, EBADF, false},
       }) {
    SCOPED_TRACE(c.name);
    if (c.open_lost == full_device && test_platform::full_device().empty()) continue;
    forget_output_failures();
    const int stream = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int lost = c.open_lost();
    ASSERT_TRUE(stream >= 0 && lost >= 0);
    write_output(stream, "before ");
    EXPECT_EQ(output_failure(stream), 0);
    // The stream loses a write, then would take them again.
    const int saved = dup(stream);
    ASSERT_EQ(dup2(lost, stream), stream);
    write_output(stream, "lost ");
    EXPECT_EQ(output_failure(stream), c.host_error);
    EXPECT_EQ(reader_gone(output_failure(stream)), c.reader_gone);
    ASSERT_EQ(dup2(saved, stream), stream);
    write_output(stream, "after ");
    EXPECT_EQ(output_failure(stream), c.host_error) << "the first failure stays";
    EXPECT_EQ(read_file(file), "before ");
    // Another stream is not held to it, and a new start forgets it.
    EXPECT_EQ(output_failure(saved), 0);
    forget_output_failures();
    write_output(stream, "anew");
    EXPECT_EQ(read_file(file), "before anew");
    ::close(saved);
    ::close(lost);
    ::close(stream);
  }
  forget_output_failures();
  std::signal(SIGPIPE, previous);
}

}  // namespace

}  // namespace tullog
