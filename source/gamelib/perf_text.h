#pragma once
// The timing text of the performance display and the simulation-ticks-per-second figure it shows.

#include <cstddef>
#include <cstdint>

struct PerfTimings
{
    float fpsAverage = 0.0f;
    float fpsRaw = 0.0f;
    int32_t tick = 0;
    int32_t ticksLastSecond = 0;
    // Milliseconds, each with its average.
    float update = 0.0f, updateAverage = 0.0f;
    float physics = 0.0f, physicsAverage = 0.0f;
    float lua = 0.0f, luaAverage = 0.0f;
    float render = 0.0f, renderAverage = 0.0f;
    float swap = 0.0f, swapAverage = 0.0f;
};

// Formats the text into the buffer, cut to fit; returns the buffer.
char* FormatPerfText(char* buffer, size_t size, const PerfTimings& timings);

// Ticks counted over whole seconds: the figure changes only when more than a second went by since it last
// changed.
class TicksPerSecondCounter
{
public:
    // The figure for the tick count, elapsedSeconds after the last restart; restart is set when the caller
    // should restart the clock that measured them.
    int32_t Sample(uint32_t tick, double elapsedSeconds, bool& restart);

private:
    uint32_t mTickAtRestart = 0;
    int32_t mTicksLastSecond = 0;
};
