#include "text_services/channels/read_ahead.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "host/signals.h"

namespace tullog::detail {

namespace {

// How many transfers wait before the program, caught up with the reader, is woken.
constexpr std::uint64_t kCollectorWakeBatch = kReadAheadDepth / 2;

}  // namespace

ReadAhead::ReadAhead(FileSystem& files, FileHandle handle, std::size_t size, std::size_t room)
    : files_(files), handle_(handle), size_(size), room_(room) {
  with_signals_held([this] { thread_ = std::thread([this] { transfer_all(); }); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  reader_wakes_.notify_one();
  thread_.join();
}

std::optional<HostResult<std::size_t>> ReadAhead::collect(std::unique_ptr<char[]>& buffer) {
  std::unique_lock<std::mutex> lock(mutex_);
  // After the last transfer there is none to wait for.
  assert(!finished_ || made_ > collected_);
  if (made_ == collected_) {
    // Caught up with the reader: woken only once a few transfers wait, as
    // each wake-up costs the reader a call on the way.
    collector_asleep_ = true;
    collector_wakes_.wait(lock, [this] { return made_ - collected_ >= kCollectorWakeBatch || (finished_ && made_ > collected_); });
    collector_asleep_ = false;
  }
  const std::size_t slot = collected_++ % kReadAheadDepth;
  if (unmade_[slot]) return std::nullopt;
  std::swap(buffer, buffers_[slot]);
  // Read before the slot is given back to the reader.
  const HostResult<std::size_t> got = got_[slot];
  const bool wake = reader_asleep_ && !finished_ && made_ - collected_ <= kReadAheadDepth / 2;
  lock.unlock();
  if (wake) reader_wakes_.notify_one();
  return got;
}

void ReadAhead::transfer_all() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    reader_asleep_ = true;
    reader_wakes_.wait(lock, [this] { return ending_ || (!finished_ && made_ - collected_ < kReadAheadDepth); });
    reader_asleep_ = false;
    if (ending_) return;
    const std::size_t slot = made_ % kReadAheadDepth;
    lock.unlock();
    // The slot is the reader's until the transfer is made: its buffer is
    // set up here, on this thread's time, when first needed. Only the room
    // past the data is set: a transfer writes the rest. Without memory for
    // it the transfer is left to the program, which has a buffer: this
    // thread makes no more.
    if (!buffers_[slot]) {
      buffers_[slot].reset(new (std::nothrow) char[room_]);
      if (buffers_[slot]) std::fill(buffers_[slot].get() + size_, buffers_[slot].get() + room_, '\0');
    }
    const bool unmade = !buffers_[slot];
    const HostResult<std::size_t> got = unmade ? HostResult<std::size_t>{} : files_.read(handle_, buffers_[slot].get(), size_);
    lock.lock();
    got_[slot] = got;
    unmade_[slot] = unmade;
    ++made_;
    if (unmade || got.error != 0 || got.value == 0) finished_ = true;
    if (collector_asleep_ && (made_ - collected_ >= kCollectorWakeBatch || finished_)) collector_wakes_.notify_one();
  }
}

}  // namespace tullog::detail
