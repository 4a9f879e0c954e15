#include "mathlib/color_transform.h"

#include <cmath>
#include <cstring>

namespace
{

// Luminance weights of red, green and blue.
constexpr float kRed = 0.3086f;
constexpr float kGreen = 0.6094f;
constexpr float kBlue = 0.082f;

float ClampNonNegative(float value)
{
    return value > 0.0f ? value : 0.0f;
}

uint8_t Channel(uint32_t rgba, int index)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &rgba, sizeof(bytes));
    return bytes[index];
}

zarn::Matrix4 MakeHueMatrix(float hue)
{
    const float angle = hue * (3.1415927f * 2.0f);
    const float sn = std::sin(angle);
    const float cs = std::cos(angle);
    return zarn::Matrix4{{
        kRed + 0.6914f * cs - 0.3044945f * sn,
        kRed - kRed * cs + 0.27285576f * sn,
        kRed - kRed * cs - 0.88184476f * sn,
        0.0f,
        kGreen - kGreen * cs - 0.44652265f * sn,
        kGreen + 0.39060003f * cs + 0.13082755f * sn,
        kGreen - kGreen * cs + 0.7081778f * sn,
        0.0f,
        kBlue - kBlue * cs + 0.75101715f * sn,
        kBlue - kBlue * cs - 0.4036833f * sn,
        kBlue + 0.918f * cs + 0.17366695f * sn,
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        1.0f,
    }};
}

zarn::Matrix4 MakeSaturationMatrix(float saturation)
{
    const float w = 1.0f - saturation;
    return zarn::Matrix4{{
        kRed * w + saturation,
        kRed * w,
        kRed * w,
        0.0f,
        kGreen * w,
        kGreen * w + saturation,
        kGreen * w,
        0.0f,
        kBlue * w,
        kBlue * w,
        kBlue * w + saturation,
        0.0f,
        0.0f,
        0.0f,
        0.0f,
        1.0f,
    }};
}

} // namespace

void cColorTransform::SetAddColor(uint32_t rgba)
{
    if (rgba == mAddColor)
        return;
    mAddColor = rgba;
    mDirty = true;
}

void cColorTransform::SetMultColor(uint32_t rgba)
{
    if (rgba == mMultColor)
        return;
    mMultColor = rgba;
    mDirty = true;
}

void cColorTransform::SetHue(float hue)
{
    // A hue that is no number of turns (NaN, infinite) is no rotation, as NaN is no saturation; taken as it
    // is, it would make every element of the matrix NaN.
    if (!std::isfinite(hue))
        hue = 0.0f;
    float fraction = hue - std::floor(hue);
    // A tiny negative hue rounds up to a whole turn; a whole turn is no rotation.
    if (fraction >= 1.0f)
        fraction = 0.0f;
    if (fraction == mHue)
        return;
    mHue = fraction;
    mDirty = true;
}

void cColorTransform::SetSaturation(float saturation)
{
    const float value = ClampNonNegative(saturation);
    if (value == mSaturation)
        return;
    mSaturation = value;
    mDirty = true;
}

void cColorTransform::SetBrightness(float brightness)
{
    const float value = ClampNonNegative(brightness);
    if (value == mBrightness)
        return;
    mBrightness = value;
    mDirty = true;
}

const zarn::Matrix4& cColorTransform::GetMatrix()
{
    if (mDirty)
    {
        mDirty = false;
        Rebuild();
    }
    return mMatrix;
}

void cColorTransform::Rebuild()
{
    zarn::Matrix4& m = mMatrix;
    m = zarn::Matrix4::Zero();
    const float r = Channel(mMultColor, 0);
    const float g = Channel(mMultColor, 1);
    const float b = Channel(mMultColor, 2);
    const float a = Channel(mMultColor, 3);
    if (a == 0.0f)
        return;
    m[15] = a / 255.0f;
    const float k = a / 255.0f / 255.0f;
    m[12] = Channel(mAddColor, 0) * k;
    m[13] = Channel(mAddColor, 1) * k;
    m[14] = Channel(mAddColor, 2) * k;
    if (mBrightness == 0.0f || (r == 0.0f && g == 0.0f && b == 0.0f))
        return;
    const float scale = k * mBrightness;
    m[0] = r * scale;
    m[5] = g * scale;
    m[10] = b * scale;
    if (mSaturation != 1.0f)
        zarn::Matrix4::Multiply(m, MakeSaturationMatrix(mSaturation), m);
    if (mHue == 0.0f || mSaturation == 0.0f)
        return;
    zarn::Matrix4::Multiply(m, MakeHueMatrix(mHue), m);
}
