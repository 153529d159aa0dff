#include "text_services/program/failure_line.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/file_system.h"
#include "text_services/failures/error_table.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr unsigned char kFirstMultiByte = 0x80;

// UTF-8: the byte ranges of the characters of two to four bytes, by their
// first byte; the second byte has a range of its own where a first byte
// would otherwise allow an overlong form, a surrogate or a code above U+10FFFF.
struct Utf8Lead {
  unsigned char first_low, first_high;
  std::size_t length;
  unsigned char second_low, second_high;
};
constexpr unsigned char kFollowLow = 0x80;
constexpr unsigned char kFollowHigh = 0xBF;
constexpr std::array kUtf8Leads = std::to_array<Utf8Lead>({
    {0xC2, 0xDF, 2, kFollowLow, kFollowHigh},
    {0xE0, 0xE0, 3, 0xA0, kFollowHigh},
    {0xE1, 0xEC, 3, kFollowLow, kFollowHigh},
    {0xED, 0xED, 3, kFollowLow, 0x9F},
    {0xEE, 0xEF, 3, kFollowLow, kFollowHigh},
    {0xF0, 0xF0, 4, 0x90, kFollowHigh},
    {0xF1, 0xF3, 4, kFollowLow, kFollowHigh},
    {0xF4, 0xF4, 4, kFollowLow, 0x8F},
});
// U+0080 to U+009F, the C1 controls, all begin with this byte.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1Last = 0x9F;

// The length of the well-formed UTF-8 character `text` starts with; 0 when
// its first bytes form none.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byte(0) < lead.first_low || byte(0) > lead.first_high) continue;
    if (text.size() < lead.length || byte(1) < lead.second_low || byte(1) > lead.second_high) return 0;
    for (std::size_t at = 2; at < lead.length; ++at) {
      if (byte(at) < kFollowLow || byte(at) > kFollowHigh) return 0;
    }
    return lead.length;
  }
  return 0;
}

bool is_c1_control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == kC1Lead &&
         static_cast<unsigned char>(character[1]) <= kC1Last;
}

std::string lower_first(std::string text) {
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  }
  return text;
}

// The host's own words for `host_error`, as the middle of a line has them.
std::string host_words(int host_error) { return lower_first(std::strerror(host_error)); }

// The number's words, told more closely by the host's error where the
// table has words for it; a host error the table does not know adds the
// host's own text, which cannot speak for another number.
std::string host_cause(int host_error, ErrorNumber number) {
  std::string words(error_words(number, host_error));
  if (host_error != 0 && !is_known_host_error(host_error)) words += " (" + host_words(host_error) + ")";
  return words;
}

std::string number_cause(ErrorNumber number) { return std::string(error_words(number)); }

// How a line names the directory the failure was met in.
std::string directory_text(const ErrorContext& context, std::string_view home) {
  return visible_text(with_home_abbreviated(context.directory, home), host_path_form());
}

// A file that could not be created or written in its directory, which is
// named: the directory is what the user would change.
bool unwritable_in_directory(const ErrorContext& context) {
  const int host_error = context.host_error;
  return !context.directory.empty() && (host_error == EACCES || host_error == EPERM || host_error == EROFS);
}

std::string unwritable_cause(const ErrorContext& context, std::string_view home) {
  const std::string directory = directory_text(context, home);
  if (context.host_error == EROFS) return directory + " is on a read-only file system";
  return "permission denied in " + directory;
}

// "tullog: NAME: ", the start of a line about the file or directory `name`.
std::string line_about(std::string_view name) {
  return std::string(kProgramName) + ": " + visible_text(name, host_path_form()) + ": ";
}

std::string cause(const FatalError& error, std::string_view home) {
  static const ErrorContext kNothingNamed;
  const ErrorContext& context = error.context ? *error.context : kNothingNamed;
  const std::string line = "line " + std::to_string(context.line);
  if (!context.field.empty()) {
    std::string what = line + ": the " + context.field + " \"" + visible_text(context.field_text) + "\" ";
    if (error.number == ErrorNumber::kTypeMismatch) return what + "is not a number";
    if (error.number == ErrorNumber::kOverflow) return what + "is too large";
    return what + number_cause(error.number);
  }
  if (context.line != 0 && error.number == ErrorNumber::kIllegalFunctionCall) {
    return line + " is longer than " + std::to_string(kLongestLine) + " characters";
  }
  if (context.line != 0) return line + ": " + number_cause(error.number);
  if (context.directory_removed) {
    const std::string directory =
        context.directory.empty() ? "the current directory" : "the directory " + directory_text(context, home);
    return "file not found: " + directory + " has been removed";
  }
  if (error.number == ErrorNumber::kFileNotFound && context.host_error == ENOENT && !context.directory.empty()) {
    return "file not found in " + directory_text(context, home);
  }
  if (context.standard_output) return "standard output is this file";
  if (!context.same_as.empty()) return "the same file as " + visible_text(context.same_as, host_path_form());
  if (unwritable_in_directory(context)) return unwritable_cause(context, home);
  if (context.host_error == ENAMETOOLONG && !context.directory.empty()) {
    return "its path is longer than the system allows, in " + directory_text(context, home);
  }
  return host_cause(context.host_error, error.number);
}

}  // namespace

std::string visible_text(std::string_view text, PathForm form) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](std::string_view bytes) {
    for (const char c : bytes) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
      shown += escaped;
    }
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto code = static_cast<unsigned char>(text[at]);
    if (code < kFirstMultiByte) {
      const bool backslash_kept = form.separator == '\\';
      if (code < kFirstPrintable || code == kDelete || (text[at] == '\\' && !backslash_kept)) {
        escape(text.substr(at, 1));
      } else {
        shown += text[at];
      }
      ++at;
      continue;
    }
    const std::size_t length = utf8_length(text.substr(at));
    if (length == 0) {
      escape(text.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    if (is_c1_control(character)) {
      escape(character);
    } else {
      shown += character;
    }
    at += length;
  }
  return shown;
}

std::string with_home_abbreviated(std::string_view directory, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/" || !directory.starts_with(home)) return std::string(directory);
  const std::string_view rest = directory.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::string(directory);
  std::string abbreviated = "~";
  abbreviated.append(rest);
  return abbreviated;
}

std::string failure_line(const FatalError& error, std::string_view home, std::string_view advice) {
  std::string line = error.context && !error.context->file.empty() ? line_about(error.context->file)
                                                                    : std::string(kProgramName) + ": ";
  line += cause(error, home);
  if (!advice.empty() && error.context && unwritable_in_directory(*error.context)) {
    line += " (";
    line += advice;
    line += ')';
  }
  line += '\n';
  return line;
}

std::string directory_failure_line(std::string_view directory, int host_error) {
  std::string words;
  if (host_error == ENOENT) {
    words = "no such directory";
  } else if (host_error == ENOTDIR) {
    words = "not a directory";
  } else if (const std::optional<ErrorNumber> number = host_error_number(FileStep::open_input, host_error)) {
    // Not a numbered failure: the words of the number the host's error
    // raises when a file is opened.
    words = error_words(*number, host_error);
  } else {
    words = host_words(host_error);
  }
  return line_about(directory) + words + "\n";
}

std::string lf_only_line(std::string_view file, std::string_view consequence) {
  return line_about(file) + "its lines end with LF only, " + std::string(consequence) + "\n";
}

std::string lock_wait_line(std::string_view file, std::chrono::milliseconds limit) {
  return line_about(file) + host_cause(EWOULDBLOCK, ErrorNumber::kPermissionDenied) + "; waiting up to " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds\n";
}

std::string output_failure_line(int host_error) {
  // No number is reported for standard output, so the words are those of
  // the number a failed write to a file would raise, or the host's own.
  const std::optional<ErrorNumber> number = host_error_number(FileStep::write, host_error);
  const std::string words = number ? host_cause(host_error, *number) : host_words(host_error);
  return std::string(kProgramName) + ": cannot write to standard output: " + words + "\n";
}

}  // namespace tullog
