#pragma once

namespace qmk {

// The number of CPUs this process may run on: its affinity mask, as taskset or a container's CPU set
// leaves it (the calling thread's mask, which new threads inherit). At least 1. Every count of worker
// threads is taken from here, so a process pinned to one core runs one fit thread, not one per core of
// the machine.
int availableCores();

} // namespace qmk
