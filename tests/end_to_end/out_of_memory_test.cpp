// A whole run with memory running out at each of its allocations in turn,
// on the program's thread or on the one that reads ahead: the failure is
// reported as any other (one numbered line, one line in plain words, exit
// status 1), the history keeps only whole lines, and nothing aborts; or the
// run gets by without that memory and ends as a run that had it.
//
// The test program has an allocator of its own that fails a chosen
// allocation; each run is a child process, so the allocations the test
// itself makes count for nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "analysis/run_sequence.h"
#include "support/child_wait.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "text_services/program/program_run.h"
#include "text_services/failures/error_table.h"

namespace {

// Which allocation fails: none, the one numbered `nth` (from 1, counted on
// every thread from the moment the child arms it), or every one made on a
// thread other than the child's own.
enum class Failing { none, nth, off_the_program_thread };

std::atomic<Failing> failing{Failing::none};
std::atomic<long> allocations{0};
std::atomic<long> nth_failing{0};
std::atomic<bool> injected{false};
std::thread::id program_thread;

bool fails_now() {
  switch (failing.load(std::memory_order_relaxed)) {
    case Failing::none:
      return false;
    case Failing::nth:
      if (allocations.fetch_add(1) + 1 != nth_failing.load()) return false;
      break;
    case Failing::off_the_program_thread:
      if (std::this_thread::get_id() == program_thread) return false;
      break;
  }
  injected = true;
  return true;
}

void* allocate(std::size_t size) {
  if (fails_now()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tullog {

namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(20);
// Added to a child's exit status when the failure it was armed with came.
constexpr int kInjectedMark = 10;
constexpr std::string_view kOldHistory = "An older block\r\n";
constexpr std::string_view kReportMark = " in module TULLOG10 at address ";
// Memory that runs out as the program starts: its message alone.
constexpr std::string_view kStartFailure = "\r\nOut of memory\r\n";

// Three entries and a log long enough that reading ahead starts on its
// thread and the tally is shared out among threads of its own.
void prepare(const fs::path& run_directory) {
  write_file(run_directory / "TULMA.FON", "Alpha BBS\r\nBeta Line\r\nGamma Node\r\n");
  std::string log = "Log of 01/02/26 at 10:00\r\n";
  const std::string call = std::string(39, ' ') + "Beta Line\r\n" + std::string(27, ' ') + "12\r\n";
  while (log.size() < 5 * 1024 * 1024) log += call;
  write_file(run_directory / "tulma.log", log);
}

struct Outcome {
  int wait_status = kTimedOut;
  bool injected = false;
  int status = -1;  // the exit status the run gave
  std::string output;
  std::string errors;
  std::string history;
};

// One run in a child, standard output and standard error files, the history
// as kOldHistory before it.
// `threads`, when given, is what TULLOG_THREADS says in the child.
Outcome run_failing(const fs::path& scratch, const RunOptions& options, Failing how, long nth,
                    const char* threads = nullptr) {
  const fs::path run_directory = scratch / "run";
  write_file(run_directory / "tulma.his", kOldHistory);
  const fs::path output = scratch / "output";
  const fs::path errors = scratch / "errors";
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
    if (chdir(run_directory.c_str()) != 0) _exit(126);
    if (threads != nullptr && setenv("TULLOG_THREADS", threads, 1) != 0) _exit(126);
    program_thread = std::this_thread::get_id();
    nth_failing = nth;
    failing = how;
    const int status = run_program(run_setting(options), RunBody{[&options] { return run(options); }, lf_only_consequence});
    failing = Failing::none;
    _exit(status + (injected ? kInjectedMark : 0));
  }
  Outcome outcome;
  outcome.wait_status = wait_for_child(child, kRunLimit);
  if (outcome.wait_status != kTimedOut && WIFEXITED(outcome.wait_status)) {
    outcome.injected = WEXITSTATUS(outcome.wait_status) >= kInjectedMark;
    outcome.status = WEXITSTATUS(outcome.wait_status) % kInjectedMark;
  }
  outcome.output = read_file(output);
  outcome.errors = read_file(errors);
  outcome.history = read_file(run_directory / "tulma.his");
  return outcome;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Where a run's report goes: on standard output, or beside a document for
// scripts on standard error, where the line in plain words follows it.
struct Form {
  std::string name;
  RunOptions options;
  bool document = false;
};

const Form kForms[] = {
    {"the report", RunOptions{}, false},
    {"a document", RunOptions{"", false, "csv"}, true},
};

// Either the run got by without the memory and is the reference run, or it
// failed as memory running out fails: as it starts, or numbered.
void expect_reported_or_unharmed(const Form& form, const Outcome& got, const Outcome& reference) {
  ASSERT_TRUE(got.wait_status != kTimedOut && WIFEXITED(got.wait_status))
      << "ended by signal " << (WIFSIGNALED(got.wait_status) ? WTERMSIG(got.wait_status) : 0);
  if (got.status == kExitNormal) {
    EXPECT_EQ(got.output, reference.output);
    EXPECT_EQ(got.errors, reference.errors);
    EXPECT_EQ(got.history, reference.history);
    return;
  }
  EXPECT_EQ(got.status, kExitFailure);
  // The report, once, and the line in plain words, once.
  const std::string& report = form.document ? got.errors : got.output;
  if (form.document) {
    EXPECT_EQ(got.output, "");
  }
  EXPECT_EQ(occurrences(got.errors, "\n"), form.document ? 2u : 1u) << got.errors;
  EXPECT_EQ(occurrences(got.errors, "tullog: "), 1u) << got.errors;
  // The words of 7 or of 14, whichever was reported.
  EXPECT_TRUE(got.errors.find(error_words(ErrorNumber::kOutOfMemory)) != std::string::npos ||
              got.errors.find(error_words(ErrorNumber::kOutOfStringSpace)) != std::string::npos)
      << got.errors;
  EXPECT_EQ(occurrences(report, "Out of "), 1u) << report;
  const std::string start_failure = form.document ? "Out of memory\n" : std::string(kStartFailure);
  if (report.find(start_failure) == 0) {
    // Before the run began: nothing of it was written.
    EXPECT_EQ(got.history, kOldHistory);
    return;
  }
  EXPECT_EQ(occurrences(report, kReportMark), 1u) << report;
  const bool memory = report.find("Out of string space" + std::string(kReportMark)) != std::string::npos ||
                      report.find("Out of memory" + std::string(kReportMark)) != std::string::npos;
  EXPECT_TRUE(memory) << report;
  // Only whole lines: the old block, then a part of what the run writes, cut at a line end.
  EXPECT_EQ(reference.history.substr(0, got.history.size()), got.history);
  ASSERT_GE(got.history.size(), kOldHistory.size());
  EXPECT_EQ(got.history.substr(got.history.size() - 2), "\r\n");
}

class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    fs::create_directory(scratch_.path() / "run");
    prepare(scratch_.path() / "run");
  }

  // The run of `form` with all the memory it asks for.
  Outcome reference(const Form& form) {
    Outcome unharmed = run_failing(scratch_.path(), form.options, Failing::none, 0);
    EXPECT_EQ(shell_status(unharmed.wait_status), kExitNormal);
    EXPECT_NE(unharmed.history, kOldHistory);
    return unharmed;
  }

  ScratchDirectory scratch_{"tullog-memory"};
};

TEST_F(OutOfMemory, EachAllocationOfARunFailingInTurnIsReportedOrGotBy) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const Outcome unharmed = reference(form);
    if (::testing::Test::HasFailure()) return;
    // Until a run makes fewer allocations than the one armed to fail.
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE("allocation " + std::to_string(nth));
      const Outcome got = run_failing(scratch_.path(), form.options, Failing::nth, nth);
      expect_reported_or_unharmed(form, got, unharmed);
      if (::testing::Test::HasFailure()) return;
      if (!got.injected) {
        EXPECT_EQ(got.status, kExitNormal);
        break;
      }
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_.path() / "run")) {
    EXPECT_EQ(entry.path().filename().string().find("core"), std::string::npos) << entry.path();
  }
}

// The reading-ahead thread without memory for its buffers: the program's
// thread reads in its place, and the run is the one that had it. The tally
// on one thread, so that the log is read through its channel.
TEST_F(OutOfMemory, NoMemoryForReadingAheadLeavesTheReadingToTheProgram) {
  const Outcome unharmed = reference(kForms[0]);
  const Outcome got = run_failing(scratch_.path(), kForms[0].options, Failing::off_the_program_thread, 0, "1");
  ASSERT_EQ(shell_status(got.wait_status), kInjectedMark + kExitNormal) << "no allocation was made ahead, or the run failed";
  EXPECT_EQ(got.output, unharmed.output);
  EXPECT_EQ(got.errors, unharmed.errors);
  EXPECT_EQ(got.history, unharmed.history);
}

}  // namespace

}  // namespace tullog
