#pragma once
// Render targets by name ("RenderTarget"), released two frame boundaries late.

#include "renderlib/render_target.h"
#include "systemlib/frame_delayed_resource_manager.h"

class RenderTargetManager final : public FrameDelayedResourceManager<RenderTarget>
{
public:
    explicit RenderTargetManager(FrameCallbackList* owner) : FrameDelayedResourceManager<RenderTarget>(owner) {}
    const char* GetTypeName() const override { return "RenderTarget"; }

protected:
    // Targets are made from textures, never loaded.
    RenderTarget* DoLoad(const char*, bool, bool) override { return nullptr; }
};
