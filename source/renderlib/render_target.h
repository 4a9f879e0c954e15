#pragma once
// A render target: what a pushed target draws into, an engine render target over the engine textures of its
// attachments. It does not reference its attachment textures; their owner keeps them alive at least as long as
// the target. Attachments registered without their GPU side get it when the target is first drawn into, so
// that buffers can be made before (or without) a running GPU layer.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TextureManager;

class RenderTarget
{
public:
    // At most this many attachments reach the engine.
    static constexpr int32_t kMaxAttachments = 16;

    // Keeps the attachment handles; GetTexture answers the first two (-1 where there are fewer).
    RenderTarget(const ResourceHandle* textures, int32_t count, bool frameOnly = false);
    // Destroys the engine render target, if one was made.
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes the engine render target over the engine textures of the attachments, resolved through the
    // texture manager; false, with no engine id, when an attachment is missing (logged), has no GPU texture
    // yet (left to the first use) or the engine refuses them.
    bool Create(TextureManager& textures, const ResourceHandle* handles, int32_t count, const char* name);
    // The first push of a target without an engine id: the attachments that have no GPU texture get one and
    // the engine target is made. A target that cannot be made is reported once and not tried again.
    bool CreateAtFirstUse(TextureManager& textures);
    // True once the first use failed to make it.
    bool HasFailed() const { return mFailed; }

    ResourceHandle GetTexture(int32_t index) const { return index == 0 || index == 1 ? mTextures[index] : -1; }
    // The engine's render target; -1 while none was made.
    int32_t GetEngineId() const { return mEngineId; }
    // Colour plane `plane` (1 or more) clears to rgba (RGBA bytes) of its own whenever the target's colour is
    // cleared; kept for an engine target made later.
    void SetPlaneClear(int32_t plane, uint32_t rgba);

private:
    int32_t mEngineId = -1;
    ResourceHandle mTextures[2] = {-1, -1};
    std::vector<ResourceHandle> mAttachments;
    int32_t mCount = 0;
    std::string mName;
    bool mFailed = false;
    bool mFrameOnly = false;
    std::vector<std::pair<int32_t, uint32_t>> mPlaneClears;
};
