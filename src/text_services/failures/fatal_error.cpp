/*
 * Builds numbered failures, throws them and words their report. A failure with a context is made
 * by failure_value whether it is held or thrown at once, so both carry the same facts. The report
 * uses only the number and site, never the context.
 */
#include "text_services/failures/fatal_error.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "host/signals.h"
#include "text_services/failures/error_table.h"

namespace tullog {

namespace {

constexpr std::string_view kModuleName = "TULLOG10";

// The program's code area, printed before the colon of every location.
constexpr unsigned kCodeArea = 0x1C4E;

}  // namespace

void raise_error(ErrorNumber number, CallSite site) {
  throw FatalError{number, site};
}

FatalError failure_value(ErrorNumber number, ErrorContext context, CallSite site) {
  return FatalError{number, site, std::make_shared<ErrorContext>(std::move(context))};
}

void raise_error(ErrorNumber number, ErrorContext context, CallSite site) {
  throw failure_value(number, std::move(context), site);
}

// Throws a copy that shares the held failure's context.
void raise_again(const FatalError& error) { throw error; }

std::string_view error_message(ErrorNumber number) { return error_row(number).message; }

std::string location_text(CallSite site) {
  // Four digits, a colon, four digits and the terminator: position 0x00FF gives "1C4E:00FF". A
  // 16-bit position cannot need more.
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
  // Zero means no signal is recorded.
  if (const int signal_number = recorded_signal(); signal_number != 0) throw SignalStop{signal_number};
}

}  // namespace tullog
