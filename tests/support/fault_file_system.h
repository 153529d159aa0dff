// A file system over the host's real files that records the calls made to it
// and makes chosen ones fail: the device failures, short transfers and
// refused seeks and closes that a real file cannot be made to show. It can
// also act on the files just before a chosen call, as another program might.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace tullog {

class FaultFileSystem final : public FileSystem {
 public:
  enum class Call {
    current_directory,
    open_directory,
    list_directory,
    open_for_reading,
    open_for_update,
    create_for_update,
    describe,
    describe_path,
    lock,
    read,
    read_at,
    write,
    seek,
    truncate,
    close,
    kCalls
  };

  // The `nth` call of `call` from now on (1 is the next one) fails with
  // `error`; a write first passes `taken` bytes on to the file. A fault with
  // `error` 0 is a write that takes only `taken` bytes.
  void fail(Call call, int nth, int error, std::size_t taken = 0) {
    faults_.push_back(Fault{call, count(call) + nth, error, taken});
  }

  // Runs `action` just before the `nth` call of `call` from now on.
  void before(Call call, int nth, std::function<void()> action) {
    actions_.push_back(Action{call, count(call) + nth, std::move(action)});
  }

  // Every read gives at most `size` bytes.
  void limit_reads(std::size_t size) { read_limit_ = size; }

  // Forgets the faults and actions not yet met.
  void clear_faults() {
    faults_.clear();
    actions_.clear();
  }

  // How many calls of `call` were made.
  int count(Call call) const { return counts_[static_cast<std::size_t>(call)]; }

  // The sizes asked of every read and given to every write, in order.
  const std::vector<std::size_t>& read_sizes() const { return read_sizes_; }
  const std::vector<std::size_t>& write_sizes() const { return write_sizes_; }

  PathForm path_form() const override { return host().path_form(); }

  HostResult<std::string> current_directory() override {
    if (const Fault* fault = next(Call::current_directory)) return {{}, fault->error};
    return host().current_directory();
  }

  HostResult<DirectoryHandle> open_directory(const std::string& path) override {
    if (const Fault* fault = next(Call::open_directory)) return {-1, fault->error};
    return host().open_directory(path);
  }

  HostResult<std::vector<std::string>> list_directory(DirectoryHandle from, const std::string& directory) override {
    if (const Fault* fault = next(Call::list_directory)) return {{}, fault->error};
    return host().list_directory(from, directory);
  }

  HostResult<FileHandle> open_for_reading(DirectoryHandle from, const std::string& path) override {
    if (const Fault* fault = next(Call::open_for_reading)) return {-1, fault->error};
    return host().open_for_reading(from, path);
  }

  HostResult<FileHandle> open_for_update(DirectoryHandle from, const std::string& path) override {
    if (const Fault* fault = next(Call::open_for_update)) return {-1, fault->error};
    return host().open_for_update(from, path);
  }

  HostResult<FileHandle> create_for_update(DirectoryHandle from, const std::string& path) override {
    if (const Fault* fault = next(Call::create_for_update)) return {-1, fault->error};
    return host().create_for_update(from, path);
  }

  HostResult<FileFacts> describe(FileHandle handle) override {
    if (const Fault* fault = next(Call::describe)) return {{}, fault->error};
    return host().describe(handle);
  }

  HostResult<FileFacts> describe_path(DirectoryHandle from, const std::string& path) override {
    if (const Fault* fault = next(Call::describe_path)) return {{}, fault->error};
    return host().describe_path(from, path);
  }

  HostResult<> lock(FileHandle handle) override {
    if (const Fault* fault = next(Call::lock)) return {{}, fault->error};
    return host().lock(handle);
  }

  HostResult<std::size_t> read(FileHandle handle, char* buffer, std::size_t size) override {
    read_sizes_.push_back(size);
    if (const Fault* fault = next(Call::read)) return {0, fault->error};
    return host().read(handle, buffer, std::min(size, read_limit_));
  }

  HostResult<std::size_t> read_at(FileHandle handle, std::int64_t offset, char* buffer, std::size_t size) override {
    {
      const std::lock_guard<std::mutex> one_at_a_time(*read_at_order_);
      if (const Fault* fault = next(Call::read_at)) return {0, fault->error};
    }
    return host().read_at(handle, offset, buffer, std::min(size, read_limit_));
  }

  HostResult<std::size_t> write(FileHandle handle, const char* data, std::size_t size) override {
    write_sizes_.push_back(size);
    if (const Fault* fault = next(Call::write)) {
      const HostResult<std::size_t> taken = host().write(handle, data, std::min(size, fault->taken));
      return {taken.value, fault->error};
    }
    return host().write(handle, data, size);
  }

  HostResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    if (const Fault* fault = next(Call::seek)) return {0, fault->error};
    return host().seek(handle, offset, from);
  }

  HostResult<std::int64_t> seek_data(FileHandle handle, std::int64_t offset) override {
    if (const Fault* fault = next(Call::seek)) return {0, fault->error};
    return host().seek_data(handle, offset);
  }

  HostResult<> truncate(FileHandle handle, std::int64_t length) override {
    if (const Fault* fault = next(Call::truncate)) return {{}, fault->error};
    return host().truncate(handle, length);
  }

  HostResult<> close(FileHandle handle) override {
    // A failed close still gives the handle back, as the host's does.
    const HostResult<> closed = host().close(handle);
    if (const Fault* fault = next(Call::close)) return {{}, fault->error};
    return closed;
  }

 private:
  struct Fault {
    Call call;
    int at;  // the call's number, counted from the first call
    int error;
    std::size_t taken;
  };

  struct Action {
    Call call;
    int at;
    std::function<void()> action;
  };

  static FileSystem& host() { return host_file_system(); }

  const Fault* next(Call call) {
    const int at = ++counts_[static_cast<std::size_t>(call)];
    for (const Action& action : actions_) {
      if (action.call == call && action.at == at) action.action();
    }
    for (const Fault& fault : faults_) {
      if (fault.call == call && fault.at == at) return &fault;
    }
    return nullptr;
  }

  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  std::array<int, static_cast<std::size_t>(Call::kCalls)> counts_{};
  // read_at is called on many threads at once; held apart, so that the
  // file system can still be assigned anew.
  std::shared_ptr<std::mutex> read_at_order_ = std::make_shared<std::mutex>();
  std::size_t read_limit_ = static_cast<std::size_t>(-1);
  std::vector<std::size_t> read_sizes_;
  std::vector<std::size_t> write_sizes_;
};

}  // namespace tullog
