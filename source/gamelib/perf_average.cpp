#include "gamelib/perf_average.h"

int32_t PerfAverage::AddSample(float value)
{
    const float share = value / static_cast<float>(kSlots);
    if (mPosition < 0)
    {
        const int32_t count = mPosition + kSlots;
        mAverage = (static_cast<float>(count) * mAverage + value) / static_cast<float>(count + 1);
        mSlots[count] = share;
        ++mPosition;
    }
    else
    {
        mAverage = mAverage - mSlots[mPosition] + share;
        mSlots[mPosition] = share;
        mPosition = (mPosition + 1) % kSlots;
    }
    return mPosition;
}

namespace PerfAverages
{

namespace
{
PerfAverage sFramesPerSecond;
PerfAverage sUpdate;
PerfAverage sPhysics;
PerfAverage sLua;
PerfAverage sRender;
PerfAverage sSwap;
} // namespace

PerfAverage& FramesPerSecond()
{
    return sFramesPerSecond;
}
PerfAverage& Update()
{
    return sUpdate;
}
PerfAverage& Physics()
{
    return sPhysics;
}
PerfAverage& Lua()
{
    return sLua;
}
PerfAverage& Render()
{
    return sRender;
}
PerfAverage& Swap()
{
    return sSwap;
}

} // namespace PerfAverages
