// How many processors the process may run on at once.
#pragma once

namespace tullog {

// The processors the process may be scheduled on: the affinity set where
// the host has one, else the processors the machine has; at least 1.
unsigned usable_processors();

}  // namespace tullog
