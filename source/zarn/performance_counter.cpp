/*
 * Reads the monotonic clock as one count of nanoseconds, which setting the wall clock does not
 * move.
 */
#include "zarn/performance_counter.h"

#include <time.h>

namespace zarninternal
{

int64_t GetPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t GetPerformanceFrequency()
{
    return 1000000000;
}

} // namespace zarninternal
