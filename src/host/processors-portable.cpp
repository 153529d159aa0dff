#include <algorithm>
#include <thread>

#include "host/processors.h"

namespace tullog {

// No affinity set is asked for here: the processors the machine has.
unsigned usable_processors() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace tullog
