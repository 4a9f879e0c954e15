#pragma once
// The frame's render passes as the game object creates and owns them: the post-processing chain and the wall
// stencil (the pipeline is in render_pipeline.h, the light pass in light_buffer.h). They draw nothing yet; each
// keeps the switches and the registrations the rest of the game relies on.

#include "gamelib/render_pipeline.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdint>

class Renderer;

class PostProcessor
{
public:
    PostProcessor(Renderer* renderer, SystemEventDispatcher* dispatcher) : mRenderer(renderer), mDispatcher(dispatcher)
    {
    }

    void ReleaseBuffers() {}
    void SetBloomEnabled(bool enabled) { SetFlag(kBloom, enabled); }
    void SetRimEnabled(bool enabled) { SetFlag(kRim, enabled); }
    void SetShadowsEnabled(bool enabled) { SetFlag(kShadows, enabled); }
    bool IsBloomEnabled() const { return (mFlags & kBloom) != 0; }
    bool IsRimEnabled() const { return (mFlags & kRim) != 0; }
    bool IsShadowsEnabled() const { return (mFlags & kShadows) != 0; }
    // The "shadow_buffer" texture the world's drawables read; -1 while shadows are not drawn.
    ResourceHandle GetShadowBuffer() const { return mShadowBuffer; }

private:
    static constexpr uint8_t kBloom = 1;
    static constexpr uint8_t kRim = 2;
    static constexpr uint8_t kShadows = 4;

    void SetFlag(uint8_t flag, bool on) { mFlags = static_cast<uint8_t>(on ? (mFlags | flag) : (mFlags & ~flag)); }

    Renderer* mRenderer;
    SystemEventDispatcher* mDispatcher;
    ResourceHandle mShadowBuffer = INVALID_RESOURCE_HANDLE;
    uint8_t mFlags = 0;
};

// Rebuilds its buffer when the window is resized.
class WallStencilBuffer final : public SystemEventListener
{
public:
    WallStencilBuffer(Renderer* renderer, SystemEventDispatcher* dispatcher) : mRenderer(renderer)
    {
        if (dispatcher != nullptr)
            dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    }
    bool OnSystemEvent(const SystemEvent&) override { return false; }

    bool mEnabled = true;

private:
    Renderer* mRenderer;
};
