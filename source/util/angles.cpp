#include "util/angles.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
// Beyond this a step of 2 pi is lost in the float's rounding and the stepping loops would never end;
// such values are reduced by remainder first (an infinity becomes NaN).
constexpr float kSteppingLimit = 1024.0f * kPi;

float Reduce(float x, float turn, float limit)
{
    if (std::fabs(x) > limit || !std::isfinite(x))
        return std::fmod(x, turn);
    return x;
}

float Reduce(float x)
{
    return Reduce(x, kTwoPi, kSteppingLimit);
}

} // namespace

float AngleDifference(float a, float b)
{
    float d = Reduce(a - b);
    while (d < -kPi)
        d += kTwoPi;
    while (d >= kPi)
        d -= kTwoPi;
    return d;
}

float WrapAngle(float x)
{
    x = Reduce(x);
    while (x <= -kPi)
        x += kTwoPi;
    while (x >= kPi)
        x -= kTwoPi;
    return x;
}

float NormalizeAngleDegrees(float degrees)
{
    degrees = Reduce(degrees, 360.0f, 1024.0f * 180.0f);
    while (degrees < -180.0f)
        degrees += 360.0f;
    while (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}
