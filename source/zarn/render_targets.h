#pragma once
// The engine's render targets: bgfx frame buffers over engine textures, by integer id with reference counts.
// The textures stay the registry's; a target only draws into them. Init thread only.

#include "platform/gfx/bgfx.h"
#include "zarn/engine_ids.h"

#include <cstdint>
#include <string>

namespace zarn
{

// A target over count textures (1 to 8, all of one size, each made as a render target), drawing into the
// given array layer of the textures that have layers. The id with one reference, or -1. frameOnly: its maker
// reads nothing of it (samples, copies, screenshots) in a later frame before clearing all of it again, so the
// GPU layer may draw a frame's views of it straight into the window and leave its textures undefined.
uint32_t CreateRenderTarget(const TextureID* textures, int32_t count, const char* name, int32_t layer = 0,
                            bool frameOnly = false);
void DestroyRenderTarget(uint32_t renderTargetId);
// Colour plane `plane` (1 .. count - 1) of the target clears to rgba wherever a push clears its colour, whatever
// colour the push clears the others to. False for an unknown target or plane.
bool SetRenderTargetPlaneClear(uint32_t renderTargetId, int32_t plane, uint32_t rgba);

} // namespace zarn

namespace zarninternal
{

class RenderTarget
{
public:
    bgfx::FrameBufferHandle GetBGFXHandle() const { return mHandle; }
    const std::string& GetName() const { return mName; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetColourCount() const { return mColours; }
    // Bit i: colour plane i clears to mPlaneClear[i].
    uint8_t GetOwnClearPlanes() const { return mOwnClearPlanes; }
    uint32_t GetPlaneClear(int32_t plane) const { return mPlaneClear[plane & 7]; }

    bgfx::FrameBufferHandle mHandle = BGFX_INVALID_HANDLE;
    std::string mName;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mColours = 0;
    uint8_t mOwnClearPlanes = 0;
    uint32_t mPlaneClear[8] = {};
};

// Null when the id is not registered.
const RenderTarget* FindRenderTarget(uint32_t renderTargetId);

} // namespace zarninternal
