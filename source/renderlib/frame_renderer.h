#pragma once
// The frame layer of the renderer: the back-buffer size, the render command buffers and the frame's start and
// end. A frame is BeginFrame, the frame's drawing, EndFrame; EndFrame runs the managers' end-of-frame
// callbacks, which destroy what was released two frame boundaries ago.

#include "renderlib/render_command_buffers.h"
#include "renderlib/renderer.h"

#include <cstdint>
#include <memory>

class FrameRenderer : public Renderer
{
public:
    // Both command buffers reserve room for commandBufferCapacity commands.
    explicit FrameRenderer(uint32_t commandBufferCapacity);
    ~FrameRenderer() override;

    // Runs the commands queued since the last frame began; false when one of them failed (it is reported).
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

private:
    uint32_t mBackBufferWidth = 0;
    uint32_t mBackBufferHeight = 0;
    RenderCommandBuffers mCommandBuffers;
};
