#pragma once
// The Light component: its entity is a coloured spot of light on the ground, drawn each frame by the light
// pass into the light texture. It keeps the light's parameters and derives from intensity, radius and falloff
// the radius at which the light has faded to a hundredth, which sizes its quad and culls it. It has no update:
// the light pass reads the live components of its type directly.

#include "mathlib/vector.h"
#include "simlib/component.h"

#include <cstdint>

class cLightEmitterComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Light", 0xB7134338u)

    static constexpr int32_t kNoCookie = -1;
    // The light pass draws these layers, in order.
    static constexpr int32_t kLayerCount = 3;

    void GetDebugString(StringBuilder& builder) override;

    // Each recalculates the calculated radius when the value changes.
    void SetRadius(float radius);
    void SetFalloff(float falloff);
    void SetIntensity(float intensity);
    float GetRadius() const { return mRadius; }
    float GetFalloff() const { return mFalloff; }
    float GetIntensity() const { return mIntensity; }

    // radius x (ln 0.01 / ln intensity) ^ (-ln intensity / falloff), in single precision: the radius itself at
    // intensity 1, and not a number above it.
    float GetCalculatedRadius() const { return mCalculatedRadius; }
    // What the scripts are told: with a cookie the half diagonal of the cookie's scale.
    float GetReportedRadius() const;
    // What the light pass draws and culls with: without a cookie the calculated radius, or the plain radius
    // where that is not finite; with a cookie the half diagonal of its scale.
    float GetDrawRadius() const;
    // (ln intensity, falloff / ln intensity, 0); at intensity 1 the quotient has no value and is 0, so that the
    // light is as bright at its rim as at its centre.
    zarn::Vector3 GetFalloffConstants() const;

    // Channels 0..1, rounded to bytes and clamped; alpha opaque.
    void SetColor(float red, float green, float blue);
    // Bytes in memory red, green, blue, alpha.
    uint32_t GetColor() const { return mColor; }
    // Red, green and blue as 0..1.
    zarn::Vector3 GetColorVector() const;

    void Enable(bool enabled) { mEnabled = enabled; }
    bool IsEnabled() const { return mEnabled; }
    void SetDisableOnSceneRemoval(bool disable) { mDisableOnSceneRemoval = disable; }
    bool GetDisableOnSceneRemoval() const { return mDisableOnSceneRemoval; }
    void EnableClientModulation(bool enabled) { mClientModulation = enabled; }
    bool IsClientModulated() const { return mClientModulation; }

    void SetCookieScale(float x, float y)
    {
        mCookieScaleX = x;
        mCookieScaleY = y;
    }
    float GetCookieScaleX() const { return mCookieScaleX; }
    float GetCookieScaleY() const { return mCookieScaleY; }
    void SetCookieRotation(float degrees) { mCookieRotation = degrees; }
    float GetCookieRotation() const { return mCookieRotation; }
    // A texture handle of the renderer's texture manager, or kNoCookie.
    void SetCookie(int32_t texture) { mCookie = texture; }
    int32_t GetCookie() const { return mCookie; }
    bool HasCookie() const { return mCookie != kNoCookie; }

    void SetIsShadow(bool shadow) { mShadow = shadow; }
    bool IsShadow() const { return mShadow; }
    void SetLightLayer(int32_t layer) { mLightLayer = layer; }
    int32_t GetLightLayer() const { return mLightLayer; }
    // x and z; y stays as it was.
    void SetAmbientDisplace(float x, float z)
    {
        mAmbientDisplace.x = x;
        mAmbientDisplace.z = z;
    }
    const zarn::Vector3& GetAmbientDisplace() const { return mAmbientDisplace; }
    void SetCanopyStrength(float strength) { mCanopyStrength = strength; }
    float GetCanopyStrength() const { return mCanopyStrength; }

private:
    void Recalculate();

    float mCalculatedRadius = 1.0f;
    float mFalloff = 1.0f;
    float mIntensity = 1.0f;
    float mRadius = 1.0f;
    float mCookieScaleX = 1.0f;
    float mCookieScaleY = 1.0f;
    float mCookieRotation = 0.0f;
    int32_t mCookie = kNoCookie;
    uint32_t mColor = 0xFF000000u;
    bool mEnabled = true;
    // Stored for the scripts and the debug text; the light pass does not read them.
    bool mDisableOnSceneRemoval = true;
    bool mClientModulation = false;
    bool mShadow = false;
    int32_t mLightLayer = 2;
    zarn::Vector3 mAmbientDisplace{0.0f, 0.0f, 0.0f};
    float mCanopyStrength = 0.8f;
};
