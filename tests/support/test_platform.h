// What the tests need from the host beyond the standard library, one file
// per platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tullog {

namespace test_platform {


// Whether names differing only in letter case are different files; where
// they are not (Windows), the host finds a name in any case by itself.
extern const bool kNamesHaveLetterCase;

// Whether a directory the program holds open can be neither renamed nor
// removed meanwhile (Windows); elsewhere the handle follows it.
extern const bool kHeldDirectoriesStay;

// Whether a file name may hold the wildcards '*' and '?'.
extern const bool kNamesMayHoldWildcards;

// Whether the descriptor would be handed on to programs the process starts.
bool handed_to_children(int fd);

// Another open of the file that holds the lock the history file takes;
// released when destroyed.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // Whether the lock was taken.
  bool held() const { return handle_ != kNone; }

 private:
  static constexpr long long kNone = -1;
  long long handle_ = kNone;
};

// Whether another open could take that lock now.
bool lock_is_free(const std::filesystem::path& path);

// The bytes of the file open on `fd`, from its start, without moving its offset.
std::string file_contents(int fd);

// Cuts the file open on `fd` to nothing and puts its offset at the start; false on failure.
bool empty_file(int fd);

// A descriptor open on the null device for reading only, so that every
// write to it fails while the number stays the caller's; the caller closes
// it. -1 when none can be opened.
int write_refusing_descriptor();

// Closes a descriptor the test opened.
void close_descriptor(int fd);

// Standard output opened on the file at `path` (to add to its end) for as
// long as the object lives, then put back as it was.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(const std::filesystem::path& path);
  ~StandardOutputOn();
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;
  // Whether standard output is on the file.
  bool moved() const { return saved_ >= 0; }

 private:
  int saved_ = -1;  // standard output as it was
};

// A device that takes no data and reports a full disk; empty where there is none.
std::filesystem::path full_device();

// While it lives, no file of this process or of a program it starts grows
// past `bytes`: a write past that fails as on a full disk. Not held where
// the host sets no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
  std::uint64_t saved_ = 0;  // the limit as it was
  bool signal_ignored_ = false;  // the signal a write past it sends was ignored already
};

// The size of a history file that the limit above leaves no room to grow,
// and the whole lines it holds, so that appending to it fails at once as a
// full disk fails.
inline constexpr std::uint64_t kFullHistorySize = 64 * 1024;
inline std::string full_history_text() {
  const std::string line = std::string(62, 'o') + "\r\n";
  std::string text;
  while (text.size() < kFullHistorySize) text += line;
  return text;
}

// The UTF-8 form of a code page 437 code by the system's own converter;
// empty where it has none.
std::string code_page_437_by_system(unsigned char code);

// Runs `work` with no more rights than an ordinary user has, so that
// permission bits bind it: as the superuser in a child that has given up its
// rights. Its result, or kCannotDropRights.
inline constexpr int kCannotDropRights = 254;
int without_rights(const std::function<int()>& work);

// What a run of the program gave.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the program in `directory` with standard input from the null device
// and standard output to `output`, which the result then holds; with
// `unprivileged`, as without_rights does (status kCannotDropRights when it
// cannot). `arguments`, in UTF-8, follow the program's name.
RunResult run_program(const std::filesystem::path& program, const std::filesystem::path& directory,
                      const std::filesystem::path& output, bool unprivileged,
                      const std::vector<std::string>& arguments = {});

// Today's local date in the strftime `format`, from the clock the program reads.
std::string local_date(const char* format);

}  // namespace test_platform

}  // namespace tullog
