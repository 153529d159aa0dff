#include "text_services/failure_line.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/file_system.h"
#include "text_services/sequential_file.h"

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;

struct NumberWords {
  int number;
  std::string_view words;
};

// The causes by error number, for a failure the host gave no code for.
constexpr std::array kNumberWords = std::to_array<NumberWords>({
    {kIllegalFunctionCall, "illegal function call"},
    {kOverflow, "a number too large to hold"},
    {kOutOfMemory, "out of memory"},
    {kTypeMismatch, "a text that is not a number"},
    {kOutOfStringSpace, "out of memory"},
    {kDeviceFault, "device fault"},
    {kFileNotFound, "file not found"},
    {kDeviceIoError, "input/output error"},
    {kDiskFull, "disk full"},
    {kBadRecordNumber, "cannot be positioned"},
    {kBadFileName, "not a usable file name"},
    {kTooManyFiles, "too many files open"},
    {kDeviceUnavailable, "device unavailable"},
    {kPermissionDenied, "permission denied"},
    {kDiskNotReady, "disk not ready"},
    {kDiskMediaError, "disk-media error"},
    {kPathFileAccessError, "access refused"},
    {kPathNotFound, "a directory on its path does not exist"},
});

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

std::string lower_first(std::string text) {
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  }
  return text;
}

std::string host_cause(int host_error, int number) {
  if (host_error == ENOSPC) return number == kTooManyFiles ? "no room for a new file" : "disk full";
  for (const HostWords& row : kHostWords) {
    if (row.host_error == host_error) return std::string(row.words);
  }
  return lower_first(std::strerror(host_error));
}

std::string number_cause(int number) {
  for (const NumberWords& row : kNumberWords) {
    if (row.number == number) return std::string(row.words);
  }
  return lower_first(std::string(error_message(number)));
}

std::string cause(const FatalError& error, std::string_view home) {
  static const ErrorContext kNothingNamed;
  const ErrorContext& context = error.context ? *error.context : kNothingNamed;
  const std::string line = "line " + std::to_string(context.line);
  if (!context.field.empty()) {
    std::string what = line + ": the " + context.field + " \"" + visible_text(context.field_text) + "\" ";
    if (error.number == kTypeMismatch) return what + "is not a number";
    if (error.number == kOverflow) return what + "is too large";
    return what + number_cause(error.number);
  }
  if (context.line != 0 && error.number == kIllegalFunctionCall) {
    return line + " is longer than " + std::to_string(kLongestLine) + " characters";
  }
  if (context.line != 0) return line + ": " + number_cause(error.number);
  if (error.number == kFileNotFound && context.host_error == ENOENT && !context.directory.empty()) {
    return "file not found in " + visible_text(with_home_abbreviated(context.directory, home));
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

std::string visible_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < kFirstPrintable || code == kDelete || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", code);
      shown += escape;
    } else {
      shown += c;
    }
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

std::string failure_line(const FatalError& error, std::string_view home) {
  std::string line(kProgramName);
  line += ": ";
  if (error.context && !error.context->file.empty()) {
    line += visible_text(error.context->file);
    line += ": ";
  }
  line += cause(error, home);
  line += '\n';
  return line;
}
