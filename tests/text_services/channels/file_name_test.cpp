// Names on a host whose paths start with a drive and separate with '\': the
// program's names, which never carry a drive, land on the current
// directory's drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/error_numbers.h"
#include "support/file_test_support.h"
#include "host/file_system.h"
#include "text_services/failures/fatal_error.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

// Finds nothing and records where it was asked to look.
class DriveFileSystem final : public FileSystem {
 public:
  explicit DriveFileSystem(std::string current) : current_(std::move(current)) {}

  PathForm path_form() const override { return PathForm{'\\', true}; }
  HostResult<std::string> current_directory() override { return {current_, 0}; }
  HostResult<DirectoryHandle> open_directory(const std::string&) override { return {kHeld, 0}; }
  HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& directory) override {
    listed.push_back(shown(from, directory));
    return {};
  }
  HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) override {
    return missing(from, path);
  }
  HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) override {
    return missing(from, path);
  }
  HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) override {
    return missing(from, path);
  }
  HostResult<FileFacts> describe(FileHandle) override { return {{}, ENOENT}; }
  HostResult<FileFacts> describe_path(DirectoryHandle, const std::string&) override { return {{}, ENOENT}; }
  HostResult<> lock(FileHandle) override { return {}; }
  HostResult<std::size_t> read(FileHandle, char*, std::size_t) override { return {}; }
  HostResult<std::size_t> write(FileHandle, const char*, std::size_t) override { return {}; }
  HostResult<std::int64_t> seek(FileHandle, std::int64_t, SeekFrom) override { return {}; }
  HostResult<> truncate(FileHandle, std::int64_t) override { return {}; }
  HostResult<> close(FileHandle) override { return {}; }

  std::vector<std::string> opened;
  std::vector<std::string> listed;

 private:
  static constexpr DirectoryHandle kHeld = 7;

  // A path found from the held directory is shown after "held:".
  static std::string shown(DirectoryHandle from, const std::string& path) {
    return from == kHeld ? "held:" + path : path;
  }

  HostResult<FileHandle> missing(DirectoryHandle from, const std::string& path) {
    opened.push_back(shown(from, path));
    return {-1, ENOENT};
  }

  std::string current_;
};

class DriveNamesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    close_every_channel();
    release_run_directory();
    use_file_system(nullptr);
  }

  // The path the host is asked to open for `name`, from `current`, and the
  // directory then searched for it in another letter case; with `held`,
  // found from `current` held as the run's directory.
  struct Looked {
    std::string opened;
    std::string listed;
  };
  Looked look_up(const std::string& current, const std::string& name, bool held) {
    DriveFileSystem files(current);
    use_file_system(&files);
    if (held) {
      EXPECT_EQ(hold_run_directory(), 0);
    }
    EXPECT_EQ(error_of([&] { open_input(name, 1); }), ErrorNumber::kFileNotFound) << name;
    release_run_directory();
    use_file_system(nullptr);
    Looked looked;
    if (!files.opened.empty()) looked.opened = files.opened.front();
    if (!files.listed.empty()) looked.listed = files.listed.front();
    return looked;
  }
};

// A held directory is given its names from itself; a name from the root is
// found from the root all the same.
TEST_F(DriveNamesTest, NamesLandOnTheCurrentDrive) {
  struct Case {
    const char* current;
    const char* name;
    const char* opened;
    const char* listed;
    const char* held_opened;
    const char* held_listed;
  };
  const Case cases[] = {
      {"Z:\\work\\run", "tulma.log", "Z:\\work\\run\\tulma.log", "Z:\\work\\run", "held:tulma.log", "held:."},
      {"Z:\\work\\run", "sub/f.txt", "Z:\\work\\run\\sub\\f.txt", "Z:\\work\\run\\sub", "held:sub\\f.txt",
       "held:sub"},
      {"Z:\\work\\run", "..\\f.txt", "Z:\\work\\f.txt", "Z:\\work", "held:..\\f.txt", "held:.."},
      {"Z:\\work\\run", "a/../../f.txt", "Z:\\work\\f.txt", "Z:\\work", "held:..\\f.txt", "held:.."},
      {"Z:\\work\\run", "sub\\..\\f.txt", "Z:\\work\\run\\f.txt", "Z:\\work\\run", "held:f.txt", "held:."},
      {"Z:\\work\\run", "\\top\\f.txt", "Z:\\top\\f.txt", "Z:\\top", "Z:\\top\\f.txt", "Z:\\top"},
      {"Z:\\work\\run", "/f.txt", "Z:\\f.txt", "Z:\\", "Z:\\f.txt", "Z:\\"},
      {"C:\\", "f.txt", "C:\\f.txt", "C:\\", "held:f.txt", "held:."},
      {"C:/mixed/form", "f.txt", "C:\\mixed\\form\\f.txt", "C:\\mixed\\form", "held:f.txt", "held:."},
  };
  for (const Case& c : cases) {
    for (const bool held : {false, true}) {
      const Looked looked = look_up(c.current, c.name, held);
      EXPECT_EQ(looked.opened, held ? c.held_opened : c.opened) << c.current << " + " << c.name << " held " << held;
      EXPECT_EQ(looked.listed, held ? c.held_listed : c.listed) << c.current << " + " << c.name << " held " << held;
    }
  }
}

TEST_F(DriveNamesTest, TheDriveIsNoComponentToLeave) {
  DriveFileSystem files("Z:\\work");
  use_file_system(&files);
  EXPECT_EQ(error_of([] { open_input("..\\..\\f.txt", 1); }), ErrorNumber::kBadFileName);
  // The program's own names still carry no drive.
  EXPECT_EQ(error_of([] { open_input("Z:f.txt", 1); }), ErrorNumber::kDeviceUnavailable);
  EXPECT_TRUE(files.opened.empty());
}

TEST_F(DriveNamesTest, ACurrentDirectoryTooDeepIsNamed) {
  std::string current = "C:";
  while (current.size() < 5000) current += "\\deeper";
  DriveFileSystem files(current);
  use_file_system(&files);
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "input");
    ErrorContext context;
    ErrorNumber number = kNoError;
    try {
      if (append) {
        open_append("tulma.his", 3);
      } else {
        open_input("TULMA.FON", 1);
      }
    } catch (const FatalError& error) {
      number = error.number;
      if (error.context) context = *error.context;
    }
    EXPECT_EQ(number, ErrorNumber::kBadFileName);
    EXPECT_EQ(context.file, append ? "tulma.his" : "TULMA.FON");
    EXPECT_EQ(context.host_error, ENAMETOOLONG);
    EXPECT_EQ(context.directory, current);
  }
  EXPECT_TRUE(files.opened.empty());
  // A name from the root takes only the drive from there.
  EXPECT_EQ(error_of([] { open_input("\\f.txt", 1); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(files.opened, std::vector<std::string>{"C:\\f.txt"});
}

}  // namespace

}  // namespace tullog
