#pragma once
// Where a 3D event is heard from listener 0: linear roll-off between the event's minimum and maximum distance,
// and a constant-power pan across the listener's right, which is up crossed with forward (left-handed, +x to the
// right of a listener that looks along +z with +y up).

#include "platform/fmod/fmod_common.h"

namespace fmodlayer
{

float Distance(const FMOD_VECTOR& a, const FMOD_VECTOR& b);
// 1 up to the minimum distance, 0 from the maximum on, a straight line between.
float RollOff(float distance, float minDistance, float maxDistance);

struct PanGains
{
    float left;
    float right;
};
// cos and sin of a quarter turn spread over the source's side: 1/sqrt(2) on each side straight ahead (or at
// the listener), 1 and 0 at its far right.
PanGains Pan(const FMOD_3D_ATTRIBUTES& listener, const FMOD_VECTOR& source);

} // namespace fmodlayer
