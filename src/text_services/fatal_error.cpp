#include "text_services/fatal_error.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/signals.h"

namespace tullog {

namespace {

struct MessageRow {
  int number;
  std::string_view message;
};

constexpr std::array<MessageRow, 23> kMessages{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceFault, "Device fault"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadRecordNumber, "Bad record number"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kUnprintableError, "Unprintable error"},
}};

constexpr std::string_view kModuleName = "TULLOG10";

// The program's code area, printed before the colon of every location.
constexpr unsigned kCodeArea = 0x1C4E;

}  // namespace

void raise_error(int number, CallSite site) {
  throw FatalError{static_cast<std::uint8_t>(number), site};
}

void raise_error(int number, ErrorContext context, CallSite site) {
  throw FatalError{static_cast<std::uint8_t>(number), site, std::make_shared<ErrorContext>(std::move(context))};
}

void raise_again(const FatalError& error) { throw error; }

std::string_view error_message(int number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) return row.message;
  }
  return "Unprintable error";
}

std::string location_text(CallSite site) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", kCodeArea, unsigned{site.position});
  return text;
}

std::string error_report_text(const FatalError& error) {
  std::string text(error_message(error.number));
  text += " in ";
  text += "module ";
  text += kModuleName.substr(0, 8);
  text += " at address ";
  text += location_text(error.site);
  return text;
}

void stop_if_signalled() {
  if (const int signal_number = recorded_signal(); signal_number != 0) throw SignalStop{signal_number};
}

}  // namespace tullog
