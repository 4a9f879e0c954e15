#pragma once
// A moving average of the last 120 samples without any allocation: the exact mean while fewer samples
// have come in, the mean of the latest 120 afterwards.

#include <cstdint>

class PerfAverage
{
public:
    static constexpr int32_t kSlots = 120;

    // Adds the sample; returns the slot position afterwards (negative while the window is filling).
    int32_t AddSample(float value);
    float GetAverage() const { return mAverage; }

private:
    float mSlots[kSlots] = {};
    float mAverage = 0.0f;
    int32_t mPosition = -kSlots;
};

// The program's averages, shown by the timing text.
namespace PerfAverages
{
PerfAverage& FramesPerSecond();
PerfAverage& Update();
PerfAverage& Physics();
PerfAverage& Lua();
PerfAverage& Render();
PerfAverage& Swap();
} // namespace PerfAverages
