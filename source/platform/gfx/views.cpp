// View settings: name, rectangle, clear, ordering mode, target and camera matrices. They persist across frames.

#include "platform/gfx/context.h"

#include <cstring>

namespace bgfx
{

using zarn::gfx::sContext;

namespace
{

// Finds the view for a setter, or returns null, in which case the setter changes nothing. A
// missing context is passed over silently; an id out of range is traced under the setter's name.
zarn::gfx::cView* View(ViewId id, const char* call)
{
    if (sContext == nullptr)
    {
        return nullptr;
    }
    if (id >= zarn::gfx::kMaxViews)
    {
        ZARN_GFX_TRACE("%s: view %u out of range\n", call, id);
        return nullptr;
    }
    return &sContext->mViews[id];
}

} // namespace

void setViewName(ViewId id, const char* name)
{
    if (zarn::gfx::cView* view = View(id, "setViewName"))
    {
        view->name = name != nullptr ? name : "";
    }
}

void setViewRect(ViewId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    if (zarn::gfx::cView* view = View(id, "setViewRect"))
    {
        view->rect = {x, y, width, height};
    }
}

void setViewClear(ViewId id, uint16_t flags, uint32_t rgba, float depth, uint8_t stencil)
{
    if (zarn::gfx::cView* view = View(id, "setViewClear"))
    {
        view->clearFlags = flags;
        view->clearRgba = rgba;
        view->clearDepth = depth;
        view->clearStencil = stencil;
    }
}

void setViewClearPlane(ViewId id, uint8_t plane, uint32_t rgba)
{
    if (plane == 0 || plane >= zarn::gfx::kMaxAttachments)
    {
        ZARN_GFX_TRACE("setViewClearPlane: plane %u, 1 to %u allowed\n", plane, zarn::gfx::kMaxAttachments - 1u);
        return;
    }
    if (zarn::gfx::cView* view = View(id, "setViewClearPlane"))
    {
        // The mask gathers planes over several calls: plane 2 adds bit 4 and keeps those set
        // before. In this file only resetView clears it.
        view->planeClearMask = uint8_t(view->planeClearMask | (1u << plane));
        view->planeClearRgba[plane] = rgba;
    }
}

void setViewMode(ViewId id, ViewMode::Enum mode)
{
    if (zarn::gfx::cView* view = View(id, "setViewMode"))
    {
        // A mode outside the enum falls back to Default instead of being stored.
        view->mode = mode >= 0 && mode < ViewMode::Count ? mode : ViewMode::Default;
    }
}

void setViewFrameBuffer(ViewId id, FrameBufferHandle handle)
{
    if (zarn::gfx::cView* view = View(id, "setViewFrameBuffer"))
    {
        // View has already returned a view, so sContext is not null here. An invalid handle passes
        // through as it is; one the context doesn't know is traced and replaced by kInvalidHandle,
        // so the view never keeps a stale index from this call.
        if (isValid(handle) && !sContext->IsFrameBuffer(handle.idx))
        {
            ZARN_GFX_TRACE("setViewFrameBuffer: invalid frame buffer %u\n", handle.idx);
            handle.idx = kInvalidHandle;
        }
        view->frameBuffer = handle.idx;
    }
}

void setViewTransform(ViewId id, const void* viewMatrix, const void* projMatrix)
{
    if (zarn::gfx::cView* view = View(id, "setViewTransform"))
    {
        // A default view supplies the matrix for whichever argument is null. Both matrices are
        // copied, so the caller's memory need not outlive the call.
        const zarn::gfx::cView identity;
        std::memcpy(view->view, viewMatrix != nullptr ? viewMatrix : identity.view, sizeof(view->view));
        std::memcpy(view->proj, projMatrix != nullptr ? projMatrix : identity.proj, sizeof(view->proj));
    }
}

// Assigning a default view drops the name, clear planes, target and matrices in one step.
void resetView(ViewId id)
{
    if (zarn::gfx::cView* view = View(id, "resetView"))
    {
        *view = zarn::gfx::cView();
    }
}

} // namespace bgfx
