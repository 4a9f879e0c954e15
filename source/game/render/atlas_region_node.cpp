/*
 * Finds an atlas region for a scene node and draws a mesh with its texture. SetTexture stores the
 * atlas and region by name, and later lookups go through the atlas's name hash each time, with
 * mAtlasHandle telling only whether an atlas was ever found. An atlas that has since been unloaded
 * is therefore noticed as missing instead of being reached through an old handle. DrawMesh
 * resolves the region again on each call, sets up the render state and takes its shader constants
 * off again after the draw.
 */
#include "game/render/atlas_region_node.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/renderer.h"

namespace
{

constexpr int32_t kDepthTestOff = 8;
constexpr uint32_t kColorMatrixConstant = 1;
constexpr uint32_t kParamsConstant = 8;
// Clamped in U, V and W, with the map's own filtering.
constexpr uint32_t kBrightnessMapSamplerFlags = 0x56A;
const uint32_t kMatrixPVW = HashString("matrixpvw");
const uint32_t kImageParams = HashString("image_params");

} // namespace

AtlasRegionNode::AtlasRegionNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases,
                                 const char* label)
    : SceneGraphNode(owner, name), mRenderer(renderer), mAtlases(atlases), mLabel(label)
{
}

ResourceHandle AtlasRegionNode::ResolveAtlas() const
{
    if (mAtlases == nullptr || mAtlasHandle == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    return mAtlases->FindHandleByHash(mAtlasNameHash);
}

// Returns 0 on success, 1 when the atlas is not loaded and 2 when it lacks the region. The new
// atlas hash is stored in all three cases, but the region name is not replaced on 1.
int32_t AtlasRegionNode::SetTexture(const char* atlasName, const char* regionName)
{
    mAtlasNameHash = HashString(atlasName != nullptr ? atlasName : "");
    mAtlasHandle = mAtlases != nullptr ? mAtlases->FindHandleByHash(mAtlasNameHash) : INVALID_RESOURCE_HANDLE;
    if (mAtlasHandle == INVALID_RESOURCE_HANDLE)
        return 1;
    mRegionName.SetRegistered(regionName != nullptr ? regionName : "");
    const Atlas* atlas = mAtlases->GetResource(mAtlasHandle);
    if (atlas == nullptr || atlas->FindRegion(mRegionName.GetHash()) == nullptr)
        return 2;
    // Reached on success only; after a 1 or 2 the geometry is not marked for rebuilding.
    mGeometryDirty = true;
    return 0;
}

bool AtlasRegionNode::SetBrightnessMap(const char* atlasName, const char* regionName, float value)
{
    return mBrightnessMap.SetBrightnessMap(mAtlases, mLabel, atlasName, regionName, value);
}

bool AtlasRegionNode::GetRegionUVs(float uvs[4]) const
{
    // The full rectangle is written first, so the caller has usable coordinates even when the
    // result is false.
    uvs[0] = 0.0f;
    uvs[1] = 0.0f;
    uvs[2] = 1.0f;
    uvs[3] = 1.0f;
    // ResolveAtlas is invalid when mAtlases is null, so the order of the two operands guards the
    // call through the pointer.
    return ResolveAtlas() != INVALID_RESOURCE_HANDLE &&
           mAtlases->GetRegionUVs(mAtlasNameHash, mRegionName.GetHash(), uvs);
}

const AtlasRegion* AtlasRegionNode::FindRegion(Atlas** atlas) const
{
    *atlas = nullptr;
    if (mAtlasHandle == INVALID_RESOURCE_HANDLE)
        return nullptr;
    return ResolveRegion(mAtlasNameHash, mRegionName.GetHash(), atlas);
}

Atlas* AtlasRegionNode::FindAtlas(uint32_t atlasHash) const
{
    return mAtlases != nullptr ? mAtlases->GetResource(mAtlases->FindHandleByHash(atlasHash)) : nullptr;
}

const AtlasRegion* AtlasRegionNode::ResolveRegion(uint32_t atlasHash, uint32_t regionHash, Atlas** atlas) const
{
    *atlas = FindAtlas(atlasHash);
    // The atlas is handed out even when it lacks the region, so callers must judge success by the
    // returned region.
    return *atlas != nullptr ? (*atlas)->FindRegion(regionHash) : nullptr;
}

TextureManager* AtlasRegionNode::GetTextureManager() const
{
    return mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
}

ResourceHandle AtlasRegionNode::GetAtlasTexture(Atlas* atlas) const
{
    TextureManager* textures = GetTextureManager();
    // A deferred texture is loaded by this call, so the first draw of an atlas may include reading
    // its image.
    return atlas != nullptr && textures != nullptr ? atlas->GetTextureHandle(textures) : INVALID_RESOURCE_HANDLE;
}

void AtlasRegionNode::ReleaseVertexBuffer(ResourceHandle& buffer) const
{
    if (buffer != INVALID_RESOURCE_HANDLE && mRenderer != nullptr)
        if (VertexBufferManager* buffers = mRenderer->GetVertexBufferManager())
            buffers->Release(buffer);
    // The caller's handle is reset through the reference, even without a renderer, so the same
    // buffer cannot be released twice.
    buffer = INVALID_RESOURCE_HANDLE;
}

// Puts out the draws that are still queued, so that a mesh drawn directly afterwards lands on top
// of them. DrawMesh does not do this itself; the caller has to flush first where the order
// matters.
void AtlasRegionNode::FlushBatchedDraws(GameRenderer* renderer)
{
    UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
    if (Batcher* batcher = assets != nullptr ? assets->GetBatcher() : nullptr)
        batcher->Flush();
    renderer->FlushFastAnims();
}

void AtlasRegionNode::DrawMesh(GameRenderer* renderer, const zarn::Matrix4& world, const MeshDraw& draw)
{
    renderer->SetDepthFunc(kDepthTestOff);
    renderer->SetBlendMode(BlendMode_Premultiplied);
    renderer->SetVertexBuffer(draw.mVertexBuffer);
    renderer->SetIndexBuffer(draw.mIndexBuffer);
    Atlas* atlas = nullptr;
    // Leaves before any constant is pushed, so pushes and pops stay balanced; the depth, blend and
    // buffer settings above remain changed.
    if (FindRegion(&atlas) == nullptr)
        return;
    renderer->SetTexture(0, GetAtlasTexture(atlas), 0);

    // Stays the bare world matrix unless both projection and view are available; otherwise it
    // becomes projection * view * world.
    zarn::Matrix4 pvw = world;
    const zarn::Matrix4* projection = renderer->GetCurrentMatrix(GameRenderer::Matrix_Projection);
    const zarn::Matrix4* view = renderer->GetCurrentMatrix(GameRenderer::Matrix_View);
    if (projection != nullptr && view != nullptr)
    {
        zarn::Matrix4 projectionView;
        zarn::Matrix4::Multiply(projectionView, *projection, *view);
        zarn::Matrix4::Multiply(pvw, projectionView, world);
    }
    renderer->PushNamedShaderConstantMatrix(kMatrixPVW, pvw);
    renderer->PushShaderConstantMatrix(kColorMatrixConstant, mColorTransform.GetMatrix());
    // Must precede the GetColorWrite below: the value saved there, and restored after the draw, is
    // then true.
    if (draw.mColorWriteOnAfter)
        renderer->SetColorWrite(true);

    // Read once, so that the pushes before the draw and the pops after it take the same branch.
    const bool brightness = mBrightnessMap.IsSet();
    if (brightness)
    {
        // The same four values go either to a numbered or to a named constant; the pop below has
        // to test the same flag to remove the right one.
        if (draw.mBrightnessInParams)
            renderer->PushShaderConstant(kParamsConstant, 4, mBrightnessMap.GetParams());
        else
            renderer->PushNamedShaderConstant(kImageParams, 4, mBrightnessMap.GetParams());
        renderer->SetTexture(1, mBrightnessMap.GetTextureHandle(), kBrightnessMapSamplerFlags);
        renderer->SetEffect(draw.mGradientEffect);
    }
    else
        renderer->SetEffect(draw.mEffect);

    const bool colorWrite = renderer->GetColorWrite();
    // The node's own setting applies to this one draw; the value found before it is put back right
    // after.
    renderer->SetColorWrite(mColorWrite);
    renderer->DrawIndexed(world, draw.mPrimitive);
    renderer->SetColorWrite(colorWrite);

    if (brightness)
    {
        if (draw.mBrightnessInParams)
            renderer->PopShaderConstant(kParamsConstant);
        else
            renderer->PopNamedShaderConstant(kImageParams);
    }
    // The constants come off in the reverse order of their pushes: brightness, colour matrix, then
    // the combined matrix.
    renderer->PopShaderConstant(kColorMatrixConstant);
    renderer->PopNamedShaderConstant(kMatrixPVW);
}
