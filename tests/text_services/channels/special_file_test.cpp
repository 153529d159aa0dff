// Files a run must not use as they are: the same file under a second name,
// through a link, and files that are not plain files (FIFOs, sockets,
// devices). POSIX only: the fixtures are links, FIFOs and sockets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/signals.h"
#include "support/error_numbers.h"
#include "support/file_test_support.h"
#include "support/child_wait.h"
#include "support/test_platform.h"
#include "text_services/program/failure_line.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {


// ---- One file, one name ----

using SameFileTest = ScratchDirectoryTest;

enum class Link { symbolic, hard };

void make_link(Link kind, const char* target, const char* name) {
  if (kind == Link::symbolic) {
    std::filesystem::create_symlink(target, name);
  } else {
    std::filesystem::create_hard_link(target, name);
  }
}

struct SameFileCase {
  const char* what;
  const char* target;  // what tulma.his leads to
  bool target_open;    // else closed again before the history opens
};

TEST_F(SameFileTest, TheHistoryIsNeverAFileTheRunReads) {
  for (const Link kind : {Link::symbolic, Link::hard}) {
    for (const SameFileCase& c : {SameFileCase{"the directory, open", "TULMA.FON", true},
                                  SameFileCase{"the log, closed since", "tulma.log", false}}) {
      SCOPED_TRACE(std::string(c.what) + (kind == Link::symbolic ? ", symbolic link" : ", hard link"));
      put_file("TULMA.FON", "Alpha\r\n");
      put_file("tulma.log", "Log of 01/02/26\r\n");
      make_link(kind, c.target, "tulma.his");
      open_input("TULMA.FON", 1);
      open_input("tulma.log", 2);
      if (!c.target_open) close_channel(2);
      EXPECT_EQ(error_of([] { open_append("tulma.his", 3); }), ErrorNumber::kFileAlreadyOpen);
      EXPECT_EQ(error_of([] { write_line(3, "x"); }), ErrorNumber::kBadFileNameOrNumber);
      close_all_channels();
      EXPECT_EQ(read_file("TULMA.FON"), "Alpha\r\n");
      EXPECT_EQ(read_file("tulma.log"), "Log of 01/02/26\r\n");
      std::filesystem::remove("tulma.his");
    }
  }
}

TEST_F(SameFileTest, NoFileIsReadUnderASecondName) {
  put_file("tulma.his", "old\r\n");
  make_link(Link::hard, "tulma.his", "tulma.log");
  make_link(Link::symbolic, "tulma.his", "TULMA.FON");
  open_append("tulma.his", 3);
  write_line(3, "waiting");
  EXPECT_EQ(error_of([] { open_input("tulma.log", 2); }), ErrorNumber::kFileAlreadyOpen);
  EXPECT_EQ(error_of([] { open_input("TULMA.FON", 1); }), ErrorNumber::kFileAlreadyOpen);
  close_all_channels();
  EXPECT_EQ(read_file("tulma.his"), "old\r\nwaiting\r\n");
}

TEST_F(SameFileTest, TheSameNameOpensAgainAndANameLeftBehindCountsNoMore) {
  put_file("first.log", "x\r\n");
  open_input("first.log", 2);
  close_channel(2);
  // The log of a run is read again and again under its own name.
  open_input("first.log", 2);
  close_channel(2);
  // Renamed since: the old name no longer leads to it, so it is one file
  // under one name.
  std::filesystem::rename("first.log", "second.log");
  open_input("second.log", 2);
  close_channel(2);
  // A new run may reach a file under another name than the last run did.
  close_all_channels();
  make_link(Link::symbolic, "second.log", "third.log");
  open_input("third.log", 2);
  EXPECT_EQ(read_line(2), "x");
}

// ---- Special files ----

// The error an open raises, found in a child process: an open that waits
// forever fails the test on the time limit instead of holding it up.
template <typename Work>
ErrorNumber error_in_child(Work work) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(error_code(error_of(work)));
  return static_cast<ErrorNumber>(shell_status(wait_for_child(child, std::chrono::seconds(5))));
}

// A socket bound at `name`, held open by the caller.
int make_socket(const char* name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

using SpecialFileTest = ScratchDirectoryTest;

TEST_F(SpecialFileTest, InputIsARegularFileOrTheNullDevice) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int socket_fd = make_socket("socket");
  ASSERT_GE(socket_fd, 0);
  const struct {
    const char* name;
    ErrorNumber number;
  } cases[] = {
      {"fifo", ErrorNumber::kPathFileAccessError},       // no writer: opening would wait for one
      {"/dev/zero", ErrorNumber::kPathFileAccessError},  // never ends
      {"socket", ErrorNumber::kPathFileAccessError},
      {"/dev/null", kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_in_child([&] { open_input(c.name, 2); }), c.number);
  }
  // With a writer the FIFO opens at once; each is refused in its number's words.
  const int fifo_writer = ::open("fifo", O_RDWR);
  ASSERT_GE(fifo_writer, 0);
  for (const char* name : {"fifo", "/dev/zero", "socket"}) {
    SCOPED_TRACE(name);
    try {
      open_input(name, 2);
      ADD_FAILURE() << "opened";
    } catch (const FatalError& error) {
      EXPECT_EQ(failure_line(error, {}), "tullog: " + std::string(name) + ": access refused\n");
    }
  }
  ::close(fifo_writer);
  open_input("/dev/null", 2);
  EXPECT_TRUE(at_end(2));
  close_channel(2);
  ::close(socket_fd);
}

// The opens do not wait for a FIFO's other end, and what they open blocks
// afterwards as usual: a read or write never gives EAGAIN.
TEST_F(SpecialFileTest, WhatIsOpenedBlocks) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  FileSystem& files = host_file_system();
  using Open = HostResult<FileHandle> (FileSystem::*)(DirectoryHandle, const std::string&);
  const struct {
    const char* what;
    Open open;
    const char* name;
  } cases[] = {
      {"reading a FIFO", &FileSystem::open_for_reading, "fifo"},
      {"updating a FIFO", &FileSystem::open_for_update, "fifo"},
      {"creating", &FileSystem::create_for_update, "created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostResult<FileHandle> opened = (files.*c.open)(kCurrentDirectory, c.name);
    ASSERT_EQ(opened.error, 0);
    const int status = ::fcntl(opened.value, F_GETFL);
    EXPECT_NE(status, -1);
    EXPECT_EQ(status & O_NONBLOCK, 0);
    EXPECT_EQ(files.close(opened.value).error, 0);
  }
  const HostResult<DescribedFile> described = files.open_described_for_reading(kCurrentDirectory, "fifo");
  ASSERT_EQ(described.error, 0);
  EXPECT_EQ(described.value.facts.value.kind, FileKind::fifo);
  EXPECT_EQ(::fcntl(described.value.handle, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(files.close(described.value.handle).error, 0);
}

// The directory the run is in, removed under it: a file there is not found,
// and no device is named.
TEST_F(SpecialFileTest, ARemovedCurrentDirectoryNamesNoDevice) {
  const std::filesystem::path gone = directory() / "gone";
  std::filesystem::create_directory(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  std::optional<FatalError> failure = raised_failure([] { open_input("TULMA.FON", 1); });
  ASSERT_EQ(::chdir(directory().c_str()), 0);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number, ErrorNumber::kFileNotFound);
  // Where the host still names the directory, it is named as the one looked in.
  const std::string line = failure_line(*failure, {});
  EXPECT_TRUE(line.starts_with("tullog: TULMA.FON: file not found")) << line;
  EXPECT_EQ(line.find("device"), std::string::npos) << line;
}

// A terminating signal is no failure to hold: the read that gives its
// failures as values stops the run all the same.
TEST_F(SpecialFileTest, ASignalStopsTheReadThatGivesFailuresAsValues) {
  put_file("TULMA.FON", "Alpha\r\n");
  const pid_t child = fork();
  if (child == 0) {
    take_default_signal_actions();
    handle_signals();
    open_input("TULMA.FON", 1);
    raise(SIGTERM);
    try {
      (void)read_line_or_failure(1);
    } catch (const SignalStop& stop) {
      _exit(stop.signal_number == SIGTERM ? 0 : 2);
    }
    _exit(1);
  }
  const int status = wait_for_child(child, std::chrono::seconds(10));
  ASSERT_NE(status, kTimedOut);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stop was held as a value; 2: another signal";
}

// A terminal or another device would act on the control bytes a name
// holds: only the null device takes the history's lines, as they come.
TEST_F(SpecialFileTest, TheHistoryIsARegularFileOrTheNullDevice) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int socket_fd = make_socket("socket");
  ASSERT_GE(socket_fd, 0);
  // A pseudo-terminal whose other side the test reads.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminal_name = ::ptsname(terminal);
  // Held open, so that the terminal stays there between the opens.
  const int terminal_side = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal_side, 0);
  const struct {
    std::string target;
    ErrorNumber number;
  } cases[] = {
      {"fifo", ErrorNumber::kPathFileAccessError},
      {"socket", ErrorNumber::kPathFileAccessError},
      {terminal_name, ErrorNumber::kPathFileAccessError},
      {"/dev/zero", ErrorNumber::kPathFileAccessError},
      {"/dev/null", kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::create_symlink(c.target, "tulma.his");
    EXPECT_EQ(error_in_child([] {
                open_append("tulma.his", 3);
                write_line(3, std::string(1000, 'x'));
                close_channel(3);
              }),
              c.number);
    std::filesystem::remove("tulma.his");
  }
  char arrived[16];
  EXPECT_LT(::read(terminal, arrived, sizeof arrived), 0) << "nothing reached the terminal";
  ::close(terminal);
  ::close(terminal_side);
  ::close(socket_fd);
}

// A lock on a device is one for every program that writes to it: two runs
// whose history is the same device must not refuse each other.
TEST_F(SpecialFileTest, ADeviceAsHistoryIsNotLocked) {
  constexpr int kLocked = 99;
  std::filesystem::create_symlink("/dev/null", "tulma.his");
  EXPECT_EQ(error_in_child([] {
              open_append("tulma.his", 3);
              if (!test_platform::lock_is_free("/dev/null")) ::_exit(kLocked);
              write_line(3, "x");
              close_channel(3);
            }),
            kNoError);
}

}  // namespace

}  // namespace tullog
