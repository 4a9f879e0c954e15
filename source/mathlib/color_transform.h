#pragma once
// The colour adjustment of one drawable: add and multiply colours, hue rotation, saturation and brightness,
// turned lazily into the 4x4 colour matrix the shaders take. Row i of the matrix is the contribution of
// input channel i (red, green, blue, then the opacity-carrying fourth component) to the output channels;
// the additive terms sit in row 3, scaled by the opacity.

#include "mathlib/matrix4.h"

#include <cstdint>

class cColorTransform
{
public:
    cColorTransform() = default;

    // Packed colours hold the bytes R, G, B, A in memory order.
    void SetAddColor(uint32_t rgba);
    void SetMultColor(uint32_t rgba);
    // A fraction of a full turn; only the fractional part is kept.
    void SetHue(float hue);
    // Never negative; NaN counts as 0.
    void SetSaturation(float saturation);
    void SetBrightness(float brightness);

    uint32_t GetAddColor() const { return mAddColor; }
    uint32_t GetMultColor() const { return mMultColor; }
    float GetHue() const { return mHue; }
    float GetSaturation() const { return mSaturation; }
    float GetBrightness() const { return mBrightness; }

    // Rebuilt only after a setter changed something.
    const zarn::Matrix4& GetMatrix();

private:
    void Rebuild();

    uint32_t mAddColor = 0;
    uint32_t mMultColor = 0xFFFFFFFFu;
    float mHue = 0.0f;
    float mSaturation = 1.0f;
    float mBrightness = 1.0f;
    // The neutral settings give the identity matrix, so a fresh transform starts clean.
    bool mDirty = false;
    zarn::Matrix4 mMatrix;
};
