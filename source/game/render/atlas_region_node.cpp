#include "game/render/atlas_region_node.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/renderer.h"

AtlasRegionNode::AtlasRegionNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases,
                                 const char* label)
    : SceneGraphNode(owner, name), mRenderer(renderer), mAtlases(atlases), mLabel(label)
{
}

ResourceHandle AtlasRegionNode::ResolveAtlas() const
{
    if (mAtlases == nullptr || mAtlasHandle == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    return mAtlases->FindHandleByHash(HashString(mAtlasName.c_str()));
}

int32_t AtlasRegionNode::SetTexture(const char* atlasName, const char* regionName)
{
    mAtlasName = atlasName != nullptr ? atlasName : "";
    mAtlasHandle =
        mAtlases != nullptr ? mAtlases->FindHandleByHash(HashString(mAtlasName.c_str())) : INVALID_RESOURCE_HANDLE;
    if (mAtlasHandle == INVALID_RESOURCE_HANDLE)
        return 1;
    mRegionName.SetRegistered(regionName != nullptr ? regionName : "");
    const Atlas* atlas = mAtlases->GetResource(mAtlasHandle);
    if (atlas == nullptr || atlas->FindRegion(mRegionName.GetHash()) == nullptr)
        return 2;
    mGeometryDirty = true;
    return 0;
}

bool AtlasRegionNode::SetBrightnessMap(const char* atlasName, const char* regionName, float value)
{
    return mBrightnessMap.SetBrightnessMap(mAtlases, mLabel, atlasName, regionName, value);
}

bool AtlasRegionNode::GetRegionUVs(float uvs[4]) const
{
    uvs[0] = 0.0f;
    uvs[1] = 0.0f;
    uvs[2] = 1.0f;
    uvs[3] = 1.0f;
    return ResolveAtlas() != INVALID_RESOURCE_HANDLE &&
           mAtlases->GetRegionUVs(HashString(mAtlasName.c_str()), mRegionName.GetHash(), uvs);
}

const AtlasRegion* AtlasRegionNode::FindRegion(Atlas** atlas) const
{
    *atlas = mAtlases != nullptr ? mAtlases->GetResource(ResolveAtlas()) : nullptr;
    return *atlas != nullptr ? (*atlas)->FindRegion(mRegionName.GetHash()) : nullptr;
}

void AtlasRegionNode::ReleaseVertexBuffer(ResourceHandle& buffer) const
{
    if (buffer != INVALID_RESOURCE_HANDLE && mRenderer != nullptr)
        if (VertexBufferManager* buffers = mRenderer->GetVertexBufferManager())
            buffers->Release(buffer);
    buffer = INVALID_RESOURCE_HANDLE;
}
