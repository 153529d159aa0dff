#include "text_services/file_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "text_services/file_failure.h"

namespace tullog {

namespace {

// Changes a to z only, whatever the locale; other bytes, accented letters included, compare as
// they are.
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
  // The colon must be the fifth byte: "LPT1:" and "com1:x" name devices, while "LPT1" goes on as a
  // file name. The size test also keeps name[4] within the view.
  if (name.size() < 5 || name[4] != ':') return false;
  return std::any_of(kDevices.begin(), kDevices.end(),
                     [&](std::string_view device) { return equal_ignoring_case(name.substr(0, 4), device); });
}

bool is_bad_character(char c, bool in_last_component) {
  static constexpr std::string_view kBadCharacters = "\"+,:;<=>[]|";
  // Without the cast, bytes above 127 would be negative where char is signed, and would be refused
  // as control characters.
  if (static_cast<unsigned char>(c) < 32) return true;
  if (in_last_component && (c == '*' || c == '?')) return true;
  return kBadCharacters.find(c) != std::string_view::npos;
}

bool is_bad_component(std::string_view part, bool last) {
  if (std::any_of(part.begin(), part.end(), [&](char c) { return is_bad_character(c, last); })) {
    return true;
  }
  if (part == "." || part == "..") return false;
  // A leading dot is refused, and so is a second one: "A.TXT" passes, ".TXT" and "A.B.C" do not.
  // An empty part passes, so doubled and trailing separators do no harm.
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
    // `starts` holds the offset of the separator before each component, so this cuts that
    // separator too: "/a/bc" with starts 0 and 2 becomes "/a".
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
  // A backslash stays part of a directory's name where the host does not separate with it, unlike
  // in the program's names.
  return c == '/' || c == form.separator;
}

}  // namespace

// The rules on characters and components hold for the name the program
// gives, not for the current directory's own components.
FileName resolve_name(std::string_view name, FileSystem& files, CallSite site) {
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
  std::string path;
  std::vector<std::size_t> starts;
  std::string directory;
  // On a host with drives a name from the root is on the current directory's drive.
  if (!is_separator(name.front()) || form.drives) {
    HostResult<std::string> current = files.current_directory();
    // A current directory that cannot be named (removed while the run is
    // in it) is no device: it raises what opening a file there would.
    if (current.error != 0) raise_host_failure(name, FileStep::open_input, current.error, site);
    directory = std::move(current.value);
    std::string_view rest = directory;
    if (form.drives && rest.size() >= 2 && rest[1] == ':') {
      path = rest.substr(0, 2);
      rest.remove_prefix(2);
    }
    result.root = path.size();
    if (!is_separator(name.front())) {
      while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(),
                                      [&](char c) { return separates_host_name(form, c); });
        const std::size_t length = static_cast<std::size_t>(end - rest.begin());
        add_components(path, starts, rest.substr(0, length), form.separator);
        rest.remove_prefix(std::min(length + 1, rest.size()));
      }
    }
  }
  std::string_view rest = name;
  for (;;) {
    const auto separator = std::find_if(rest.begin(), rest.end(), is_separator);
    const std::size_t length = static_cast<std::size_t>(separator - rest.begin());
    const bool last = separator == rest.end();
    const std::string_view part = rest.substr(0, length);
    if (is_bad_component(part, last) || !add_components(path, starts, part, form.separator)) {
      raise_error(ErrorNumber::kBadFileName, name_context(name), site);
    }
    if (last) break;
    rest.remove_prefix(length + 1);
  }
  if (path.size() == result.root) path.push_back(form.separator);
  if (path.size() > host_path_limit()) {
    // The program's own names are short: it is the current directory, named
    // for the line on standard error, that is too deep.
    ErrorContext context = name_context(name, ENAMETOOLONG);
    if (!is_separator(name.front())) context.directory = std::move(directory);
    raise_error(ErrorNumber::kBadFileName, std::move(context), site);
  }

  result.leaf = starts.empty() ? path.size() : starts.back() + 1;
  result.full_name = upper_cased(path);
  result.path = std::move(path);
  return result;
}

HostResult<std::string> find_in_other_letter_case(const FileName& name, FileSystem& files) {
  if (name.leaf >= name.path.size()) return {};
  // Drops the separator before the leaf, except at the root: "/a/b" lists "/a", but "/b" lists
  // "/", since leaf - 1 would give an empty name.
  const std::string directory = name.path.substr(0, std::max(name.leaf - 1, name.root + 1));
  const HostResult<std::vector<std::string>> listed = files.list_directory(directory);
  if (listed.error != 0) return HostResult<std::string>{{}, listed.error};
  const std::vector<std::string>& entries = listed.value;
  const std::string_view leaf = std::string_view(name.path).substr(name.leaf);
  const std::string* chosen = nullptr;
  for (const std::string& entry : entries) {
    // Taking the smallest makes the choice independent of the order the host lists entries in:
    // "LOG" wins over "Log".
    if (entry != leaf && equal_ignoring_case(entry, leaf) && (chosen == nullptr || entry < *chosen)) {
      chosen = &entry;
    }
  }
  if (chosen == nullptr) return {};
  return HostResult<std::string>{name.path.substr(0, name.leaf) + *chosen, 0};
}

HostResult<FileHandle> open_existing(const FileName& name, FileSystem& files, OpenCall open, std::string& path,
                         CallSite site) {
  path = name.path;
  const HostResult<FileHandle> exact = (files.*open)(name.path);
  if (exact.error != ENOENT) return exact;
  HostResult<std::string> other = find_in_other_letter_case(name, files);
  if (other.error != 0) {
    if (const FileResult failure = step_failure(FileStep::list_directory, other.error)) {
      raise_file_failure(*failure, name.given, site);
    }
  }
  if (other.value.empty()) return exact;
  path = std::move(other.value);
  return (files.*open)(path);
}

}  // namespace tullog
