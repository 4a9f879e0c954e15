/*
 * Counts live allocations through the memory tracker and keeps one process-wide peak that callers
 * raise at once or in steps.
 */
#include "gamelib/allocation_peak.h"

#include "systemlib/mem_track.h"

namespace
{
int64_t sAllocationPeak = 0;
}

int64_t LiveAllocationCount()
{
    int64_t count = 0;
    int64_t bytes = 0;
    if (!MemTrack::GetLiveTotals(-1, count, bytes))
        return 0;
    return count;
}

int64_t GetAllocationPeak()
{
    return sAllocationPeak;
}

void RaiseAllocationPeakTo(int64_t count)
{
    if (count > sAllocationPeak)
        sAllocationPeak = count;
}

void StepAllocationPeak()
{
    // One step can overshoot: peak 0 with 1 live allocation becomes 1024.
    if (sAllocationPeak < LiveAllocationCount())
        sAllocationPeak += 1024;
}
