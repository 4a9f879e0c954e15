#pragma once
// The renderer's textures ("TEX") by name, released two frame boundaries late.

#include "systemlib/frame_delayed_resource_manager.h"

#include <cstdint>
#include <string>

struct Texture
{
    std::string mName;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

class TextureManager final : public FrameDelayedResourceManager<Texture>
{
public:
    explicit TextureManager(FrameCallbackList* owner) : FrameDelayedResourceManager<Texture>(owner) {}
    const char* GetTypeName() const override { return "TEX"; }

protected:
    // Texture files are not decoded here yet: a load by name finds nothing.
    Texture* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }
};
