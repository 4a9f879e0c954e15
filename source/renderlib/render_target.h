#pragma once
// A render target: what a pushed target draws into. It does not reference its attachment textures; their owner
// keeps them alive at least as long as the target.

#include "systemlib/resource_manager.h"

#include <cstdint>

class RenderTarget
{
public:
    // Keeps the first two attachment handles (-1 where there are fewer).
    RenderTarget(const ResourceHandle* textures, int32_t count);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    ResourceHandle GetTexture(int32_t index) const { return index == 0 || index == 1 ? mTextures[index] : -1; }
    // The engine's render target; -1 while none was made.
    int32_t GetEngineId() const { return mEngineId; }
    void SetEngineId(int32_t id) { mEngineId = id; }

private:
    int32_t mEngineId = -1;
    ResourceHandle mTextures[2] = {-1, -1};
};
