#include "platform/fmod/spatial.h"

#include <algorithm>
#include <cmath>

namespace fmodlayer
{

namespace
{

FMOD_VECTOR Minus(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return FMOD_VECTOR{a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(const FMOD_VECTOR& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

float Distance(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return Length(Minus(a, b));
}

float RollOff(float distance, float minDistance, float maxDistance)
{
    if (distance >= maxDistance)
        return 0.0f;
    if (distance <= minDistance)
        return 1.0f;
    return (maxDistance - distance) / (maxDistance - minDistance);
}

PanGains Pan(const FMOD_3D_ATTRIBUTES& listener, const FMOD_VECTOR& source)
{
    const FMOD_VECTOR& up = listener.up;
    const FMOD_VECTOR& forward = listener.forward;
    const FMOD_VECTOR right{up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                            up.x * forward.y - up.y * forward.x};
    const FMOD_VECTOR toSource = Minus(source, listener.position);
    const float rightLength = Length(right);
    const float distance = Length(toSource);
    float side = 0.0f;
    if (rightLength > 1e-6f && distance > 1e-6f)
        side =
            std::clamp((toSource.x * right.x + toSource.y * right.y + toSource.z * right.z) / (rightLength * distance),
                       -1.0f, 1.0f);
    const float angle = (side + 1.0f) * 0.25f * 3.14159265358979f;
    return PanGains{std::cos(angle), std::sin(angle)};
}

} // namespace fmodlayer
