// The line on standard error that tells a user why a run failed: the file,
// the line in it, and the cause in plain words.
#pragma once

#include <string>
#include <string_view>

#include "text_services/fatal_error.h"

// The name the program's own messages begin with.
inline constexpr std::string_view kProgramName = "tullog";

// `text` with every control character and every backslash written as a
// backslash and three octal digits, so that outside text cannot act on a
// terminal; other bytes stay as they are.
std::string visible_text(std::string_view text);

// `directory` with `home` at its start written as "~"; unchanged when it is
// not inside `home` or `home` is empty or the root.
std::string with_home_abbreviated(std::string_view directory, std::string_view home);

// "tullog: FILE: CAUSE" and a line end for `error`; a directory it names has
// `home` abbreviated.
std::string failure_line(const FatalError& error, std::string_view home);
