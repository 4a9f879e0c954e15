#include "renderlib/frame_renderer.h"

#include "util/logger.h"

FrameRenderer::FrameRenderer(uint32_t commandBufferCapacity) : mCommandBuffers(commandBufferCapacity)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Using HWRenderer");
}

FrameRenderer::~FrameRenderer() = default;

bool FrameRenderer::BeginFrame()
{
    mCommandBuffers.Submit();
    mCommandBuffers.BeginRead();
    return mCommandBuffers.Execute(*this);
}

void FrameRenderer::EndFrame()
{
    RunFrameCallbacks();
    mCommandBuffers.EndRead();
}
