#pragma once
// Frame-rate cap and frame pacing of the engine frame step.

#include <cstdint>
#include <functional>

namespace zarn
{

enum FrameRateCap : int32_t
{
    FrameRateCap_None = 0,
    FrameRateCap_60 = 1,
    FrameRateCap_30 = 2,
};

void SetFrameRateCap(int32_t mode);
int32_t GetFrameRateCap();
void SetPreciseFramePacing(bool precise);
bool GetPreciseFramePacing();

} // namespace zarn

namespace zarninternal
{

// The moment the next frame may start: one 60th or 30th of a second after the previous one for caps 1 and
// 2, the previous frame's time itself for any other mode (no wait).
int64_t ComputeFrameDeadline(int64_t lastFrameTime, int64_t frequency, int32_t cap);

struct FrameClock
{
    std::function<int64_t()> now;
    std::function<void()> sleepOneMillisecond;
};

// Sleeps in 1 ms steps until within 1 ms of the deadline; with precise pacing sleeps until within 2 ms and
// then spins until the deadline is reached.
void WaitForFrameDeadline(int64_t deadline, int64_t frequency, bool precise, const FrameClock& clock);

// Paces one frame on the real counter with the current cap and pacing settings; the first call only starts
// the clock. Returns the counter value at which the frame starts.
int64_t PaceFrame();

} // namespace zarninternal
