// A file of its own for a console stream, in a scratch directory: std::tmpfile
// gave no file now and then under wine while other test programs ran beside
// it.
#pragma once

#include <cstdio>

#include "support/scratch_directory.h"

namespace tullog {

// The file, open for reading and writing; get() is null when none can be made.
class StreamFile {
 public:
  StreamFile() {
    if (!scratch_.path().empty()) file_ = std::fopen((scratch_.path() / "stream").string().c_str(), "w+b");
  }
  ~StreamFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  ScratchDirectory scratch_{"tullog-stream"};
  std::FILE* file_ = nullptr;
};

}  // namespace tullog
