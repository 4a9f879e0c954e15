/*
 * Decides for each frame whether drawing can go straight into the window instead of a separate
 * buffer. FindWindowStandIn first tries FrameBufferStandIn, which looks for a frame-only buffer
 * copied over the whole back buffer, and otherwise BackBufferAlone. Both walk the draws in
 * frame.order and give an empty result as soon as one draw could look different in the window.
 * ReadsBeforeFullClear tells whether a frame still needs that buffer's old contents. The readback
 * pointer and the forced-copies flag are plain process-wide state with no locking.
 */
#include "platform/gfx/gl_window_stand_in.h"

#include "platform/gfx/draw_log.h"
#include "platform/gfx/texture_format.h"

#include <algorithm>

namespace zarn::gfx
{

namespace
{

cWindowReadback* sReadback = nullptr;
bool sCopiesForced = false;

constexpr uint16_t kAllPlanes = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;

bool IsBackBuffer(const cView& view)
{
    return view.frameBuffer == bgfx::kInvalidHandle;
}

// The view's rectangle covers all of a target of width x height (an empty rectangle is the whole target).
bool CoversAll(const cView& view, uint32_t width, uint32_t height)
{
    return view.rect.width == 0 || view.rect.height == 0 ||
           (view.rect.x == 0 && view.rect.y == 0 && view.rect.width >= width && view.rect.height >= height);
}

bool ClearsAllOfIt(const cView& view, uint32_t width, uint32_t height)
{
    return (view.clearFlags & kAllPlanes) == kAllPlanes && CoversAll(view, width, height);
}

// Destination alpha is a plane the window does not have: a blend that reads it would see 1 there.
bool BlendsWithDestinationAlpha(uint64_t state)
{
    // The blend state packs four 4-bit factors, source and destination for colour and then for
    // alpha, so shifts 0, 4, 8 and 12 visit each one.
    const uint32_t blend = uint32_t((state & BGFX_STATE_BLEND_MASK) >> BGFX_STATE_BLEND_SHIFT);
    for (int shift = 0; shift < 16; shift += 4)
    {
        const uint32_t factor = (blend >> shift) & 0xf;
        const uint32_t dstAlpha = uint32_t(BGFX_STATE_BLEND_DST_ALPHA >> BGFX_STATE_BLEND_SHIFT);
        const uint32_t invDstAlpha = uint32_t(BGFX_STATE_BLEND_INV_DST_ALPHA >> BGFX_STATE_BLEND_SHIFT);
        // Saturate is min(source alpha, 1 - destination alpha), so it reads the missing plane
        // although its name mentions only the source.
        const uint32_t saturate = uint32_t(BGFX_STATE_BLEND_SRC_ALPHA_SAT >> BGFX_STATE_BLEND_SHIFT);
        if (factor == dstAlpha || factor == invDstAlpha || factor == saturate)
        {
            return true;
        }
    }
    return false;
}

bool Samples(const cDrawCall& draw, uint16_t texture)
{
    for (uint8_t stage = 0; stage < kMaxStages; ++stage)
    {
        // The mask comes first so that a binding left in an unused stage does not count. Buffers
        // are skipped because their handles are numbered apart from textures and may hold the same
        // number.
        if ((draw.bindMask & (1u << stage)) != 0 && draw.bindings[stage].kind != bgfx::DrawBinding::Buffer &&
            draw.bindings[stage].handle == texture)
        {
            return true;
        }
    }
    return false;
}

// One 2D image of one mip, the size of the back buffer.
bool IsPlain(const bgfx::TextureInfo& info, uint32_t width, uint32_t height)
{
    return !info.cubeMap && info.depth <= 1 && info.numLayers == 1 && info.numMips == 1 && info.width == width &&
           info.height == height;
}

// The frame-only frame buffer whose colour `texture` is, when it has the shape the window can stand in for.
cWindowStandIn Candidate(const cContext& context, uint16_t texture, uint32_t backWidth, uint32_t backHeight)
{
    cWindowStandIn found;
    uint16_t owners = 0;
    for (uint16_t handle = 0; handle < context.mFrameBuffers.size(); ++handle)
    {
        const cFrameBufferRecord& record = context.mFrameBuffers[handle];
        if (!record.alive)
        {
            continue;
        }
        for (uint8_t i = 0; i < record.num; ++i)
        {
            // Counted for every live frame buffer, before the shape tests, so a texture shared
            // with a buffer of some other shape still reaches 2 and is refused below.
            owners += record.attachments[i].handle.idx == texture;
        }
        // The shape wanted is exactly two attachments, with the colour first and the depth second.
        if ((record.flags & ZARN_FRAME_BUFFER_FRAME_ONLY) == 0 || record.num != 2 ||
            record.attachments[0].handle.idx != texture)
        {
            continue;
        }
        const uint16_t depth = record.attachments[1].handle.idx;
        const bgfx::TextureInfo& colourInfo = context.mTextures[texture].info;
        const bgfx::TextureInfo& depthInfo = context.mTextures[depth].info;
        if (IsPlain(colourInfo, backWidth, backHeight) && IsPlain(depthInfo, backWidth, backHeight) &&
            !IsDepthFormat(colourInfo.format) && depthInfo.format == bgfx::TextureFormat::D24S8 &&
            record.width == backWidth && record.height == backHeight)
        {
            found.frameBuffer = handle;
            found.colour = texture;
            found.depth = depth;
        }
    }
    // A second owner could read or write the texture through its own frame buffer, and those
    // pixels would not be in the window.
    if (!found.Valid() || owners != 1)
    {
        return {};
    }
    // The depth too belongs to no other frame buffer.
    for (uint16_t handle = 0; handle < context.mFrameBuffers.size(); ++handle)
    {
        const cFrameBufferRecord& record = context.mFrameBuffers[handle];
        for (uint8_t i = 0; record.alive && handle != found.frameBuffer && i < record.num; ++i)
        {
            if (record.attachments[i].handle.idx == found.depth)
            {
                return {};
            }
        }
    }
    return found;
}

// The back buffer alone drawn into the window: every view of it binds the window, and the present is the swap.
// Nothing the player sees may depend on what the back buffer held before the frame, as the window's contents
// after a swap are undefined: a view of it clears all its planes over all of it before anything draws into it.
// Copies into it are refused, as they are not mirrored into the window's rows.
cWindowStandIn BackBufferAlone(const cFrame& frame, const cContext& context, const std::vector<bool>& readsPosition,
                               uint32_t backWidth, uint32_t backHeight)
{
    bool cleared = false;
    for (uint32_t k = 0; k < frame.numOrdered; ++k)
    {
        const cDrawCall& draw = frame.draws[frame.order[k]];
        const cView& view = frame.views[draw.view];
        if (!IsBackBuffer(view) && !context.IsFrameBuffer(view.frameBuffer))
        {
            return {};
        }
        if (!IsBackBuffer(view))
        {
            continue;
        }
        // Draws of one view follow each other in the order, so a change of view marks the point
        // where the view's clear takes effect. It is worked out before the draw is tested, so a
        // view's own clear counts for its first draw.
        const bool opens = k == 0 || frame.draws[frame.order[k - 1]].view != draw.view;
        cleared = cleared || (opens && ClearsAllOfIt(view, backWidth, backHeight));
        if (draw.copySource != bgfx::kInvalidHandle)
        {
            return {};
        }
        // A draw without a program puts down no pixels, but it can still open a view and so bring
        // its clear.
        if (draw.program != bgfx::kInvalidHandle &&
            (!cleared || BlendsWithDestinationAlpha(draw.state) ||
             (draw.program < readsPosition.size() && readsPosition[draw.program])))
        {
            return {};
        }
    }
    cWindowStandIn standIn;
    // A frame without real draws or a full clear can reach this point with cleared still false,
    // and then the window is not used.
    standIn.backBuffer = cleared;
    return standIn;
}

} // namespace

static cWindowStandIn FrameBufferStandIn(const cFrame& frame, const cContext& context,
                                         const std::vector<bool>& readsPosition, uint32_t backWidth,
                                         uint32_t backHeight);

cWindowStandIn FindWindowStandIn(const cFrame& frame, const cContext& context, const std::vector<bool>& readsPosition,
                                 uint32_t backWidth, uint32_t backHeight)
{
    // Screenshots need a target that can be read back as usual, so such frames keep the ordinary
    // path. The screenShots pointer must not be null.
    if (!frame.screenShots->empty() || (frame.debug & BGFX_DEBUG_IFH) != 0)
    {
        return {};
    }
    cWindowStandIn standIn = FrameBufferStandIn(frame, context, readsPosition, backWidth, backHeight);
    if (standIn.Valid())
    {
        standIn.backBuffer = true;
        return standIn;
    }
    return BackBufferAlone(frame, context, readsPosition, backWidth, backHeight);
}

// The frame-only frame buffer and the back buffer both drawn into the window (FindWindowStandIn has refused
// frames with screenshots or skipped draws).
static cWindowStandIn FrameBufferStandIn(const cFrame& frame, const cContext& context,
                                         const std::vector<bool>& readsPosition, uint32_t backWidth,
                                         uint32_t backHeight)
{
    cWindowStandIn standIn;
    // The first pass looks for the copy. A copy whose source does not qualify leaves standIn
    // invalid and the search goes on, but one that covers only part of the back buffer ends it,
    // since the rest would show other pixels.
    for (uint32_t k = 0; k < frame.numOrdered && !standIn.Valid(); ++k)
    {
        const cDrawCall& draw = frame.draws[frame.order[k]];
        const cView& view = frame.views[draw.view];
        if (draw.copySource == bgfx::kInvalidHandle || !IsBackBuffer(view) || !context.IsTexture(draw.copySource))
        {
            continue;
        }
        if (!CoversAll(view, backWidth, backHeight))
        {
            return {};
        }
        standIn = Candidate(context, draw.copySource, backWidth, backHeight);
        // Set even for a failed candidate, which is harmless as the next copy overwrites it and an
        // invalid result is dropped below.
        standIn.copy = k;
    }
    if (!standIn.Valid())
    {
        return {};
    }

    // The second pass checks the whole frame against the chosen copy, including draws after it, as
    // both targets now share one set of planes.
    bool seenF = false;
    bool backClearedSinceF = false;
    for (uint32_t k = 0; k < frame.numOrdered; ++k)
    {
        const cDrawCall& draw = frame.draws[frame.order[k]];
        const cView& view = frame.views[draw.view];
        const bool opens = k == 0 || frame.draws[frame.order[k - 1]].view != draw.view;
        if (!IsBackBuffer(view) && !context.IsFrameBuffer(view.frameBuffer))
        {
            return {};
        }
        const bool intoF = view.frameBuffer == standIn.frameBuffer;
        const bool intoWindow = intoF || IsBackBuffer(view);
        if (opens && intoF)
        {
            // The frame buffer may not be opened after its copy, as those draws would show
            // although the copy missed them. Nor may it be opened after a back buffer clear, as
            // the shared planes cannot hold both contents. Its first opening must clear
            // everything, because the window's old contents are undefined.
            if (k > standIn.copy || backClearedSinceF || (!seenF && !ClearsAllOfIt(view, backWidth, backHeight)))
            {
                return {};
            }
            seenF = true;
        }
        // A back buffer clear before the frame buffer first opens does not matter, as the full
        // clear demanded above overwrites it.
        if (opens && IsBackBuffer(view) && seenF && view.clearFlags != BGFX_CLEAR_NONE)
        {
            backClearedSinceF = true;
        }
        // The texture would not receive this frame's pixels, so a draw that samples it is refused
        // whatever target it draws into.
        if (Samples(draw, standIn.colour) || Samples(draw, standIn.depth))
        {
            return {};
        }
        const bool copy = draw.copySource != bgfx::kInvalidHandle;
        // Only the chosen copy can be replaced by drawing in place. Another copy would either
        // write into the window or read a texture that was not filled.
        if (copy && k != standIn.copy &&
            (intoWindow || draw.copySource == standIn.colour || draw.copySource == standIn.depth))
        {
            return {};
        }
        const bool real = draw.program != bgfx::kInvalidHandle;
        if (!intoWindow || !real)
        {
            continue;
        }
        // The copy would have hidden back buffer draws made before it, but in the window they
        // would mix with the frame buffer's. With the copy at 10, a back buffer draw at 4 is
        // refused and one at 12 is allowed.
        if ((IsBackBuffer(view) && k < standIn.copy) || BlendsWithDestinationAlpha(draw.state) ||
            (draw.program < readsPosition.size() && readsPosition[draw.program]))
        {
            return {};
        }
    }
    // If the frame buffer was never opened, the copy shows pixels kept from earlier, which the
    // window does not have.
    return seenF ? standIn : cWindowStandIn{};
}

bool ReadsBeforeFullClear(const cFrame& frame, const cContext& context, const cWindowStandIn& standIn)
{
    const cFrameBufferRecord& record = context.mFrameBuffers[standIn.frameBuffer];
    for (uint32_t k = 0; k < frame.numOrdered; ++k)
    {
        const cDrawCall& draw = frame.draws[frame.order[k]];
        const cView& view = frame.views[draw.view];
        // Tested before the reads, because a view's clear happens ahead of its own draws.
        if (view.frameBuffer == standIn.frameBuffer && ClearsAllOfIt(view, record.width, record.height))
        {
            return false;
        }
        if (Samples(draw, standIn.colour) || Samples(draw, standIn.depth) || draw.copySource == standIn.colour ||
            draw.copySource == standIn.depth)
        {
            return true;
        }
    }
    // Reached only when nothing cleared the buffer in full, so a screenshot of it would show the
    // old contents.
    return std::any_of(frame.screenShots->begin(), frame.screenShots->end(),
                       [&](const cScreenShotRequest& request) { return request.frameBuffer == standIn.frameBuffer; });
}

bool ReadsWindowPosition(const std::string& fragmentSource)
{
    return fragmentSource.find("gl_FragCoord") != std::string::npos || fragmentSource.find("dFdy") != std::string::npos;
}

// The pointer is kept but never deleted here, so the object must live until another pointer or
// null replaces it.
void SetWindowReadback(cWindowReadback* readback)
{
    sReadback = readback;
}

cWindowReadback* WindowReadback()
{
    return sReadback;
}

void SetWindowCopiesForced(bool forced)
{
    sCopiesForced = forced;
}

bool WindowCopiesForced()
{
    return sCopiesForced;
}

} // namespace zarn::gfx
