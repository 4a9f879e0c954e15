#pragma once
// Memory lines the game logs at fixed moments: the graphics memory with a label saying when, and the
// allocation count when a simulation starts.

#include <string>

// Graphics memory and resource counts, with a label saying when.
void LogGpuMemStats(const char* label);
// "AllocInfo [SimStart]" with the live-allocation count and its peak; nothing while no allocation is tracked.
void LogAllocInfo();

// "1.50 MiB"-style text of a byte count in units of 1024.
std::string PrettifyBytes(double bytes);
