#pragma once
// The PostProcessor component: the scripts' handle on the game's post processor. It holds nothing of its own;
// every operation goes to the one post processor of the game its entity lives in, and does nothing while there
// is none.

#include "simlib/component.h"

#include <cstdint>

class PostProcessor;

class cPostProcessorComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("PostProcessor", 0xF1424772u)

    void SetEffectTime(float time);
    void SetColorCubeLerp(int32_t which, float value);
    // Pair index 0..2 from the textures of those names in the texture manager; a name that is not loaded is
    // reported and stored as none. Other indices change nothing.
    void SetColorCubeData(int32_t index, const char* sourceName, const char* destinationName);
    // The exposure becomes (a, b, 0, its fourth value).
    void SetExposure(float a, float b);
    void SetPostProcessingEnabled(bool enabled);
    void SetBloomScale(float scale);
    void SetShadowSoftness(float softness);
    void SetBlurStrength(float strength);
    void SetRadialBlurStrength(float strength);
    void SetRadialBlurRadius(float radius);
    void SetBlurBlend(float blend);
    // 0 without a post processor.
    float GetBlurStrength() const;
    float GetRadialBlurStrength() const;
    float GetRadialBlurRadius() const;
    float GetBlurBlend() const;
    void EnableBlur();
    void EnableRadialBlur();
    void DisableBlur();

    // The game's post processor; null outside a game or before its render set-up.
    PostProcessor* GetPostProcessor() const;
};
