#pragma once
// The frame layer of the renderer: the back-buffer size, the render command buffers, the viewport, the
// scissor and render-target stacks, and the frame's start and end. A frame is BeginFrame, the frame's drawing,
// EndFrame; BeginFrame resets the render state and the shader constants, EndFrame runs the managers'
// end-of-frame callbacks, which destroy what was released two frame boundaries ago. The stacks must be
// balanced by their users within a frame.

#include "renderlib/hw_renderer.h"
#include "renderlib/render_command_buffers.h"

#include <cstdint>
#include <deque>
#include <memory>

struct ScissorRect
{
    uint32_t mEnabled = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

class FrameRenderer : public HWRenderer
{
public:
    static constexpr int32_t kMaxScissors = 16;

    // Both command buffers reserve room for commandBufferCapacity commands.
    explicit FrameRenderer(uint32_t commandBufferCapacity);
    ~FrameRenderer() override;

    // Resets the render state and the shader constants, then runs the commands queued since the last frame
    // began; false when one of them failed (it is reported).
    bool BeginFrame();
    // Runs the end-of-frame callbacks in the order they were registered, then releases the command buffer
    // read by BeginFrame.
    void EndFrame();

    // Run at the start of the next frame; a null command is ignored.
    void AddRenderCommand(std::unique_ptr<RenderCommand> command) { mCommandBuffers.Add(std::move(command)); }
    RenderCommandBuffers& GetCommandBuffers() { return mCommandBuffers; }

    void SetBackBufferSize(uint32_t width, uint32_t height)
    {
        mBackBufferWidth = width;
        mBackBufferHeight = height;
    }
    uint32_t GetBackBufferWidth() const { return mBackBufferWidth; }
    uint32_t GetBackBufferHeight() const { return mBackBufferHeight; }

    // Scissor rectangles are given inside the viewport.
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;

    // At most 16 deep for the whole program; a push past that or a pop of an empty stack is reported and
    // refused.
    void PushScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    // An entry that clips nothing.
    void PushNoScissor();
    void PopScissor();
    // The top entry, or an all-zero entry when the stack is empty.
    void GetScissor(ScissorRect& out) const;
    // Moves on with every push and pop of the program's one stack, as the render state's version does.
    uint64_t GetScissorVersion() const;

    // Draws go into the target until it is popped; clear modes 1 to 3 are kept, others clear nothing. The
    // clear colour is the renderer's. A handle that names no live target is kept on the stack but reported
    // and never reaches the engine.
    void PushRenderTarget(ResourceHandle handle, int32_t clearMode);
    void PopRenderTarget();
    // -1 with an empty stack.
    ResourceHandle GetCurrentRenderTarget() const;

private:
    struct PushedTarget
    {
        ResourceHandle mHandle;
        bool mEngine;
    };

    uint32_t mBackBufferWidth = 0;
    uint32_t mBackBufferHeight = 0;
    RenderCommandBuffers mCommandBuffers;
    std::deque<PushedTarget> mRenderTargets;
    int32_t mViewportX = 0;
    int32_t mViewportY = 1;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
};
