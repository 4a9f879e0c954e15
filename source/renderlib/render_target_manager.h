#pragma once
// Render targets by name ("RenderTarget"): the textures a target draws into.

#include "systemlib/frame_delayed_resource_manager.h"

#include <vector>

struct RenderTarget
{
    std::vector<ResourceHandle> mTextures;
};

class RenderTargetManager final : public FrameDelayedResourceManager<RenderTarget>
{
public:
    explicit RenderTargetManager(FrameCallbackList* owner) : FrameDelayedResourceManager<RenderTarget>(owner) {}
    const char* GetTypeName() const override { return "RenderTarget"; }

protected:
    // Targets are made from textures, never loaded.
    RenderTarget* DoLoad(const char*, bool, bool) override { return nullptr; }
};
