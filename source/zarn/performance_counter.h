#pragma once
// The high-resolution counter that frame pacing and the preload budget run on.

#include <cstdint>

namespace zarninternal
{

int64_t GetPerformanceCounter();
// Counts per second.
int64_t GetPerformanceFrequency();

} // namespace zarninternal
