#pragma once
// Clears of the back buffer, held until something needs the plane they fill. A software rasteriser fills a
// full-screen plane at about the cost of a full-screen draw, and the frame's clear of the back buffer is mostly
// wasted: the world's image is copied over all of its colour, and the interface rarely tests depth or stencil.
// So a plane's clear is made only when a draw reads or writes that plane, or when its pixels are shown or read
// back; a copy that covers all of a waiting colour clear replaces it, and a later clear that covers an earlier
// one of the same plane replaces it too. What the planes hold whenever anything can see them is unchanged.

#include "platform/gfx/bgfx_defines.h"
#include "platform/gfx/context.h"

#include <cstdint>

namespace zarn::gfx
{

class cDeferredClear
{
public:
    static constexpr uint16_t kColour = BGFX_CLEAR_COLOR;
    static constexpr uint16_t kDepth = BGFX_CLEAR_DEPTH;
    static constexpr uint16_t kStencil = BGFX_CLEAR_STENCIL;
    static constexpr uint16_t kAll = kColour | kDepth | kStencil;

    // Planes that wait under one rectangle, to be cleared by one call.
    struct cBatch
    {
        uint16_t planes = 0;
        cRect rect{};
    };

    // Records a clear of the planes in `planes` over rect. Returns the planes whose waiting clear it does not
    // cover: the caller makes those (Take) before calling again, as their pixels outside rect keep that clear.
    uint16_t Uncovered(uint16_t planes, const cRect& rect) const;
    void Defer(uint16_t planes, uint32_t rgba, float depth, uint8_t stencil, const cRect& rect);

    // Removes the waiting clears among `planes` and returns them in batches, one for each rectangle (at most 3).
    int Take(uint16_t planes, cBatch (&batches)[3]);

    // A copy writes every colour pixel of rect: a waiting colour clear inside it is dropped. False when the
    // colour clear waits outside rect too, and must be made before the copy.
    bool CoverColour(const cRect& rect);

    // The planes are gone (the buffer was made again): nothing waits.
    void Forget() { mPending = 0; }

    uint16_t Pending() const { return mPending; }
    uint32_t Rgba() const { return mRgba; }
    float Depth() const { return mDepth; }
    uint8_t Stencil() const { return mStencil; }

    // The planes a draw of this state and stencil reads or writes.
    static uint16_t PlanesOf(uint64_t state, uint32_t stencilFront, uint32_t stencilBack);

private:
    static int Index(uint16_t plane) { return plane == kColour ? 0 : plane == kDepth ? 1 : 2; }

    uint16_t mPending = 0;
    cRect mRects[3]{};
    uint32_t mRgba = 0;
    float mDepth = 1.0f;
    uint8_t mStencil = 0;
};

} // namespace zarn::gfx
