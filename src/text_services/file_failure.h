// Which error number a failed host file call raises.
#pragma once

// The step of a sequential-file operation a host call serves.
enum class FileStep {
  open_input,      // opening a file to read
  open_append,     // opening an existing file to append
  create,          // creating a missing file to append
  list_directory,  // looking for the file under another letter case
  describe,        // learning which file was opened, and its kind
  lock,            // locking a file opened to append
  read,
  write,
  seek,
  truncate,        // cutting off old bytes after appended text
  close,
};

// The error number for host error `host_error` in `step`; 0 when that
// failure does not stop the operation.
int file_error_number(FileStep step, int host_error);
