/*
 * Each write goes straight to the host, and the first error of a descriptor is kept in a
 * process-wide list that later writes consult.
 */
#include "text_services/channels/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/process.h"

namespace tullog {

namespace {

struct StreamFailure {
  int fd;
  int host_error;
};

// A run writes to a stream or two: a list is all the lookup needs.
std::vector<StreamFailure>& failures() {
  static std::vector<StreamFailure> all;
  return all;
}

}  // namespace

void write_output(int fd, std::string_view bytes) {
  // A failed fd returns here, so its first error is never joined by a second.
  if (bytes.empty() || output_failure(fd) != 0) return;
  if (const int error = write_bytes(fd, bytes).error; error != 0) failures().push_back(StreamFailure{fd, error});
}

int output_failure(int fd) {
  const std::vector<StreamFailure>& all = failures();
  const auto found = std::find_if(all.begin(), all.end(), [fd](const StreamFailure& f) { return f.fd == fd; });
  return found == all.end() ? 0 : found->host_error;
}

// Under SIGPIPE's default action the process would end before EPIPE could be seen here.
bool reader_gone(int host_error) { return host_error == EPIPE; }

void forget_output_failures() { failures().clear(); }

}  // namespace tullog
