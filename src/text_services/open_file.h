// What a channel knows of the file it holds, whichever way it uses it;
// internal to the channels.
#pragma once

#include <string>

#include "host/file_system.h"

namespace tullog {

struct OpenFile {
  FileSystem* files = nullptr;  // the file system it was opened on
  FileHandle handle = -1;
  std::string name;       // as the program gave it, for the line on standard error
  std::string full_name;  // absolute and upper-cased: what the opens compare
  FileFacts facts;        // which file it is, and its kind
};

}  // namespace tullog
