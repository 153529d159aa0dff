// The room of failures: this header, and the table of every number's
// facts (error_table.h); every other room raises through it.
//
// The failure model: numbered fatal errors and their one-line report, and
// the stop a terminating signal makes.
//
// Who throws: raise_error and stop_if_signalled, which the services
// (src/text_services/) alone call, and raise_again, by which the run
// sequence raises a held failure and the channels one they made as a value;
// the program's own steps (src/analysis/) raise no failure of their own.
// Who holds: a failure that must wait until what comes before it is
// reported is a value until the run sequence raises it again:
// read_line_or_failure gives a directory line's failure as one
// (failure_value), and NumberReading holds the one a number's text would
// raise. Below them, a channel step gives its failure back as a FileResult
// for the channel table to raise, and a host call gives a HostResult and
// decides nothing.
// Who catches: the end sequence (program_run), which reports a FatalError
// and ends the run, and ends it without a report for a SignalStop. Nothing
// else in the program catches either. The few other catches take what the
// standard library throws and make it the program's own: the channels
// make memory running out a numbered error of theirs (7 as a channel opens,
// 14 as a line is put together); reading ahead is left to the program when
// its thread cannot start or has no memory, and so is a task of run_tasks
// that has no memory or a thread that cannot start; and with_signals_held
// puts the signal mask back as a thread starts and throws on what it caught.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tullog {

// Where an operation was called from: a fixed position, which the error
// report prints. Each call the program's own steps make to a service that can
// fail passes a position of its own, named in one table, so that a location
// names one call and stays the same however the code around it is edited. A
// service takes `CallSite site = {}` as its last parameter and passes it on to
// the services it calls, so an error deep inside reports the outermost call;
// position 0 is a call from outside the program's steps, as from a test.
struct CallSite {
  std::uint16_t position = 0;
  friend constexpr bool operator==(CallSite, CallSite) = default;
};

// The end sequence's own places: the run's body as a whole, for a failure
// that no service raised (memory running out), and the closing of the
// channels at the normal end. The program's steps number theirs above these.
inline constexpr CallSite kRunBody{0x00FF};
inline constexpr CallSite kEndOfRun{0x0100};

// The error numbers the services raise.
enum class ErrorNumber : std::uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceFault = 25,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

// What a failure concerned, filled where it is found, so that the line for
// standard error can name it; a field left empty or 0 names nothing.
struct ErrorContext {
  std::string file;        // the file's name as the program gives it
  std::string directory;   // where a file that was not found was looked for, or could not be written
  std::string same_as;     // the name an earlier open gave the same file
  bool directory_removed = false;  // that directory has been removed, so nothing is found there
  std::uint64_t line = 0;  // the line of that file, counted from 1
  std::string field;       // what part of the line it was, such as "minutes field"
  std::string field_text;  // the text found there
  int host_error = 0;      // the host's own error code
  bool standard_output = false;  // the file is standard output, which the report would be written into
};

// A raised fatal error: its number, the call site it is reported at, and
// what it concerned (null when nothing is named). The context is held apart,
// so that a failure kept as a value while a pass goes on stays small.
struct FatalError {
  ErrorNumber number;
  CallSite site;
  std::shared_ptr<ErrorContext> context = {};
};

// Ends the current operation with error `number`, throwing its FatalError.
[[noreturn]] void raise_error(ErrorNumber number, CallSite site = {});

// The same, naming what failed.
[[noreturn]] void raise_error(ErrorNumber number, ErrorContext context, CallSite site = {});

// The failure raise_error would throw, as a value: to be held until what
// comes before it is done.
FatalError failure_value(ErrorNumber number, ErrorContext context, CallSite site = {});

// Raises a failure held as a value until now, as it was first made.
[[noreturn]] void raise_again(const FatalError& error);

// The message of an error number; "Unprintable error" for one without a row.
std::string_view error_message(ErrorNumber number);

// The number as the reports print it.
constexpr int error_code(ErrorNumber number) { return static_cast<int>(number); }

// The location value of a call site: "XXXX:YYYY", the code area and the
// position, in hexadecimal.
std::string location_text(CallSite site);

// The report line of a numbered error, without the line ends around it.
std::string error_report_text(const FatalError& error);

// The run stopped by a terminating signal. It ends through the end sequence
// as a fatal error does, without a report or key prompt, and the process
// then ends by that signal.
struct SignalStop {
  int signal_number;
};

// Throws SignalStop when a terminating signal has arrived: file and console
// operations call it before they touch their file or screen.
void stop_if_signalled();

}  // namespace tullog
