// The transfers from a file made on a thread of its own, a number of them
// ahead of the program, while the program works on the data of the ones
// before: reading then costs the program next to none of its own time. The
// transfers are the same, in the same order, as reading without it; those
// made ahead and not collected are dropped.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/file_system.h"

namespace tullog::detail {

// How many transfers the thread makes ahead: 1 MiB of them; more gave no
// more speed and cost pages to set up. It sleeps
// when all are made and is woken when half of them are collected, so that the
// time it takes to wake is spent on those left; a program that has collected
// all there are is woken once half of them wait.
constexpr std::size_t kReadAheadDepth = 16;

class ReadAhead {
 public:
  // Starts reading `size` bytes a transfer from `handle` into buffers of
  // its own of `room` bytes, the bytes past `size` NULs. Throws std::system_error when no
  // thread can start.
  ReadAhead(FileSystem& files, FileHandle handle, std::size_t size, std::size_t room);
  // Waits for a transfer under way and ends the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Waits for the next transfer and gives what it read, its buffer
  // exchanged for `buffer` (of `room` bytes, whose data is no longer
  // needed). After the end of the file or a failed transfer there are no
  // more. Nothing, with `buffer` kept, when the thread found no memory for
  // the transfer's buffer: it was not made, and there are no more; the
  // caller makes it instead.
  std::optional<HostResult<std::size_t>> collect(std::unique_ptr<char[]>& buffer);

 private:
  void transfer_all();

  FileSystem& files_;
  const FileHandle handle_;
  const std::size_t size_;
  const std::size_t room_;
  // A ring: the transfers made and not collected stand from slot collected_ on.
  std::array<std::unique_ptr<char[]>, kReadAheadDepth> buffers_;
  std::array<HostResult<std::size_t>, kReadAheadDepth> got_;
  std::array<bool, kReadAheadDepth> unmade_{};  // no buffer could be had for the transfer
  std::uint64_t collected_ = 0;
  std::uint64_t made_ = 0;
  bool finished_ = false;  // the end or a failure is among those made
  bool ending_ = false;
  bool reader_asleep_ = false;
  bool collector_asleep_ = false;
  std::mutex mutex_;
  std::condition_variable reader_wakes_;
  std::condition_variable collector_wakes_;
  std::thread thread_;
};

}  // namespace tullog::detail
