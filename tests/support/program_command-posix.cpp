#include "support/program_command.h"

#include <unistd.h>

#include <string_view>

namespace tullog {

namespace test_platform {

namespace {

// The emulator's words, apart by '|'; none on a build for this processor.
#ifdef TULLOG_PROGRAM_EMULATOR
constexpr std::string_view kEmulator = TULLOG_PROGRAM_EMULATOR;
#else
constexpr std::string_view kEmulator;
#endif

}  // namespace

bool program_is_emulated() { return !kEmulator.empty(); }

ProgramCommand::ProgramCommand(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  if (kEmulator.empty() || argv.empty()) {
    words_ = argv;
    words_.insert(words_.begin(), program.string());
  } else {
    for (std::string_view rest = kEmulator;;) {
      const std::size_t bar = rest.find('|');
      words_.emplace_back(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    // qemu's -0 hands the program its own first argument.
    words_.insert(words_.end(), {"-0", argv.front(), program.string()});
    words_.insert(words_.end(), argv.begin() + 1, argv.end());
    words_.insert(words_.begin(), words_.front());
  }
  // words_[0] is the file to run, the rest its argv.
  for (std::size_t i = 1; i < words_.size(); ++i) argv_.push_back(words_[i].c_str());
  argv_.push_back(nullptr);
}

void ProgramCommand::exec() const { ::execv(words_.front().c_str(), const_cast<char* const*>(argv_.data())); }

}  // namespace test_platform

}  // namespace tullog
