// The file-name rules: a name the program gives checked, made absolute and
// upper-cased for comparison, and the file it names found, in another letter
// case when need be. Failures are raised as numbered fatal errors at `site`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/file_system.h"
#include "text_services/failures/fatal_error.h"

namespace tullog {

// The directory a run's names are found from: held open, and named by the
// absolute path it had then; or, with no handle, the current directory as
// it is at each open.
struct RunDirectory {
  DirectoryHandle handle = kCurrentDirectory;
  std::string path;  // empty with no handle
};

// A name as the file system receives it and as open_append compares it.
struct FileName {
  std::string_view given;  // as the program gave it
  std::string path;       // absolute, in the letter case given: what messages name
  std::string full_name;  // the path upper-cased
  std::size_t leaf = 0;   // where the last component starts in path
  std::size_t root = 0;   // the length of the drive that starts path, on a host with drives
  bool device = false;
  // What the file system is given: `local` found from `from`, the run's
  // directory (the path itself when the name starts at the root or no
  // directory is held), in the letter case given.
  DirectoryHandle from = kCurrentDirectory;
  std::string local;
  std::size_t local_leaf = 0;  // where the last component starts in local
};

// Checks `name` against the rules and resolves it against `directory`;
// raises 52, 64 or 68 for a name the rules refuse, and 53 when the current
// directory has been removed.
FileName resolve_name(std::string_view name, FileSystem& files, const RunDirectory& directory, CallSite site = {});

// The absolute path of the directory that `name`'s file is in.
std::string name_directory(const FileName& name);

// The local path of the file of `name`'s last component in another letter
// case in its directory (the smallest by bytes when there are several);
// empty when there is none. The error is the host's for listing the
// directory.
HostResult<std::string> find_in_other_letter_case(const FileName& name, FileSystem& files);

// Raises 53 for `name`, which was not found, when the directory it is
// found from has been removed: nothing can be found there any longer.
void refuse_removed_directory(const FileName& name, FileSystem& files, int host_error, CallSite site);

// An open call of the file system, chosen by the caller.
using OpenCall = HostResult<FileHandle> (FileSystem::*)(DirectoryHandle, const std::string&);

// Opens the file of exactly that name; when there is none, the file of the
// same name in another letter case in that directory (the smallest by bytes
// when there are several), whose local path goes to `local`. ENOENT when
// neither exists; 53 raised when the directory has been removed.
HostResult<FileHandle> open_existing(const FileName& name, FileSystem& files, OpenCall open, std::string& local,
                                     CallSite site = {});

// An open call that also describes the file it opens.
using DescribedOpenCall = HostResult<DescribedFile> (FileSystem::*)(DirectoryHandle, const std::string&);

// Opens as open_existing does, the file described with it.
HostResult<DescribedFile> open_existing(const FileName& name, FileSystem& files, DescribedOpenCall open,
                                        std::string& local, CallSite site);

}  // namespace tullog
