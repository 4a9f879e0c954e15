#pragma once
// The scene-wide look that the scripts set and the renderer reads each frame: lighting, shadows, water and
// the debug overlays of the simulation. The initial values are those of a fresh simulation.

#include "mathlib/vector.h"

#include <cstdint>

struct SceneLookColor
{
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
};

struct SceneLookFloat4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct SceneLook
{
    static constexpr int kWaterParamCount = 16;

    SceneLookColor ambientColor;
    SceneLookFloat4 sceneFade{1.0f, 1.0f, 1.0f, 0.0f};
    SceneLookColor rimLightColor;
    zarn::Vector3 rimLightPosition{0.0f, 0.0f, 0.0f};
    SceneLookColor cliffLightColor;
    zarn::Vector3 cliffLightDirection{0.0f, 0.0f, -1.0f};
    float cliffLightWeight = 0.5f;
    SceneLookColor propFadeColor{0, 0, 0, 255};
    SceneLookFloat4 shadowSkew{-100.0f, 100.0f, 0.6f, 0.4f};
    SceneLookFloat4 shadowSquish{-10.0f, 10.0f, 0.9f, 0.8f};
    float groundShadowStrength = 15.0f;
    zarn::Vector3 shadowBlends{0.4f, 0.6f, 0.5f};
    // Uploaded as one 4x4 matrix; the renderer reads them whether or not the scripts set them.
    float waterParams[kWaterParamCount] = {};
    int32_t waterEdgeRampTexture = -1;
    bool debugPhysicsRender = false;
    bool debugNetworkRender = false;
};

// r, g, b in 0..1 and alpha 1 as bytes, each rounded and clamped.
SceneLookColor ColorFromFloats(float r, float g, float b);
// The same with the alpha given.
SceneLookColor ColorFromFloats(float r, float g, float b, float a);
// The four bytes R, G, B, A as they lie in memory, read as one little-endian word.
inline uint32_t PackColorBytes(const SceneLookColor& c)
{
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}
