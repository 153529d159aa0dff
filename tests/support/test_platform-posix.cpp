/*
 * Runs the built program for tests on POSIX and gives them guards over locks, standard output and
 * the file size limit. A run goes through run_program, which copies the binary aside when rights
 * must be dropped, to run_binary, which forks, redirects, execs and waits. The guards take hold in
 * their constructors and let go in their destructors; a test has to ask held() or moved() whether
 * the change took place. Standard output and the size limit belong to the whole process, so such
 * guards should be nested, not interleaved.
 */
#include "support/test_platform.h"

#include "support/program_command.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tullog {

namespace test_platform {

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotStart = 127;

std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a child: gives up the superuser's rights; false when they are kept.
bool drop_rights() { return ::geteuid() != 0 || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0); }

RunResult run_binary(const std::filesystem::path& program, const std::filesystem::path& directory,
                     const std::filesystem::path& output, bool unprivileged,
                     const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program.filename().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramCommand command(program, argv);
  const pid_t child = ::fork();
  if (child == 0) {
    // Rights go first, so the output file is opened and the directory entered with the lesser
    // rights. drop_rights sets the group before the user, since the user it changes to could no
    // longer change the group.
    if (unprivileged && !drop_rights()) ::_exit(kCannotDropRights);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output was opened before chdir, so a relative path is taken from the caller's directory,
    // not the run's.
    if (in < 0 || out < 0 || ::chdir(directory.c_str()) != 0) ::_exit(kCannotStart);
    ::dup2(in, 0);
    ::dup2(out, 1);
    command.exec();
    ::_exit(kCannotStart);
  }
  RunResult result;
  int status = 0;
  // A failed fork must not reach waitpid, where -1 would mean any child; the result keeps status
  // -1 and empty output.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return result;
  // As a shell shows it: a program ended by signal 9 gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = whole_file(output);
  return result;
}

}  // namespace

const bool kNamesHaveLetterCase = true;
const bool kNamesMayHoldWildcards = true;
const bool kHeldDirectoriesStay = false;

bool handed_to_children(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0; }

HeldLock::HeldLock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  // flock locks belong to the open file, not the process, so this open conflicts even with one
  // made elsewhere in the same process. LOCK_NB makes a taken lock fail at once instead of
  // blocking the test.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

HeldLock::~HeldLock() {
  if (held()) ::close(static_cast<int>(handle_));
}

// Takes the lock for a moment and drops it on return; a file that cannot be opened also counts as
// not free.
bool lock_is_free(const std::filesystem::path& path) {
  const HeldLock other(path);
  return other.held();
}

std::string file_contents(int fd) {
  std::string all;
  char buffer[4096];
  // pread takes its own position, so the descriptor's offset stays put. A file of 5000 bytes comes
  // as 4096, then 904, then 0, which ends the loop.
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

// ftruncate leaves the offset alone; without the seek a later plain write would start past the end
// and leave a gap of zeros.
bool empty_file(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

std::string code_page_437_by_system(unsigned char code) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  char* in_next = in;
  char* out_next = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  const std::size_t converted = iconv(converter, &in_next, &in_left, &out_next, &out_left);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1)) return {};
  // iconv moves out_next past what it wrote: code 0x80 becomes the two bytes C3 87, so the length
  // is 2.
  return std::string(out, static_cast<std::size_t>(out_next - out));
}

int write_refusing_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

void close_descriptor(int fd) { ::close(fd); }

StandardOutputOn::StandardOutputOn(const std::filesystem::path& path) {
  // Text still buffered belongs to the old output and must leave before descriptor 1 changes; the
  // destructor flushes for the same reason the other way.
  std::fflush(stdout);
  const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (file < 0) return;
  saved_ = ::dup(1);
  if (saved_ >= 0 && ::dup2(file, 1) != 1) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(file);
}

StandardOutputOn::~StandardOutputOn() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
}

std::filesystem::path full_device() {
  const std::filesystem::path device = "/dev/full";
  return std::filesystem::exists(device) ? device : std::filesystem::path{};
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes)) return;
  struct sigaction ignore {};
  // By default SIGXFSZ ends the process; ignored, the write fails with an error instead, and an
  // ignored signal stays ignored across exec.
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  if (::sigaction(SIGXFSZ, &ignore, &before) != 0) return;
  signal_ignored_ = before.sa_handler == SIG_IGN;
  saved_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  held_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!held_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit was lowered, so an ordinary user can raise it again.
  limit.rlim_cur = saved_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  if (!signal_ignored_) ::signal(SIGXFSZ, SIG_DFL);
}

// In the forked case the result travels as an exit status, so only its low 8 bits arrive, and what
// `work` changes in memory stays in the child.
int without_rights(const std::function<int()>& work) {
  if (::geteuid() != 0) return work();
  const pid_t child = ::fork();
  if (child == 0) {
    if (!drop_rights()) ::_exit(kCannotDropRights);
    ::_exit(work());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return kCannotDropRights;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Nobody may not be able to reach the build tree (a checkout below a private
// directory), so a run without rights is of a copy of the program in a
// directory of its own that anyone may enter.
RunResult run_program(const std::filesystem::path& program, const std::filesystem::path& directory,
                      const std::filesystem::path& output, bool unprivileged,
                      const std::vector<std::string>& arguments) {
  namespace fs = std::filesystem;
  const bool dropping = unprivileged && ::geteuid() == 0;
  fs::path binary = program;
  if (dropping) {
    constexpr fs::perms kAnyoneRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
    binary = directory.string() + ".bin";
    fs::create_directory(binary);
    // Set explicitly because the umask may have cut the rights the directory was created with.
    fs::permissions(binary, kAnyoneRuns);
    binary /= program.filename();
    fs::copy_file(program, binary);
    fs::permissions(binary, kAnyoneRuns);
  }
  const RunResult result = run_binary(binary, directory, output, unprivileged, arguments);
  if (dropping) {
    std::error_code ignored;
    fs::remove_all(binary.parent_path(), ignored);
  }
  return result;
}

std::string local_date(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  // strftime gives 0 when the text and its end do not fit in 32 bytes, so the result is then
  // empty.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace test_platform

}  // namespace tullog
