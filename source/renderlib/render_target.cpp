#include "renderlib/render_target.h"

#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "zarn/render_targets.h"

RenderTarget::RenderTarget(const ResourceHandle* textures, int32_t count)
{
    for (int32_t i = 0; i < 2 && i < count && textures != nullptr; ++i)
        mTextures[i] = textures[i];
}

RenderTarget::~RenderTarget()
{
    if (mEngineId != -1)
        zarn::DestroyRenderTarget(static_cast<uint32_t>(mEngineId));
}

bool RenderTarget::Create(TextureManager& textures, const ResourceHandle* handles, int32_t count, const char* name)
{
    zarn::TextureID ids[kMaxAttachments];
    for (zarn::TextureID& id : ids)
        id = zarn::INVALID_ID;
    // Past the array, the engine is still told the count so that it refuses the target with its own report.
    for (int32_t i = 0; i < count && i < kMaxAttachments && handles != nullptr; ++i)
    {
        const Texture* texture = textures.GetTexture(handles[i]);
        if (texture == nullptr || texture->GetTextureId() == -1)
        {
            // An attachment without its GPU side cannot be drawn into; the engine is not asked.
            LogPrintf(LogLevel_Warning, LogChannel_General, "Render target %s: attachment %d has no GPU texture",
                      name != nullptr ? name : "?", int(i));
            return false;
        }
        ids[i] = static_cast<zarn::TextureID>(texture->GetTextureId());
    }
    const uint32_t id = zarn::CreateRenderTarget(ids, count, name);
    if (id == zarn::INVALID_ID)
        return false;
    mEngineId = static_cast<int32_t>(id);
    return true;
}
