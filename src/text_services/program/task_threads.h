// Tasks shared out among threads: each task run once, on whichever thread
// takes it next, each writing only its own result, so that nothing a task
// gives depends on which thread ran it or when.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tullog {

// Runs task(0) to task(count - 1), each once, on up to `threads` threads,
// this one among them; the others start with the terminating signals held,
// which this thread alone receives. A thread that cannot start leaves its
// share to those that did. Gives for each task whether it ran to its end:
// one that ran out of memory did not, and its result is to be found
// another way.
std::vector<bool> run_tasks(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace tullog
