#pragma once
// The peak of the live-allocation count, kept by the frame update and the simulation start.

#include <cstdint>

// Live allocations of every context (0 while the tracker is off).
int64_t LiveAllocationCount();
int64_t GetAllocationPeak();
void RaiseAllocationPeakTo(int64_t count);
// Once per frame: a peak below the live count grows by 1024, so the peak follows slowly.
void StepAllocationPeak();
