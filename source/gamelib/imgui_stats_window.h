#pragma once
// The BGFX statistics window of the developer windows: frame times, memory, resource counts and per-view timings.

#include <cstdint>

// The last 100 frame times in milliseconds, as a ring.
struct FrameTimeHistory
{
    static constexpr int32_t kSamples = 100;
    int32_t next = 0;
    float samples[kSamples] = {};

    void Push(float milliseconds)
    {
        samples[next] = milliseconds;
        next = (next + 1) % kSamples;
    }
};

// The window's visibility, which its close button clears.
bool* ImGui_BGFXStatsDisplayFlag();
const FrameTimeHistory& ImGui_GetFrameTimeHistory();
