// Starting the built program from a test on POSIX: the program itself, or,
// on a build for another processor, the emulator the tests run under with
// the program as its argument (a process under a user-mode emulator
// starts programs of the host's own processor alone).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tullog {

namespace test_platform {

// Whether the program runs under an emulator, whose own system calls stand
// between it and the kernel.
bool program_is_emulated();

class ProgramCommand {
 public:
  // `argv` is what the program gets, its name first. Made before a fork, so
  // that the child only calls exec.
  ProgramCommand(const std::filesystem::path& program, const std::vector<std::string>& argv);
  // Replaces the process with the program; returns only when it cannot start.
  void exec() const;

 private:
  std::vector<std::string> words_;
  std::vector<const char*> argv_;
};

}  // namespace test_platform

}  // namespace tullog
