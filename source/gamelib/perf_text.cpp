#include "gamelib/perf_text.h"

#include <cstdio>

char* FormatPerfText(char* buffer, size_t size, const PerfTimings& t)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    // The texture-memory figures are not tracked in this build.
    std::snprintf(
        buffer, size,
        "FPS: %4.2f (Raw: %4.2f)\nSimTick: %d (%d)\n%05.2f (%05.2f) - Update\n%05.2f (%05.2f) - Phys  \n"
        "%05.2f (%05.2f) - Lua   \n%05.2f (%05.2f) - Render\n%05.2f (%05.2f) - Swap  \nTexMem %03.2f (%03.2f)",
        t.fpsAverage, t.fpsRaw, t.tick, t.ticksLastSecond, t.update, t.updateAverage, t.physics, t.physicsAverage,
        t.lua, t.luaAverage, t.render, t.renderAverage, t.swap, t.swapAverage, 0.0, 0.0);
    return buffer;
}

int32_t TicksPerSecondCounter::Sample(uint32_t tick, double elapsedSeconds, bool& restart)
{
    restart = elapsedSeconds > 1.0;
    if (restart)
    {
        mTicksLastSecond = static_cast<int32_t>(tick - mTickAtRestart);
        mTickAtRestart = tick;
    }
    return mTicksLastSecond;
}
