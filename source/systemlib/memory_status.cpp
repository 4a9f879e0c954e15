/*
 * Gathers memory figures from sysinfo, getrlimit and the /proc text files and converts them to
 * bytes. Both queries clear their output first, so figures that could not be read stay 0 unless a
 * fallback fills them. They load a /proc file whole through ReadProcFile and pick single lines out
 * of it with ParseKibibyteField. No state is kept between calls.
 */
#include "systemlib/memory_status.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The user half of the x86-64 address space, for a process without an address-space limit.
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;

// Reads in chunks until nothing more comes, because /proc files report a size of 0 and cannot be
// measured first. A file that cannot be opened gives an empty text, in which the parser finds no
// key.
std::string ReadProcFile(const char* path)
{
    std::string text;
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

} // namespace

bool ParseKibibyteField(const std::string& text, const char* key, uint64_t& bytes)
{
    const size_t keyLength = std::strlen(key);
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        // The length test keeps the colon lookup inside the line, and the colon itself stops a key
        // from matching a longer name that starts the same way.
        if (lineEnd - lineStart > keyLength && text.compare(lineStart, keyLength, key) == 0 &&
            text[lineStart + keyLength] == ':')
        {
            // Cut at the line's end because strtoull skips white space, line breaks included, and
            // would otherwise take a number from the next line.
            const std::string value = text.substr(lineStart + keyLength + 1, lineEnd - lineStart - keyLength - 1);
            char* end = nullptr;
            const unsigned long long kib = std::strtoull(value.c_str(), &end, 10);
            // No digits after the key: fails and leaves bytes as the caller set it.
            if (end == value.c_str())
                return false;
            // 1234 kB becomes 1,263,616 bytes.
            bytes = static_cast<uint64_t>(kib) * 1024;
            return true;
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

bool QuerySystemMemoryStatus(SystemMemoryStatus& out)
{
    out = SystemMemoryStatus();
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return false;
    // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is read as plain bytes so the totals
    // do not vanish.
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    out.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
    // A first estimate that stands only when MemAvailable cannot be read.
    out.availablePhysical = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
    // MemAvailable also counts reclaimable caches, which free memory alone misses.
    const std::string meminfo = ReadProcFile("/proc/meminfo");
    uint64_t available = 0;
    if (ParseKibibyteField(meminfo, "MemAvailable", available))
        out.availablePhysical = available;
    // The checks prevent a division by zero and an unsigned wrap; otherwise the load stays 0. With
    // 16 GiB in total and 4 GiB available it is 75.
    if (out.totalPhysical > 0 && out.availablePhysical <= out.totalPhysical)
        out.loadPercent = static_cast<uint32_t>((out.totalPhysical - out.availablePhysical) * 100 / out.totalPhysical);
    out.totalPageFile = out.totalPhysical + static_cast<uint64_t>(info.totalswap) * unit;
    out.availablePageFile = out.availablePhysical + static_cast<uint64_t>(info.freeswap) * unit;

    struct rlimit limit;
    out.totalVirtual = kUserAddressSpace;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        out.totalVirtual = static_cast<uint64_t>(limit.rlim_cur);
    uint64_t used = 0;
    // On failure used stays 0 and the whole range is reported as available.
    ParseKibibyteField(ReadProcFile("/proc/self/status"), "VmSize", used);
    // Usage at or above the limit gives 0 instead of wrapping to a huge value.
    out.availableVirtual = used < out.totalVirtual ? out.totalVirtual - used : 0;
    return true;
}

bool QueryProcessMemoryCounters(ProcessMemoryCounters& out)
{
    out = ProcessMemoryCounters();
    // One read serves all four figures. The chain below stops at the first missing key, leaving
    // the later fields at 0.
    const std::string status = ReadProcFile("/proc/self/status");
    // The private committed size has no own line; the address-space size and its peak stand in for it.
    return ParseKibibyteField(status, "VmHWM", out.peakWorkingSet) &&
           ParseKibibyteField(status, "VmRSS", out.workingSet) &&
           ParseKibibyteField(status, "VmSize", out.pagefileUsage) &&
           ParseKibibyteField(status, "VmPeak", out.peakPagefileUsage);
}
