// How one run goes, as the command line asked for it.
#pragma once

#include <string>

namespace tullog {

struct RunOptions {
  std::string directory;    // where the run takes its files; empty: the current directory
  bool no_history = false;  // the history file is left alone
  std::string format;       // the document for scripts; empty: the report on the terminal
  bool history = false;     // the history is read back, and no file written
};

}  // namespace tullog
