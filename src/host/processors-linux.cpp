#include <sched.h>

#include <algorithm>
#include <thread>

#include "host/processors.h"

namespace tullog {

// A process confined to some cores (taskset, a container's cpuset) is
// slowed, not sped, by more threads than it has cores.
unsigned usable_processors() {
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return machine;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? std::min(machine, static_cast<unsigned>(count)) : machine;
}

}  // namespace tullog
