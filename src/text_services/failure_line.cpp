/*
 * Builds the messages, each one line ending in a line feed, that tell a user why a run failed: the
 * program's name, the file or directory, then the cause. failure_line writes the head and leaves
 * the words to cause, which tries the facts in the error's context in a fixed order and falls back
 * on two tables, by host error code and then by error number. File names, directories and field
 * texts pass through visible_text before they are joined. The functions return strings and write
 * to no stream themselves.
 */
#include "text_services/failure_line.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/file_system.h"
#include "text_services/sequential_file.h"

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
// The first-byte ranges do not overlap, so at most one row fits. 0xC0, 0xC1 and 0xF5 upwards are
// in no row and begin no character.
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
  // The cast matters where char is signed: 0xC3 would otherwise compare as a negative number.
  // `text` must not be empty, since byte(0) is read before its size is tested.
  const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byte(0) < lead.first_low || byte(0) > lead.first_high) continue;
    // The size test comes first, so that a character cut off at the end of the text is refused
    // before its missing bytes are read.
    if (text.size() < lead.length || byte(1) < lead.second_low || byte(1) > lead.second_high) return 0;
    for (std::size_t at = 2; at < lead.length; ++at) {
      if (byte(at) < kFollowLow || byte(at) > kFollowHigh) return 0;
    }
    return lead.length;
  }
  return 0;
}

// Expects one character that utf8_length accepted: its second byte is then at least 0x80, and only
// the upper bound needs a test.
bool is_c1_control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == kC1Lead &&
         static_cast<unsigned char>(character[1]) <= kC1Last;
}

struct NumberWords {
  ErrorNumber number;
  std::string_view words;
};

// The causes by error number, for a failure the host gave no code for.
constexpr std::array kNumberWords = std::to_array<NumberWords>({
    {ErrorNumber::kIllegalFunctionCall, "illegal function call"},
    {ErrorNumber::kOverflow, "a number too large to hold"},
    {ErrorNumber::kOutOfMemory, "out of memory"},
    {ErrorNumber::kTypeMismatch, "a text that is not a number"},
    {ErrorNumber::kOutOfStringSpace, "out of memory"},
    {ErrorNumber::kDeviceFault, "device fault"},
    {ErrorNumber::kFileNotFound, "file not found"},
    {ErrorNumber::kDeviceIoError, "input/output error"},
    {ErrorNumber::kDiskFull, "disk full"},
    {ErrorNumber::kBadRecordNumber, "cannot be positioned"},
    {ErrorNumber::kBadFileName, "not a usable file name"},
    {ErrorNumber::kTooManyFiles, "too many files open"},
    {ErrorNumber::kDeviceUnavailable, "device unavailable"},
    {ErrorNumber::kPermissionDenied, "permission denied"},
    {ErrorNumber::kDiskNotReady, "disk not ready"},
    {ErrorNumber::kDiskMediaError, "disk-media error"},
    {ErrorNumber::kPathFileAccessError, "access refused"},
    {ErrorNumber::kPathNotFound, "a directory on its path does not exist"},
});

// Rows are searched from the top and the first match wins, so two names for one code, as EAGAIN
// and EWOULDBLOCK are on Linux, do no harm here.
struct HostWords {
  int host_error;
  std::string_view words;
};

// The causes by the host's error code, where it tells more than the number.
constexpr std::array kHostWords = std::to_array<HostWords>({
    {ENOENT, "a directory on its path does not exist"},
    {ENOTDIR, "a directory on its path does not exist"},
    // Only the lock on the history file waits for no one.
    {EWOULDBLOCK, "another run is writing it"},
    {EAGAIN, "another run is writing it"},
    {EROFS, "the file system is read-only"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {EISDIR, "it is a directory"},
    {kQuotaExceeded, "disk quota exceeded"},
    {EIO, "input/output error"},
    {ENXIO, "device unavailable"},
    {ENODEV, "device unavailable"},
    {EMFILE, "too many files open"},
    {ENFILE, "too many files open"},
    {ENOMEM, "out of memory"},
});

// Changes ASCII capitals only, whatever the locale, because the words follow a colon: "Bad
// address" becomes "bad address".
std::string lower_first(std::string text) {
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  }
  return text;
}

std::string host_cause(int host_error, ErrorNumber number) {
  // Not a row of the table, because the words for this code depend on the error number too.
  if (host_error == ENOSPC) return number == ErrorNumber::kTooManyFiles ? "no room for a new file" : "disk full";
  for (const HostWords& row : kHostWords) {
    if (row.host_error == host_error) return std::string(row.words);
  }
  return lower_first(std::strerror(host_error));
}

std::string number_cause(ErrorNumber number) {
  for (const NumberWords& row : kNumberWords) {
    if (row.number == number) return std::string(row.words);
  }
  return lower_first(std::string(error_message(number)));
}

// The order of the tests decides the words: a field or line in the input comes first, then what is
// known of the directory, then the host's code, and the bare error number last.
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
  // With a line but no field, this number means an overlong line; the next test would call it
  // "illegal function call".
  if (context.line != 0 && error.number == ErrorNumber::kIllegalFunctionCall) {
    return line + " is longer than " + std::to_string(kLongestLine) + " characters";
  }
  if (context.line != 0) return line + ": " + number_cause(error.number);
  if (context.directory_removed) {
    const std::string directory =
        context.directory.empty() ? "the current directory"
                                  : "the directory " + visible_text(with_home_abbreviated(context.directory, home),
                                                                    host_path_form());
    return "file not found: " + directory + " has been removed";
  }
  // Must come before host_cause, whose row for ENOENT blames a directory on the path. ENOENT with
  // another error number still gets those words.
  if (error.number == ErrorNumber::kFileNotFound && context.host_error == ENOENT && !context.directory.empty()) {
    return "file not found in " + visible_text(with_home_abbreviated(context.directory, home), host_path_form());
  }
  if (context.standard_output) return "standard output is this file";
  if (context.host_error == ENAMETOOLONG && !context.directory.empty()) {
    return "its path is longer than the system allows, in " +
           visible_text(with_home_abbreviated(context.directory, home));
  }
  if (context.host_error != 0) return host_cause(context.host_error, error.number);
  return number_cause(error.number);
}

}  // namespace

// Bytes that form no UTF-8 character are escaped too: a lone 0xE9 becomes \351, while a
// well-formed character other than a C1 control stays as it is.
std::string visible_text(std::string_view text, PathForm form) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](std::string_view bytes) {
    for (const char c : bytes) {
      // A backslash, three digits and the closing null. The cast keeps the value at 255 or below,
      // so three octal digits are enough.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
      shown += escaped;
    }
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto code = static_cast<unsigned char>(text[at]);
    if (code < kFirstMultiByte) {
      // Where the backslash separates path parts it is shown plainly. Elsewhere it becomes \134,
      // so that a typed \033 cannot be mistaken for an escaped byte.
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
      // Moves on by one byte only, so that a good character right after a bad byte is still found:
      // 0xC3 then "A" gives \303A.
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    if (is_c1_control(character)) {
      // Both bytes are escaped: U+009B becomes \302\233.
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
  // The match must end at a whole path part: with home "/home/u", "/home/u/x" becomes "~/x" but
  // "/home/user" stays unchanged.
  if (!rest.empty() && rest.front() != '/') return std::string(directory);
  std::string abbreviated = "~";
  abbreviated.append(rest);
  return abbreviated;
}

// Without a file in the context the cause follows the program's name directly, as in "tullog: out
// of memory".
std::string failure_line(const FatalError& error, std::string_view home) {
  std::string line(kProgramName);
  line += ": ";
  if (error.context && !error.context->file.empty()) {
    line += visible_text(error.context->file, host_path_form());
    line += ": ";
  }
  line += cause(error, home);
  line += '\n';
  return line;
}

std::string directory_failure_line(std::string_view directory, int host_error) {
  std::string words;
  // Here the code speaks of the directory itself, so the table's words about a directory on its
  // path would mislead.
  if (host_error == ENOENT) {
    words = "no such directory";
  } else if (host_error == ENOTDIR) {
    words = "not a directory";
  } else {
    words = host_cause(host_error, ErrorNumber::kPathNotFound);
  }
  return std::string(kProgramName) + ": " + visible_text(directory, host_path_form()) + ": " + words + "\n";
}

// `consequence` is joined unchanged, so the caller must pass words fit to be shown as they stand.
std::string lf_only_line(std::string_view file, std::string_view consequence) {
  return std::string(kProgramName) + ": " + visible_text(file, host_path_form()) + ": lines end with LF only; " +
         std::string(consequence) + "\n";
}

}  // namespace tullog
