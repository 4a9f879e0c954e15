#pragma once
// The resources of a wall depth pass: a fixed mesh, a depth effect, a triangle debug effect and
// the full-size target "WallDepthRT", kept at the back buffer's size, with the switch the graphics options
// flip. Nothing in the frame draws with it yet; it is made, follows the window and is released. Main thread
// only.

#include "systemlib/resource_manager.h"
#include "zarn/system_event_dispatcher.h"

#include <array>
#include <cstdint>

class FrameRenderer;

class WallStencilBuffer final : public SystemEventListener
{
public:
    static constexpr uint32_t kVertexCount = 92;
    struct Vertex
    {
        float x, y, z;
    };
    using Geometry = std::array<Vertex, kVertexCount>;

    // Registers for window resizes, makes the geometry and its layout, loads the two effects and builds the
    // target at the back buffer's size.
    WallStencilBuffer(FrameRenderer* renderer, SystemEventDispatcher* dispatcher);
    ~WallStencilBuffer() override;
    WallStencilBuffer(const WallStencilBuffer&) = delete;
    WallStencilBuffer& operator=(const WallStencilBuffer&) = delete;

    // "WallDepthRT" and its texture again at the back buffer's size; false when they cannot be made.
    bool CreateBuffers();
    // A resize rebuilds the buffers; when that fails the game is asked to abort.
    bool OnSystemEvent(const SystemEvent& event) override;

    // The geometry, every vertex written by its index.
    static Geometry MakeGeometry();

    void Enable() { mEnabled = true; }
    void Disable() { mEnabled = false; }
    bool IsEnabled() const { return mEnabled; }
    ResourceHandle GetDepthTexture() const { return mDepthTexture; }
    ResourceHandle GetRenderTarget() const { return mRenderTarget; }
    ResourceHandle GetVertexBuffer() const { return mVertexBuffer; }

private:
    void ReleaseBuffers();

    FrameRenderer* mRenderer;
    ResourceHandle mDepthTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRenderTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mDepthEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mDebugEffect = INVALID_RESOURCE_HANDLE;
    SystemEventDispatcher* mDispatcher;
    bool mEnabled = false;
};
