// The texts the tests build their call logs from, and the end-to-end tests
// compare the program's output with.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_platform.h"

namespace tullog {

inline constexpr std::string_view kCrLf = "\r\n";

inline std::string today() { return test_platform::local_date("%m-%d-%y"); }

// A connect line: the called name in columns 40-63, then the number dialled.
// Read as a minutes line, it holds 4 (columns 28 and 29 are "04").
inline std::string connect_line(std::string_view name) {
  std::string line = "CONNECT 2400  06/11/24  21:04:17";
  line.resize(39, ' ');
  line += name;
  if (name.size() < 24) line.resize(63, ' ');
  return line + "  555-0199";
}

// A minutes line: `field` from column 28 on (the minutes are in columns 28
// and 29), then `after`.
inline std::string minutes_line(std::string_view field, std::string_view after = " minutes") {
  std::string line = "10:09:40  Hung up, on line";
  line.resize(27, ' ');
  line += field;
  line += after;
  return line;
}

inline std::string lines(std::initializer_list<std::string> all) {
  std::string text;
  for (const std::string& line : all) {
    text += line;
    text += kCrLf;
  }
  return text;
}

inline std::string lines_of(const std::vector<std::string>& all) {
  std::string text;
  for (const std::string& line : all) text += line + std::string(kCrLf);
  return text;
}

// The report of a failure at `location`.
inline std::string error_report(std::string_view message, std::string_view location) {
  return "\r\n" + std::string(message) + " in module TULLOG10 at address " + std::string(location) + "\r\n";
}

// Where the program reports the failures the end-to-end cases make: one
// location for each call of the program's own steps that fails in them.
inline constexpr std::string_view kAtOpenDirectory = "1C4E:0101";
inline constexpr std::string_view kAtOpenLogForDate = "1C4E:0102";
inline constexpr std::string_view kAtOpenHistory = "1C4E:0104";
inline constexpr std::string_view kAtReadDirectory = "1C4E:0105";
inline constexpr std::string_view kAtTallyLog = "1C4E:0107";
inline constexpr std::string_view kAtCloseHistory = "1C4E:010B";
inline constexpr std::string_view kAtStartDateLine = "1C4E:1002";
inline constexpr std::string_view kAtMinutesValue = "1C4E:1003";

inline std::string screen_heading(std::string_view start_date) {
  return "     {TULMA} Log Analyzer V1.0\r\n \r\n     Starting: " + std::string(start_date) +
         "               Ending: " + today() + "\r\n     =================================================\r\n \r\n";
}

inline std::string screen_entry(std::string_view name, std::string_view minutes, std::string_view calls) {
  return std::string(name) + std::string(minutes) + " Mins." + std::string(calls) + " Calls\r\n";
}

inline std::string screen_totals(std::string_view minutes, std::string_view calls) {
  return " ===========  ==========\r\n     TOTALS:" + std::string(minutes) + "Mins." + std::string(calls) +
         "Calls\r\n \r\n     =================================================\r\n \r\n";
}

inline std::string history_header(std::string_view start_date) {
  return " \r\n {TULMA} Log Analyzer V1.0\r\n \r\n Start Date: " + std::string(start_date) +
         "                    Stop Date: " + today() +
         "\r\n ===========================================================\r\n \r\n";
}

inline std::string history_totals(std::string_view minutes, std::string_view calls) {
  return "                                   ---------      ----------\r\n TOTALS                           " +
         std::string(minutes) + " Mins.     " + std::string(calls) +
         " Calls\r\n ===========================================================\r\n \r\n";
}

}  // namespace tullog
