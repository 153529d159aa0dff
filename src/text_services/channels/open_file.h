// What a channel knows of the file it holds, whichever way it uses it;
// internal to the channels.
#pragma once

#include <string>

#include "host/file_system.h"

namespace tullog::detail {

struct OpenFile {
  FileSystem* files = nullptr;  // the file system it was opened on
  FileHandle handle = -1;
  std::string name;       // as the program gave it, for the line on standard error
  std::string full_name;  // absolute and upper-cased: what the opens compare
  FileFacts facts;        // which file it is, and its kind
  // A failure of this file has been raised and will be reported: closing it
  // still takes every step that leaves it sound, but raises nothing more,
  // since what fails then is the same failure again.
  bool failed = false;
};

}  // namespace tullog::detail
