/*
 * Computes how loud a source is from its distance and how it divides between left and right from
 * its direction, as pure functions that share no state.
 */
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
    // Tested first, so that equal minimum and maximum never reach the division below. With 10 and
    // 50, a distance of 20 gives (50 - 20) / (50 - 10) = 0.75.
    if (distance >= maxDistance)
        return 0.0f;
    if (distance <= minDistance)
        return 1.0f;
    return (maxDistance - distance) / (maxDistance - minDistance);
}

PanGains Pan(const FMOD_3D_ATTRIBUTES& listener, const FMOD_VECTOR& source)
{
    // In double: the squares of finite floats overflow a float, and the side of inf over inf is no number.
    const double upX = listener.up.x, upY = listener.up.y, upZ = listener.up.z;
    const double forwardX = listener.forward.x, forwardY = listener.forward.y, forwardZ = listener.forward.z;
    const double rightX = upY * forwardZ - upZ * forwardY;
    const double rightY = upZ * forwardX - upX * forwardZ;
    const double rightZ = upX * forwardY - upY * forwardX;
    const double toX = double(source.x) - listener.position.x;
    const double toY = double(source.y) - listener.position.y;
    const double toZ = double(source.z) - listener.position.z;
    const double rightLength = std::sqrt(rightX * rightX + rightY * rightY + rightZ * rightZ);
    const double distance = std::sqrt(toX * toX + toY * toY + toZ * toZ);
    // Stays 0, the centre, when up and forward are parallel or the source is at the listener,
    // where no side can be worked out.
    double side = 0.0;
    if (rightLength > 1e-6 && distance > 1e-6)
        side = std::clamp((toX * rightX + toY * rightY + toZ * rightZ) / (rightLength * distance), -1.0, 1.0);
    // Maps side -1..1 to 0..pi/2. A side of 0.5 gives 67.5 degrees: left 0.383, right 0.924, whose
    // squares sum to 1.
    const double angle = (side + 1.0) * 0.25 * 3.14159265358979;
    return PanGains{float(std::cos(angle)), float(std::sin(angle))};
}

} // namespace fmodlayer
