// The run's writes to an output stream (the report, the document), which
// keep the first failure for the end of the run instead of raising it: the
// history is written on whatever becomes of the report.
#pragma once

#include <string_view>

namespace tullog {

// Writes the bytes to `fd` at once, unbuffered, unless a write to it has
// failed since forget_output_failures: a stream that lost bytes takes no
// more, so that it never holds a report with a gap in it.
void write_output(int fd, std::string_view bytes);

// The host's error of the first write to `fd` that failed; 0 when none has.
int output_failure(int fd);

// Whether the failure says only that the reader stopped reading, which is
// no failure of the run.
bool reader_gone(int host_error);

// Forgets every failure: a new run starts with sound streams.
void forget_output_failures();

}  // namespace tullog
