/*
 * Splits a frame into numbered bgfx views and sends draws to the newest one. Opening or leaving a
 * render target takes the next number, and bgfx runs views in rising order, so a target is
 * finished before a later view reads it. The current view, its rectangle, the camera and the
 * pushed target are shared state, so a call acts on whichever view was opened last. A frame needs
 * ResetViewsForFrame first, then a back-buffer rectangle, then pushes and pops in pairs.
 */
#include "zarn/views.h"

#include "platform/gfx/bgfx.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/engine_ids.h"
#include "zarn/render_targets.h"
#include "zarn/shaders.h"
#include "zarn/textures.h"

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
// Not reset between frames: readers compare two values of it to learn whether anything was drawn
// in between.
uint64_t sSubmitCount = 0;
bool sViewClearsDepth = false;
uint64_t sViewOpenedAtSubmit = 0;
uint32_t sCurrentRenderTarget = zarn::INVALID_ID;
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

// Clamps instead of cutting off high bits: 70000 becomes 65535, where a plain cast would give
// 4464.
uint16_t To16(uint64_t value)
{
    return static_cast<uint16_t>(std::min<uint64_t>(value, UINT16_MAX));
}

uint16_t ClearFlags(int32_t clearMode)
{
    switch (clearMode)
    {
    case 0:
        return BGFX_CLEAR_NONE;
    case 2:
        return BGFX_CLEAR_COLOR;
    case 3:
        return BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;
    default:
        return BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;
    }
}

// A view opened this frame starts without the scissors an earlier frame left under its number.
void EmptyScissorStack(uint16_t view)
{
    auto it = sScissorStack.find(view);
    if (it != sScissorStack.end())
        it->second.mStackSize = 0;
}

// The next view of the frame, made the current one and set to draw in submission order.
uint16_t OpenNextView()
{
    // Counted up before use, so 0 stays with the back buffer: push, pop, push in one frame gives
    // views 1, 2 and 3.
    ++sViewCounter;
    sCurrentView = sViewCounter;
    // bgfx keeps a view's settings from frame to frame, so what an earlier frame set under this
    // number is dropped before the new settings go in.
    bgfx::resetView(sCurrentView);
    bgfx::setViewMode(sCurrentView, bgfx::ViewMode::Sequential);
    return sCurrentView;
}

} // namespace

namespace zarn
{

void PushRenderTarget(uint32_t renderTargetId, int32_t clearMode, uint32_t clearColor)
{
    ZARN_ASSERT_TEXT(sCurrentRenderTarget == INVALID_ID, "!sCurrentRenderTarget.IsValid()");
    ZARN_ASSERT_TEXT(renderTargetId != INVALID_ID, "handle.IsValid()");
    const zarninternal::RenderTarget* tgt = zarninternal::FindRenderTarget(renderTargetId);
    if (!ZARN_ASSERT(tgt != nullptr))
        return;
    // Set ahead of SetViewRect below, which would otherwise save the target's size as the back
    // buffer's rectangle.
    sCurrentRenderTarget = renderTargetId;
    const uint16_t view = OpenNextView();
    bgfx::setViewClear(view, ClearFlags(clearMode), clearColor, 1.0f, 0);
    // Bit n of the mask stands for plane n: a mask of 6 gives planes 1 and 2 their own clear
    // values. Plane 0 is not looked at and keeps clearColor.
    for (uint8_t plane = 1; plane < 8; ++plane)
        if ((tgt->GetOwnClearPlanes() >> plane) & 1u)
            bgfx::setViewClearPlane(view, plane, tgt->GetPlaneClear(plane));
    sViewClearsDepth = (ClearFlags(clearMode) & BGFX_CLEAR_DEPTH) != 0;
    sViewOpenedAtSubmit = sSubmitCount;
    ZARN_ASSERT(bgfx::isValid(tgt->GetBGFXHandle()));
    bgfx::setViewFrameBuffer(view, tgt->GetBGFXHandle());
    // The target's own rectangle clips its draws' scissors, not the back buffer's.
    SetViewRect(0, 0, static_cast<uint32_t>(tgt->GetWidth()), static_cast<uint32_t>(tgt->GetHeight()));
    bgfx::setViewName(view, tgt->GetName().c_str());
    // Cleared even when nothing is drawn into it.
    bgfx::touch(view);
    bgfx::setViewTransform(view, sViewMatrix, sProjectionMatrix);
    EmptyScissorStack(view);
}

void PopRenderTarget()
{
    if (!ZARN_ASSERT_TEXT(sCurrentRenderTarget != INVALID_ID, "sCurrentRenderTarget.IsValid()"))
        return;
    const uint16_t view = OpenNextView();
    sCurrentRenderTarget = INVALID_ID;
    bgfx::setViewClear(view, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0, 1.0f, 0);
    sViewClearsDepth = true;
    sViewOpenedAtSubmit = sSubmitCount;
    // An invalid frame buffer handle means the back buffer to bgfx.
    bgfx::setViewFrameBuffer(view, BGFX_INVALID_HANDLE);
    bgfx::setViewTransform(view, sViewMatrix, sProjectionMatrix);
    // ResetViewsForFrame empties this rectangle, so SetViewRect has to be called with no target
    // pushed before the frame's first push and pop.
    ZARN_ASSERT(sBeforeRenderTargetRect.width != 0);
    ZARN_ASSERT(sBeforeRenderTargetRect.height != 0);
    const ViewRect backBuffer = sBeforeRenderTargetRect;
    SetViewRect(backBuffer.x, backBuffer.y, backBuffer.width, backBuffer.height);
    bgfx::setViewName(view, "Resolve");
    EmptyScissorStack(view);
}

void SetViewRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    bgfx::setViewRect(sCurrentView, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height));
    sCurrentViewRect = ViewRect{x, y, width, height};
    if (sCurrentRenderTarget == INVALID_ID)
        sBeforeRenderTargetRect = sCurrentViewRect;
}

void SetViewTransform(const float* view, const float* projection)
{
    std::memcpy(sViewMatrix, view, sizeof(sViewMatrix));
    std::memcpy(sProjectionMatrix, projection, sizeof(sProjectionMatrix));
    // bgfx holds one camera per view, not per draw: a second call within a view also moves the
    // draws already submitted to it.
    bgfx::setViewTransform(sCurrentView, sViewMatrix, sProjectionMatrix);
}

void PushScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // Stacks go by view number, so a push and its pop belong in the same view. PopRenderTarget
    // opens a new number and does not bring back the scissors from before the target.
    ScissorStack& stack = sScissorStack[sCurrentView];
    stack.mView = sCurrentView;
    ZARN_ASSERT_TEXT(stack.mStackSize < MAX_SCISSOR - 1, "mStackSize < MAX_SCISSOR-1");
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
                // In 64 bits, so that a far corner cannot wrap; a rectangle that misses the view keeps no
                // area (rather than wrapping to a huge one) and clips the draw away.
                const ViewRect& view = sCurrentViewRect;
                // Take a view at 0,0 of 800x600 and a scissor at 700,500 of 300x200: the right
                // edge is min(800, 1000) and the bottom min(600, 700), which leaves 100x100 at
                // 700,500.
                const uint64_t left = std::max(top.x, view.x);
                const uint64_t upper = std::max(top.y, view.y);
                const uint64_t right = std::min(uint64_t(view.x) + view.width, uint64_t(top.x) + top.width);
                const uint64_t bottom = std::min(uint64_t(view.y) + view.height, uint64_t(top.y) + top.height);
                const uint64_t width = right > left ? right - left : 0;
                const uint64_t height = bottom > upper ? bottom - upper : 0;
                bgfx::setScissor(To16(left), To16(upper), To16(width), To16(height));
            }
        }
        // Must come before the submit, because bgfx hands a draw the uniforms set up to that call.
        zarninternal::ApplyUniformDefaults(programId);
        bgfx::submit(sCurrentView, program, depth, keepState ? BGFX_DISCARD_NONE : BGFX_DISCARD_ALL);
        ++sSubmitCount;
    }
    if (!keepState)
        zarninternal::ClearUniformsUsed();
}

bool CopyToView(uint32_t textureId)
{
    const bgfx::Caps* caps = bgfx::getCaps();
    if (caps == nullptr || (caps->supported & BGFX_CAPS_TEXTURE_BLIT) == 0)
        return false;
    const bgfx::TextureHandle handle = GetBgfxTextureHandle(static_cast<TextureID>(textureId));
    const bgfx::TextureInfo* info = bgfx::isValid(handle) ? bgfx::getTextureInfo(handle) : nullptr;
    if (info == nullptr || info->cubeMap || info->depth > 1 || info->numLayers > 1 ||
        info->width != sCurrentViewRect.width || info->height != sCurrentViewRect.height)
        return false;
    bgfx::copyToView(sCurrentView, handle);
    zarninternal::ClearUniformsUsed();
    // Counted like a draw, so GetSubmitCount shows the pass as used and ViewDepthHoldsItsFarClear
    // turns false.
    ++sSubmitCount;
    return true;
}

bool ViewDepthHoldsItsFarClear()
{
    // A submit moves the count past the value saved at opening, say from 41 to 42, and the answer
    // turns false. View 0 answers false as well, since ResetViewsForFrame clears the flag.
    return sViewClearsDepth && sSubmitCount == sViewOpenedAtSubmit;
}

} // namespace zarn

namespace zarninternal
{

uint64_t GetSubmitCount()
{
    return sSubmitCount;
}

int32_t GetCurrentRenderTarget()
{
    return static_cast<int32_t>(sCurrentRenderTarget);
}

uint16_t GetCurrentView()
{
    return sCurrentView;
}

void ResetViewsForFrame()
{
    // sCurrentRenderTarget is not reset here, so a target still pushed would stay pushed into the
    // next frame; its pop must be done by now.
    sCurrentView = 0;
    sViewCounter = 0;
    sViewClearsDepth = false;
    {
        ZARN_PROFILE_SCOPE("sScissorStack.clear");
        sScissorStack.clear();
    }
    sBeforeRenderTargetRect = zarn::ViewRect{};
}

void ResetViewTransforms()
{
    // Only the kept copies change and bgfx is not told, so the current view goes on with the
    // camera it has.
    SetIdentity(sViewMatrix);
    SetIdentity(sProjectionMatrix);
}

} // namespace zarninternal
