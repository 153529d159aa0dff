// The file-name rules: a name the program gives checked, made absolute and
// upper-cased for comparison, and the file it names found, in another letter
// case when need be. Failures are raised as numbered fatal errors at `site`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/file_system.h"
#include "text_services/fatal_error.h"

namespace tullog {

// A name as the file system receives it and as open_append compares it.
struct FileName {
  std::string_view given;  // as the program gave it
  std::string path;       // absolute, in the letter case given
  std::string full_name;  // the path upper-cased
  std::size_t leaf = 0;   // where the last component starts in path
  std::size_t root = 0;   // the length of the drive that starts path, on a host with drives
  bool device = false;
};

// Checks `name` against the rules and resolves it against the current
// directory of `files`; raises 52, 64 or 68 for a name the rules refuse.
FileName resolve_name(std::string_view name, FileSystem& files, CallSite site = {});

// The path of the file of `name`'s last component in another letter case in
// its directory (the smallest by bytes when there are several); empty when
// there is none. The error is the host's for listing the directory.
HostResult<std::string> find_in_other_letter_case(const FileName& name, FileSystem& files);

// An open call of the file system, chosen by the caller.
using OpenCall = HostResult<FileHandle> (FileSystem::*)(const std::string&);

// Opens the file of exactly that name; when there is none, the file of the
// same name in another letter case in that directory (the smallest by bytes
// when there are several), whose path goes to `path`. ENOENT when neither
// exists.
HostResult<FileHandle> open_existing(const FileName& name, FileSystem& files, OpenCall open, std::string& path,
                                 CallSite site = {});

}  // namespace tullog
