/*
 * Holds a light's parameters and keeps the faded radius in step with them: the three setters that
 * feed it recalculate at once, so readers find it ready. Setting a cookie changes which radius is
 * reported and drawn, but leaves the calculated one stored for when the cookie goes.
 */
#include "game/components/light_emitter_component.h"

#include "simlib/scene_look.h"
#include "util/string_builder.h"

#include <cmath>

void cLightEmitterComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr(mEnabled ? "On " : "Off ");
    builder.AppendCStr(", R: ");
    builder.AppendFloat(mRadius);
    builder.AppendCStr(", I: ");
    builder.AppendFloat(mIntensity);
    builder.AppendCStr(", F: ");
    builder.AppendFloat(mFalloff);
    builder.AppendCStr(mClientModulation ? "Client" : "Server");
    builder.AppendCStr(", Size: ");
    builder.AppendFloat(mCalculatedRadius);
}

void cLightEmitterComponent::SetRadius(float radius)
{
    if (radius == mRadius)
        return;
    mRadius = radius;
    Recalculate();
}

void cLightEmitterComponent::SetFalloff(float falloff)
{
    if (falloff == mFalloff)
        return;
    mFalloff = falloff;
    Recalculate();
}

void cLightEmitterComponent::SetIntensity(float intensity)
{
    if (intensity == mIntensity)
        return;
    mIntensity = intensity;
    Recalculate();
}

void cLightEmitterComponent::Recalculate()
{
    // At intensity 1 the base is infinite and the exponent -0, which pow takes to 1.
    const float logIntensity = std::log(mIntensity);
    // Radius 10, intensity 0.5, falloff 1: the base is -4.605 / -0.693 = 6.64, the exponent 0.693,
    // and the result about 37.2. Above intensity 1 the base is negative, and a fractional exponent
    // then gives NaN.
    mCalculatedRadius = mRadius * std::pow(std::log(0.01f) / logIntensity, -logIntensity / mFalloff);
}

float cLightEmitterComponent::GetReportedRadius() const
{
    if (HasCookie())
        return std::sqrt(mCookieScaleX * mCookieScaleX + mCookieScaleY * mCookieScaleY);
    return mCalculatedRadius;
}

float cLightEmitterComponent::GetDrawRadius() const
{
    if (HasCookie())
        return GetReportedRadius();
    return std::isfinite(mCalculatedRadius) ? mCalculatedRadius : mRadius;
}

zarn::Vector3 cLightEmitterComponent::GetFalloffConstants() const
{
    const float logIntensity = std::log(mIntensity);
    // Intensity 0.5 with falloff 1 gives about (-0.693, -1.443, 0).
    return {logIntensity, logIntensity != 0.0f ? mFalloff / logIntensity : 0.0f, 0.0f};
}

void cLightEmitterComponent::SetColor(float red, float green, float blue)
{
    const SceneLookColor color = ColorFromFloats(red, green, blue);
    // Red takes the low byte, so on a little-endian machine memory reads red, green, blue, alpha.
    mColor = uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | 0xFF000000u;
}

zarn::Vector3 cLightEmitterComponent::GetColorVector() const
{
    return {float(mColor & 0xFFu) / 255.0f, float((mColor >> 8) & 0xFFu) / 255.0f,
            float((mColor >> 16) & 0xFFu) / 255.0f};
}
