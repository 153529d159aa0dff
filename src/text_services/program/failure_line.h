// The line on standard error that tells a user why a run failed: the file,
// the line in it, and the cause in plain words.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/file_system.h"
#include "text_services/failures/fatal_error.h"

namespace tullog {

// The name the program's own messages begin with.
inline constexpr std::string_view kProgramName = "tullog";

// `text` with every control character (C0, DEL and the UTF-8 forms of C1),
// every byte that is no part of a well-formed UTF-8 character, and every
// backslash unless `form` separates paths with it, written as a backslash
// and three octal digits, so that outside text cannot act on a terminal;
// the other characters stay as they are.
std::string visible_text(std::string_view text, PathForm form = {});

// `directory` with `home` at its start written as "~"; unchanged when it is
// not inside `home` or `home` is empty or the root.
std::string with_home_abbreviated(std::string_view directory, std::string_view home);

// "tullog: FILE: CAUSE" and a line end for `error`; a directory it names has
// `home` abbreviated. Paths are shown as the host spells them. A file that
// could not be written in its directory has `advice`, when given, after the
// cause in parentheses: what to do instead.
std::string failure_line(const FatalError& error, std::string_view home, std::string_view advice = {});

// "tullog: DIR: CAUSE" and a line end for a directory the run could not
// enter, the host having given `host_error`.
std::string directory_failure_line(std::string_view directory, int host_error);

// "tullog: FILE: its lines end with LF only, CONSEQUENCE" and a line end.
std::string lf_only_line(std::string_view file, std::string_view consequence);

// "tullog: FILE: another run is writing it; waiting up to N seconds" and a
// line end, N being `limit` in whole seconds.
std::string lock_wait_line(std::string_view file, std::chrono::milliseconds limit);

// "tullog: cannot write to standard output: CAUSE" and a line end, the
// host having given `host_error`.
std::string output_failure_line(int host_error);

}  // namespace tullog
