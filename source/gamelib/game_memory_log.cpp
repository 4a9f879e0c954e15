/*
 * Turns memory figures into log lines. LogGpuMemStats takes the graphics layer's statistics and
 * passes its two byte totals through PrettifyBytes, while LogAllocInfo reads the live-allocation
 * counter and its peak. Each writes a single line to the global logger and leaves silently when
 * there is none.
 */
#include "gamelib/game_memory_log.h"

#include "gamelib/allocation_peak.h"
#include "platform/gfx/bgfx.h"
#include "util/logger.h"

#include <cstdio>

namespace
{
constexpr int64_t kMebibyte = 1048576;
}

std::string PrettifyBytes(double bytes)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    size_t unit = 0;
    // Divides until the value is below 1024 or the last unit is reached: 1572864 becomes 1536 KiB,
    // then 1.50 MiB. The bound on unit keeps an even larger value in EiB, and a negative one stays
    // in B.
    while (bytes >= 1024.0 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0]))
    {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f %s", bytes, kUnits[unit]);
    return text;
}

void LogGpuMemStats(const char* label)
{
    const bgfx::Stats* stats = bgfx::getStats();
    if (gLogger == nullptr || stats == nullptr)
        return;
    // The graphics layer reports -INT64_MAX for an amount it does not know.
    const bool known = stats->gpuMemoryUsed != -INT64_MAX;
    const std::string used = known ? PrettifyBytes(static_cast<double>(stats->gpuMemoryUsed)) : "???";
    const std::string available = known ? PrettifyBytes(static_cast<double>(stats->gpuMemoryMax)) : "???";
    gLogger->Printf(LogLevel_Normal, LogChannel_General,
                    "GPU mem stats (%s) %s / %s (T:%dM RT:%dM - FB:%d IB:%d P:%d S:%d T:%d VB:%d VD:%d)",
                    label != nullptr ? label : "", used.c_str(), available.c_str(),
                    static_cast<int>(stats->textureMemoryUsed / kMebibyte),
                    static_cast<int>(stats->rtMemoryUsed / kMebibyte), stats->numFrameBuffers, stats->numIndexBuffers,
                    stats->numPrograms, stats->numShaders, stats->numTextures, stats->numVertexBuffers,
                    stats->numVertexLayouts);
}

void LogAllocInfo()
{
    const int64_t count = LiveAllocationCount();
    // The peak is raised before the early return, so it is kept up to date even without a logger.
    RaiseAllocationPeakTo(count);
    if (count == 0 || gLogger == nullptr)
        return;
    char counts[64];
    std::snprintf(counts, sizeof(counts), " count %llu (%llu)", static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(GetAllocationPeak()));
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "AllocInfo [SimStart]%s%s", "", counts);
}
