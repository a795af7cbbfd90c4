/*
 * Counts the cores in the affinity mask, or the hardware threads if that query fails.
 */
#include "algorithms/WorkerPool.h"

#include <sched.h>

#include <algorithm>

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}
