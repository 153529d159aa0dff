/*
 * Throws the numbered fatal errors and the signal stop, and words the report of an error. A
 * FatalError carries its number and call site from the raise to the report, which looks the
 * message up by number and prints the site as a location. A signal stop is a separate type, so a
 * handler for FatalError lets it pass.
 */
#include "text_services/fatal_error.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/signals.h"

namespace tullog {

namespace {

struct MessageRow {
  ErrorNumber number;
  std::string_view message;
};

// The size must follow the rows: too small does not compile, too large leaves empty rows with
// number 0.
constexpr std::array<MessageRow, 23> kMessages{{
    {ErrorNumber::kIllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::kOverflow, "Overflow"},
    {ErrorNumber::kOutOfMemory, "Out of memory"},
    {ErrorNumber::kTypeMismatch, "Type mismatch"},
    {ErrorNumber::kOutOfStringSpace, "Out of string space"},
    {ErrorNumber::kDeviceFault, "Device fault"},
    {ErrorNumber::kBadFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::kFileNotFound, "File not found"},
    {ErrorNumber::kBadFileMode, "Bad file mode"},
    {ErrorNumber::kFileAlreadyOpen, "File already open"},
    {ErrorNumber::kDeviceIoError, "Device I/O error"},
    {ErrorNumber::kDiskFull, "Disk full"},
    {ErrorNumber::kInputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::kBadRecordNumber, "Bad record number"},
    {ErrorNumber::kBadFileName, "Bad file name"},
    {ErrorNumber::kTooManyFiles, "Too many files"},
    {ErrorNumber::kDeviceUnavailable, "Device unavailable"},
    {ErrorNumber::kPermissionDenied, "Permission denied"},
    {ErrorNumber::kDiskNotReady, "Disk not ready"},
    {ErrorNumber::kDiskMediaError, "Disk-media error"},
    {ErrorNumber::kPathFileAccessError, "Path/File access error"},
    {ErrorNumber::kPathNotFound, "Path not found"},
    {ErrorNumber::kUnprintableError, "Unprintable error"},
}};

constexpr std::string_view kModuleName = "TULLOG10";

// The program's code area, printed before the colon of every location.
constexpr unsigned kCodeArea = 0x1C4E;

}  // namespace

void raise_error(ErrorNumber number, CallSite site) {
  throw FatalError{number, site};
}

void raise_error(ErrorNumber number, ErrorContext context, CallSite site) {
  // Copies of the thrown error share this one context, so holding a failure as a value copies only
  // a pointer.
  throw FatalError{number, site, std::make_shared<ErrorContext>(std::move(context))};
}

void raise_again(const FatalError& error) { throw error; }

std::string_view error_message(ErrorNumber number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) return row.message;
  }
  return "Unprintable error";
}

std::string location_text(CallSite site) {
  // Exactly four digits, a colon, four digits and the terminator; a 16-bit position cannot need
  // more.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", kCodeArea, unsigned{site.position});
  return text;
}

// A full disk at kEndOfRun gives "Disk full in module TULLOG10 at address 1C4E:0100".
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
  // A recorded signal of 0 means none has arrived, and the call then simply returns.
  if (const int signal_number = recorded_signal(); signal_number != 0) throw SignalStop{signal_number};
}

}  // namespace tullog
