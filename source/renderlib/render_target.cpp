/*
 * Turns a list of texture handles into an engine render target, either at once or when the target
 * is first pushed. The constructor only records the handles; Create resolves them to engine
 * texture ids and asks the engine for the target, and CreateAtFirstUse gives the attachments their
 * GPU side before going through the same Create. An mEngineId of -1 means that no engine target
 * exists yet, and the plane clears set in the meantime wait in mPlaneClears until Create applies
 * them.
 */
#include "renderlib/render_target.h"

#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "zarn/render_targets.h"

#include <algorithm>

RenderTarget::RenderTarget(const ResourceHandle* textures, int32_t count, bool frameOnly)
    : mCount(count), mFrameOnly(frameOnly)
{
    // The list stops at kMaxAttachments while mCount keeps the number asked for: 20 handles leave
    // 16 attachments and an mCount of 20.
    for (int32_t i = 0; i < count && i < kMaxAttachments && textures != nullptr; ++i)
        mAttachments.push_back(textures[i]);
    for (int32_t i = 0; i < 2 && i < int32_t(mAttachments.size()); ++i)
        mTextures[i] = mAttachments[size_t(i)];
}

RenderTarget::~RenderTarget()
{
    if (mEngineId != -1)
        zarn::DestroyRenderTarget(static_cast<uint32_t>(mEngineId));
}

bool RenderTarget::Create(TextureManager& textures, const ResourceHandle* handles, int32_t count, const char* name)
{
    // Stored before anything can fail, because CreateAtFirstUse passes this name on when it tries
    // again.
    mName = name != nullptr ? name : "?";
    zarn::TextureID ids[kMaxAttachments];
    for (zarn::TextureID& id : ids)
        id = zarn::INVALID_ID;
    // Past the array, the engine is still told the count so that it refuses the target with its own report.
    for (int32_t i = 0; i < count && i < kMaxAttachments && handles != nullptr; ++i)
    {
        const Texture* texture = handles[i] != INVALID_RESOURCE_HANDLE ? textures.GetTexture(handles[i]) : nullptr;
        if (texture == nullptr)
        {
            LogPrintf(LogLevel_Warning, LogChannel_General, "Render target %s: attachment %d is no texture",
                      mName.c_str(), int(i));
            return false;
        }
        // Drawn into before its GPU side exists: the first push makes both.
        if (texture->GetTextureId() == -1)
            return false;
        ids[i] = static_cast<zarn::TextureID>(texture->GetTextureId());
    }
    const uint32_t id = zarn::CreateRenderTarget(ids, count, mName.c_str(), 0, mFrameOnly);
    if (id == zarn::INVALID_ID)
        return false;
    mEngineId = static_cast<int32_t>(id);
    for (const auto& [plane, rgba] : mPlaneClears)
        zarn::SetRenderTargetPlaneClear(id, plane, rgba);
    return true;
}

void RenderTarget::SetPlaneClear(int32_t plane, uint32_t rgba)
{
    // One entry per plane: setting plane 1 twice leaves a single entry with the later colour.
    auto known =
        std::find_if(mPlaneClears.begin(), mPlaneClears.end(), [plane](const auto& p) { return p.first == plane; });
    if (known != mPlaneClears.end())
        known->second = rgba;
    else
        mPlaneClears.emplace_back(plane, rgba);
    if (mEngineId != -1 && !zarn::SetRenderTargetPlaneClear(uint32_t(mEngineId), plane, rgba))
        LogPrintf(LogLevel_Warning, LogChannel_General, "Render target %s has no colour plane %d", mName.c_str(),
                  int(plane));
}

bool RenderTarget::CreateAtFirstUse(TextureManager& textures)
{
    if (mEngineId != -1)
        return true;
    if (mFailed)
        return false;
    bool made = true;
    // An invalid handle does not count as a failure here; Create meets it again, logs it and
    // refuses the target.
    for (ResourceHandle handle : mAttachments)
    {
        Texture* texture = handle != INVALID_RESOURCE_HANDLE ? textures.GetTexture(handle) : nullptr;
        if (texture != nullptr && texture->GetTextureId() == -1 && !texture->Create(nullptr, 0))
            made = false;
    }
    if (!made || !Create(textures, mAttachments.data(), mCount, mName.c_str()))
    {
        // Latched, so that later pushes return early above instead of repeating the attempt and
        // the warning.
        mFailed = true;
        LogPrintf(LogLevel_Warning, LogChannel_General, "Render target %s could not be made on the GPU", mName.c_str());
        return false;
    }
    return true;
}
