#include "renderlib/frame_renderer.h"

#include "renderlib/render_target_manager.h"
#include "renderlib/shader_constant_set.h"
#include "util/logger.h"
#include "zarn/views.h"

#include <algorithm>
#include <cstdint>

namespace
{

// One stack for the whole program, as the engine's views share one scissor state.
ScissorRect sScissorStack[FrameRenderer::kMaxScissors];
int32_t sScissorCount = 0;
// Moves on with every push and pop.
uint64_t sScissorVersion = 0;
const ScissorRect sNoScissor;

bool PushScissorEntry(const ScissorRect& entry)
{
    if (!ZARN_ASSERT(sScissorCount < FrameRenderer::kMaxScissors))
        return false;
    sScissorStack[sScissorCount++] = entry;
    ++sScissorVersion;
    return true;
}

// The stored colour has its bytes R, G, B, A in memory; the engine takes 0xRRGGBBAA.
uint32_t ToRgba(uint32_t color)
{
    return (color & 0xFFu) << 24 | (color & 0xFF00u) << 8 | (color >> 8 & 0xFF00u) | color >> 24;
}

} // namespace

FrameRenderer::FrameRenderer(uint32_t commandBufferCapacity) : mCommandBuffers(commandBufferCapacity)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Using HWRenderer");
}

FrameRenderer::~FrameRenderer() = default;

bool FrameRenderer::BeginFrame()
{
    ResetRenderState();
    if (ShaderConstantSet* constants = GetShaderConstantSet())
        constants->Reset();
    mCommandBuffers.Submit();
    mCommandBuffers.BeginRead();
    return mCommandBuffers.Execute(*this);
}

void FrameRenderer::EndFrame()
{
    RunFrameCallbacks();
    mCommandBuffers.EndRead();
}

void FrameRenderer::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    mViewportX = x;
    mViewportY = y;
    mViewportWidth = width;
    mViewportHeight = height;
}

void FrameRenderer::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    x = mViewportX;
    y = mViewportY;
    width = mViewportWidth;
    height = mViewportHeight;
}

void FrameRenderer::PushScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!PushScissorEntry({1, x, y, width, height}))
        return;
    // The engine takes unsigned numbers. A rectangle without area (a node scissored wholly outside the window
    // or its parent is left with a width or height of 0 or less) clips every draw away: it goes where no view
    // reaches, as the engine reads a rectangle of all zeros as no scissor at all. One that starts left of or
    // above the view keeps the part inside it.
    const int64_t left = std::max<int64_t>(int64_t(x) + mViewportX, 0);
    const int64_t top = std::max<int64_t>(int64_t(y) + mViewportY, 0);
    const int64_t right = int64_t(x) + mViewportX + width;
    const int64_t bottom = int64_t(y) + mViewportY + height;
    if (right <= left || bottom <= top)
    {
        zarn::PushScissor(UINT32_MAX, UINT32_MAX, 0, 0);
        return;
    }
    const auto to32 = [](int64_t value) { return static_cast<uint32_t>(std::min<int64_t>(value, UINT32_MAX)); };
    zarn::PushScissor(to32(left), to32(top), to32(right - left), to32(bottom - top));
}

void FrameRenderer::PushNoScissor()
{
    if (!PushScissorEntry(sNoScissor))
        return;
    zarn::PushScissor(0, 0, 0, 0);
}

void FrameRenderer::PopScissor()
{
    if (!ZARN_ASSERT(sScissorCount > 0))
        return;
    --sScissorCount;
    ++sScissorVersion;
    zarn::PopScissor();
}

void FrameRenderer::GetScissor(ScissorRect& out) const
{
    out = sScissorCount > 0 ? sScissorStack[sScissorCount - 1] : sNoScissor;
}

uint64_t FrameRenderer::GetScissorVersion() const
{
    return sScissorVersion;
}

void FrameRenderer::PushRenderTarget(ResourceHandle handle, int32_t clearMode)
{
    const int32_t clear = clearMode >= RenderTargetClear_All && clearMode <= RenderTargetClear_DepthStencil
                              ? clearMode
                              : RenderTargetClear_None;
    int32_t engineId = -1;
    bool failedBefore = false;
    if (RenderTargetManager* targets = GetRenderTargetManager())
        if (RenderTarget* target = targets->GetResource(handle))
        {
            failedBefore = target->HasFailed();
            if (target->GetEngineId() == -1 && GetTextureManager() != nullptr)
                target->CreateAtFirstUse(*GetTextureManager());
            engineId = target->GetEngineId();
        }
    // A target whose GPU side could not be made was reported then; its later pushes only pair with their pops.
    const bool live = failedBefore ? false : ZARN_ASSERT(engineId != -1);
    mRenderTargets.push_back({handle, live});
    if (live)
        zarn::PushRenderTarget(static_cast<uint32_t>(engineId), clear, ToRgba(GetClearColor()));
}

void FrameRenderer::PopRenderTarget()
{
    if (!ZARN_ASSERT(!mRenderTargets.empty()))
        return;
    const bool engine = mRenderTargets.back().mEngine;
    mRenderTargets.pop_back();
    if (engine)
        zarn::PopRenderTarget();
}

ResourceHandle FrameRenderer::GetCurrentRenderTarget() const
{
    return mRenderTargets.empty() ? INVALID_RESOURCE_HANDLE : mRenderTargets.back().mHandle;
}
