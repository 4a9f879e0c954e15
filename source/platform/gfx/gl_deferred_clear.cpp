/*
 * Keeps, for the colour, depth and stencil planes, a pending bit and the rectangle of the waiting
 * clear. A caller asks Uncovered first and makes those clears through Take, then calls Defer,
 * which overwrites a plane's rectangle without looking at what waited there. Clear values are
 * stored once per plane and stay readable after Take has dropped the bits, so Take's batches carry
 * only planes and a rectangle.
 */
#include "platform/gfx/gl_deferred_clear.h"

namespace zarn::gfx
{

namespace
{

constexpr uint16_t kPlanes[3] = {cDeferredClear::kColour, cDeferredClear::kDepth, cDeferredClear::kStencil};

bool Covers(const cRect& outer, const cRect& inner)
{
    return outer.x <= inner.x && outer.y <= inner.y &&
           uint32_t(outer.x) + outer.width >= uint32_t(inner.x) + inner.width &&
           uint32_t(outer.y) + outer.height >= uint32_t(inner.y) + inner.height;
}

bool SameRect(const cRect& a, const cRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

uint16_t cDeferredClear::Uncovered(uint16_t planes, const cRect& rect) const
{
    uint16_t uncovered = 0;
    for (uint16_t plane : kPlanes)
    {
        if ((planes & mPending & plane) != 0 && !Covers(rect, mRects[Index(plane)]))
        {
            uncovered |= plane;
        }
    }
    return uncovered;
}

void cDeferredClear::Defer(uint16_t planes, uint32_t rgba, float depth, uint8_t stencil, const cRect& rect)
{
    for (uint16_t plane : kPlanes)
    {
        if ((planes & plane) != 0)
        {
            mRects[Index(plane)] = rect;
            mPending |= plane;
        }
    }
    if ((planes & kColour) != 0)
    {
        mRgba = rgba;
    }
    if ((planes & kDepth) != 0)
    {
        mDepth = depth;
    }
    if ((planes & kStencil) != 0)
    {
        mStencil = stencil;
    }
}

int cDeferredClear::Take(uint16_t planes, cBatch (&batches)[3])
{
    int count = 0;
    uint16_t left = planes & mPending;
    mPending &= ~left;
    for (uint16_t plane : kPlanes)
    {
        if ((left & plane) == 0)
        {
            continue;
        }
        const cRect& rect = mRects[Index(plane)];
        cBatch batch{0, rect};
        for (uint16_t other : kPlanes)
        {
            if ((left & other) != 0 && SameRect(mRects[Index(other)], rect))
            {
                batch.planes |= other;
            }
        }
        // Removing the whole batch keeps its other planes from starting one of their own: with
        // colour and stencil under A and depth under B, the batches are colour with stencil, then
        // depth, and count is 2.
        left &= ~batch.planes;
        batches[count++] = batch;
    }
    return count;
}

bool cDeferredClear::CoverColour(const cRect& rect)
{
    if ((mPending & kColour) == 0)
    {
        return true;
    }
    // A partial overlap leaves the bit set, so the caller can still Take the clear before it
    // copies.
    if (!Covers(rect, mRects[Index(kColour)]))
    {
        return false;
    }
    mPending &= ~kColour;
    return true;
}

uint16_t cDeferredClear::PlanesOf(uint64_t state, uint32_t stencilFront, uint32_t stencilBack)
{
    uint16_t planes = 0;
    if ((state & (BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A)) != 0)
    {
        planes |= kColour;
    }
    // A depth test without a depth write still reads the plane, so it needs the waiting clear as
    // well.
    if ((state & (BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_MASK)) != 0)
    {
        planes |= kDepth;
    }
    if (stencilFront != BGFX_STENCIL_NONE || stencilBack != BGFX_STENCIL_NONE)
    {
        planes |= kStencil;
    }
    return planes;
}

} // namespace zarn::gfx
