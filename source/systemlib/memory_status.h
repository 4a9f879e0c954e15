#pragma once
// The machine's and the process's memory figures, in the shape the memory report prints them. Read from
// sysinfo, /proc/meminfo and /proc/self/status; all values are bytes.

#include <cstdint>
#include <string>

struct SystemMemoryStatus
{
    uint32_t loadPercent = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPhysical = 0;
    // Physical memory and swap together: what the system can commit.
    uint64_t availablePageFile = 0;
    uint64_t totalPageFile = 0;
    // The process's address space.
    uint64_t availableVirtual = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableExtendedVirtual = 0;
};

struct ProcessMemoryCounters
{
    uint64_t peakWorkingSet = 0;
    uint64_t workingSet = 0;
    // This host has no paged or non-paged pool quotas; they stay 0.
    uint64_t quotaPeakPagedPool = 0;
    uint64_t quotaPagedPool = 0;
    uint64_t quotaPeakNonPagedPool = 0;
    uint64_t quotaNonPagedPool = 0;
    uint64_t pagefileUsage = 0;
    uint64_t peakPagefileUsage = 0;
};

bool QuerySystemMemoryStatus(SystemMemoryStatus& out);
// False when the process's status cannot be read.
bool QueryProcessMemoryCounters(ProcessMemoryCounters& out);

// The value of a "Key:   1234 kB" line of a /proc status text, in bytes; false when the key is absent.
bool ParseKibibyteField(const std::string& text, const char* key, uint64_t& bytes);
