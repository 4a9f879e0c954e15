#pragma once
// Log lines the game writes at fixed moments: the machine at start-up, the graphics memory, and the
// allocation count when a simulation starts.

#include <string>

// The memory status, the "SYSTEM INFO" block and, once known, the hardware description.
void LogSystemInfo();
// Graphics memory and resource counts, with a label saying when.
void LogGpuMemStats(const char* label);
// The live-allocation count and its peak; nothing while no allocation is tracked.
void LogAllocInfo();

// The hardware description logged by LogSystemInfo; null before pre-initialisation and after shutdown.
extern std::string* gHardwareDescription;

// "1.50 MiB"-style text of a byte count in units of 1024.
std::string PrettifyBytes(double bytes);
