#include "text_services/channels/file_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "text_services/channels/file_failure.h"

namespace tullog {

namespace {

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_cased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upper_case);
  return result;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upper_case(x) == upper_case(y); });
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool names_device(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices{
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  return std::any_of(kDevices.begin(), kDevices.end(),
                     [&](std::string_view device) { return equal_ignoring_case(name.substr(0, 4), device); });
}

bool is_bad_character(char c, bool in_last_component) {
  static constexpr std::string_view kBadCharacters = "\"+,:;<=>[]|";
  if (static_cast<unsigned char>(c) < 32) return true;
  if (in_last_component && (c == '*' || c == '?')) return true;
  return kBadCharacters.find(c) != std::string_view::npos;
}

bool is_bad_component(std::string_view part, bool last) {
  if (std::any_of(part.begin(), part.end(), [&](char c) { return is_bad_character(c, last); })) {
    return true;
  }
  if (part == "." || part == "..") return false;
  if (!part.empty() && part.front() == '.') return true;
  return std::count(part.begin(), part.end(), '.') >= 2;
}

// Adds the component `part` to `path`; "." is dropped and ".." takes the
// component before it off. False for a ".." above the root.
bool add_components(std::string& path, std::vector<std::size_t>& starts, std::string_view part,
                    char separator) {
  if (part.empty() || part == ".") return true;
  if (part == "..") {
    if (starts.empty()) return false;
    path.resize(starts.back());
    starts.pop_back();
    return true;
  }
  starts.push_back(path.size());
  path += separator;
  path += part;
  return true;
}

// Whether `c` separates the components of a name the host gives.
bool separates_host_name(const PathForm& form, char c) {
  return c == '/' || c == form.separator;
}

// Adds the components of the host's directory name `rest` to `path`.
void add_directory_components(std::string& path, std::vector<std::size_t>& starts, std::string_view rest,
                              const PathForm& form) {
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), [&](char c) { return separates_host_name(form, c); });
    const std::size_t length = static_cast<std::size_t>(end - rest.begin());
    add_components(path, starts, rest.substr(0, length), form.separator);
    rest.remove_prefix(std::min(length + 1, rest.size()));
  }
}

// Adds the component `part` to `local`, a path found from the run's
// directory, as add_components does to an absolute one; but a ".." that
// leaves the directory stays, for the host to take to its parent.
void add_local_component(std::string& local, std::vector<std::size_t>& starts, std::string_view part,
                         char separator) {
  if (part.empty() || part == ".") return;
  if (part == ".." && !starts.empty() && std::string_view(local).substr(starts.back()) != "..") {
    local.resize(starts.back() == 0 ? 0 : starts.back() - 1);
    starts.pop_back();
    return;
  }
  if (!local.empty()) local += separator;
  starts.push_back(local.size());
  local += part;
}

[[noreturn]] void raise_removed_directory(std::string_view name, std::string directory, int host_error,
                                          CallSite site) {
  ErrorContext context = name_context(name, host_error);
  context.directory = std::move(directory);
  context.directory_removed = true;
  raise_error(ErrorNumber::kFileNotFound, std::move(context), site);
}

// The absolute path of the directory names are found from: the run's, or
// the current one as it is now.
std::string directory_path(std::string_view name, FileSystem& files, const RunDirectory& directory, CallSite site) {
  if (directory.handle != kCurrentDirectory) return directory.path;
  HostResult<std::string> current = files.current_directory();
  if (current.error == ENOENT) raise_removed_directory(name, {}, current.error, site);
  if (current.error != 0) raise_error(ErrorNumber::kDeviceUnavailable, name_context(name, current.error), site);
  return std::move(current.value);
}

// The program's own names are short: it is the directory, named for the line
// on standard error, that makes a name's path too long.
[[noreturn]] void raise_too_long(std::string_view name, bool from_root, std::string directory, CallSite site) {
  ErrorContext context = name_context(name, ENAMETOOLONG);
  if (!from_root) context.directory = std::move(directory);
  raise_error(ErrorNumber::kBadFileName, std::move(context), site);
}

// The directory `name`'s file is looked for in, as the file system is given it.
std::string local_directory(const FileName& name) {
  if (name.from == kCurrentDirectory) return name_directory(name);
  return name.local_leaf == 0 ? std::string(".") : name.local.substr(0, name.local_leaf - 1);
}

}  // namespace

// The rules on characters and components hold for the name the program
// gives, not for the directory's own components.
FileName resolve_name(std::string_view name, FileSystem& files, const RunDirectory& run_directory, CallSite site) {
  if (name.empty()) raise_error(ErrorNumber::kBadFileNameOrNumber, site);
  FileName result;
  result.given = name;
  if (names_device(name)) {
    result.device = true;
    return result;
  }
  // The program's own names carry no drive, whether or not the host has drives.
  if (name.size() >= 2 && name[1] == ':') raise_error(ErrorNumber::kDeviceUnavailable, name_context(name), site);

  const PathForm form = files.path_form();
  const bool from_root = is_separator(name.front());
  std::string path;
  std::vector<std::size_t> starts;
  std::string directory;
  // On a host with drives a name from the root is on the directory's drive.
  if (!from_root || form.drives) {
    directory = directory_path(name, files, run_directory, site);
    std::string_view rest = directory;
    if (form.drives && rest.size() >= 2 && rest[1] == ':') {
      path = rest.substr(0, 2);
      rest.remove_prefix(2);
    }
    result.root = path.size();
    if (!from_root) add_directory_components(path, starts, rest, form);
  }
  const bool local = !from_root && run_directory.handle != kCurrentDirectory;
  std::vector<std::size_t> local_starts;
  for (std::string_view rest = name;;) {
    const auto separator = std::find_if(rest.begin(), rest.end(), is_separator);
    const std::size_t length = static_cast<std::size_t>(separator - rest.begin());
    const bool last = separator == rest.end();
    const std::string_view part = rest.substr(0, length);
    if (is_bad_component(part, last) || !add_components(path, starts, part, form.separator)) {
      raise_error(ErrorNumber::kBadFileName, name_context(name), site);
    }
    if (local) add_local_component(result.local, local_starts, part, form.separator);
    if (last) break;
    rest.remove_prefix(length + 1);
  }
  if (path.size() == result.root) path.push_back(form.separator);
  if (path.size() > host_path_limit()) raise_too_long(name, from_root, std::move(directory), site);

  result.leaf = starts.empty() ? path.size() : starts.back() + 1;
  result.full_name = upper_cased(path);
  if (local) {
    result.from = run_directory.handle;
    result.local_leaf = local_starts.empty() ? 0 : local_starts.back();
    if (result.local.empty()) result.local.push_back('.');  // the directory itself
  } else {
    result.local = path;
    result.local_leaf = result.leaf;
  }
  result.path = std::move(path);
  return result;
}

std::string name_directory(const FileName& name) {
  return name.path.substr(0, std::max(name.leaf - 1, name.root + 1));
}

HostResult<std::string> find_in_other_letter_case(const FileName& name, FileSystem& files) {
  if (name.leaf >= name.path.size()) return {};
  const HostResult<std::vector<std::string>> listed = files.list_directory(name.from, local_directory(name));
  if (listed.error != 0) return HostResult<std::string>{{}, listed.error};
  const std::vector<std::string>& entries = listed.value;
  const std::string_view leaf = std::string_view(name.path).substr(name.leaf);
  const std::string* chosen = nullptr;
  for (const std::string& entry : entries) {
    if (entry != leaf && equal_ignoring_case(entry, leaf) && (chosen == nullptr || entry < *chosen)) {
      chosen = &entry;
    }
  }
  if (chosen == nullptr) return {};
  return HostResult<std::string>{name.local.substr(0, name.local_leaf) + *chosen, 0};
}

// A removed directory keeps its handle but loses its last name; lookups in
// it find nothing, and the case search would report its directory missing.
void refuse_removed_directory(const FileName& name, FileSystem& files, int host_error, CallSite site) {
  if (host_error != ENOENT || name.from == kCurrentDirectory) return;
  const HostResult<FileFacts> held = files.describe(name.from);
  if (held.error == 0 && held.value.links == 0) {
    raise_removed_directory(name.given, name_directory(name), host_error, site);
  }
}

namespace {

template <typename Opened>
HostResult<Opened> open_existing_with(const FileName& name, FileSystem& files,
                                      HostResult<Opened> (FileSystem::*open)(DirectoryHandle, const std::string&),
                                      std::string& local, CallSite site) {
  local = name.local;
  const HostResult<Opened> exact = (files.*open)(name.from, name.local);
  if (exact.error != ENOENT) return exact;
  refuse_removed_directory(name, files, exact.error, site);
  HostResult<std::string> other = find_in_other_letter_case(name, files);
  if (other.error != 0) {
    if (const FileResult failure = step_failure(FileStep::list_directory, other.error)) {
      raise_file_failure(*failure, name.given, site);
    }
  }
  if (other.value.empty()) return exact;
  local = std::move(other.value);
  return (files.*open)(name.from, local);
}

}  // namespace

HostResult<FileHandle> open_existing(const FileName& name, FileSystem& files, OpenCall open, std::string& local,
                                     CallSite site) {
  return open_existing_with(name, files, open, local, site);
}

HostResult<DescribedFile> open_existing(const FileName& name, FileSystem& files, DescribedOpenCall open,
                                        std::string& local, CallSite site) {
  return open_existing_with(name, files, open, local, site);
}

}  // namespace tullog
