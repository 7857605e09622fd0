#include "core/cores.h"

#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cerrno>

namespace qmk {

int availableCores()
{
    // The mask grows until it holds every CPU the kernel knows (machines beyond CPU_SETSIZE).
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok)
            return std::max(count, 1);
        if (errno != EINVAL)
            break;
    }
    return std::max(QThread::idealThreadCount(), 1);
}

} // namespace qmk
