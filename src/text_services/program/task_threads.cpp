#include "text_services/program/task_threads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "host/signals.h"

namespace tullog {

std::vector<bool> run_tasks(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
  // Each task's own byte: threads writing next to each other write apart.
  std::vector<char> done(count, 0);
  std::atomic<std::size_t> next{0};
  const auto take_tasks = [&] {
    for (std::size_t index = next++; index < count; index = next++) {
      try {
        task(index);
        done[index] = 1;
      } catch (const std::bad_alloc&) {
        // Not done: the caller finds this result another way, and meets the
        // shortage there if it lasts.
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t wanted = std::min<std::size_t>(std::max(1u, threads), count);
  try {
    workers.reserve(wanted > 0 ? wanted - 1 : 0);
    for (std::size_t worker = 1; worker < wanted; ++worker) {
      with_signals_held([&] { workers.emplace_back(take_tasks); });
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those started, and this one, take every task.
  } catch (const std::bad_alloc&) {
    // The same, for want of memory for a thread.
  }
  take_tasks();
  for (std::thread& worker : workers) worker.join();
  return std::vector<bool>(done.begin(), done.end());
}

}  // namespace tullog
