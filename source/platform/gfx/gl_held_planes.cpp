/*
 * Holds a process-wide switch and counter as atomics, so threads can set, read and count without a
 * lock.
 */
#include "platform/gfx/gl_held_planes.h"

#include <atomic>

namespace zarn::gfx
{
namespace
{

std::atomic<bool> sLeftOut{true};
std::atomic<uint64_t> sSkipped{0};

} // namespace

void SetHeldPlaneClearsLeftOut(bool leftOut)
{
    sLeftOut = leftOut;
}

bool HeldPlaneClearsLeftOut()
{
    return sLeftOut;
}

uint64_t HeldPlaneClearsSkipped()
{
    return sSkipped;
}

void CountHeldPlaneClearSkipped()
{
    ++sSkipped;
}

} // namespace zarn::gfx
