#include "zarn/views.h"

#include "platform/gfx/bgfx.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/engine_ids.h"
#include "zarn/shaders.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{

constexpr uint32_t MAX_SCISSOR = 16;

struct ScissorStack
{
    uint16_t mView = 0;
    zarn::ViewRect mRects[MAX_SCISSOR];
    uint32_t mStackSize = 0;
};

uint16_t sViewCounter = 0;
uint16_t sCurrentView = 0;
int32_t sCurrentRenderTarget = -1;
zarn::ViewRect sCurrentViewRect;
zarn::ViewRect sBeforeRenderTargetRect;
float sViewMatrix[16] = {};
float sProjectionMatrix[16] = {};
std::map<uint16_t, ScissorStack> sScissorStack;

void SetIdentity(float* matrix)
{
    std::memset(matrix, 0, 16 * sizeof(float));
    matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
}

} // namespace

namespace zarn
{

void SetViewRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    bgfx::setViewRect(sCurrentView, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    sCurrentViewRect = ViewRect{x, y, width, height};
    if (sCurrentRenderTarget == -1)
        sBeforeRenderTargetRect = sCurrentViewRect;
}

void PushScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    ScissorStack& stack = sScissorStack[sCurrentView];
    stack.mView = sCurrentView;
    ZARN_ASSERT(stack.mStackSize < MAX_SCISSOR - 1);
    // A full stack keeps its rectangles: one more would be written past its end.
    if (stack.mStackSize >= MAX_SCISSOR)
        return;
    stack.mRects[stack.mStackSize] = ViewRect{x, y, width, height};
    ++stack.mStackSize;
}

void PopScissor()
{
    auto it = sScissorStack.find(sCurrentView);
    if (!ZARN_ASSERT(it != sScissorStack.end()))
        return;
    if (!ZARN_ASSERT(it->second.mStackSize > 0))
        return;
    --it->second.mStackSize;
}

void Submit(uint32_t programId, uint32_t depth, bool keepState)
{
    bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
    if (!zarninternal::FindProgram(programId, program))
    {
        ZARN_ASSERT(false);
    }
    else
    {
        auto stack = sScissorStack.find(sCurrentView);
        if (stack != sScissorStack.end() && stack->second.mStackSize > 0)
        {
            const ViewRect& top = stack->second.mRects[stack->second.mStackSize - 1];
            if (top.x != 0 || top.y != 0 || top.width != 0 || top.height != 0)
            {
                const ViewRect& view = sCurrentViewRect;
                const uint32_t left = std::max(top.x, view.x);
                const uint32_t upper = std::max(top.y, view.y);
                const uint32_t right = std::min(view.x + view.width, top.x + top.width);
                const uint32_t bottom = std::min(view.y + view.height, top.y + top.height);
                bgfx::setScissor(static_cast<uint16_t>(left), static_cast<uint16_t>(upper),
                                 static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - upper));
            }
        }
        zarninternal::ApplyUniformDefaults(programId);
        bgfx::submit(sCurrentView, program, depth, keepState ? BGFX_DISCARD_NONE : BGFX_DISCARD_ALL);
    }
    if (!keepState)
        zarninternal::ClearUniformsUsed();
}

} // namespace zarn

namespace zarninternal
{

int32_t GetCurrentRenderTarget()
{
    return sCurrentRenderTarget;
}

uint16_t GetCurrentView()
{
    return sCurrentView;
}

void ResetViewsForFrame()
{
    sCurrentView = 0;
    sViewCounter = 0;
    {
        ZARN_PROFILE_SCOPE("sScissorStack.clear");
        sScissorStack.clear();
    }
    sBeforeRenderTargetRect = zarn::ViewRect{};
}

void ResetViewTransforms()
{
    SetIdentity(sViewMatrix);
    SetIdentity(sProjectionMatrix);
}

} // namespace zarninternal
