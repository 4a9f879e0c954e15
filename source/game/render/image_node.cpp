/*
 * Resolves what two samplers show and hands it to the batcher as one quad. The setters record
 * names or a handle, GetTexture and ResolveUVs turn them into a live texture and a rectangle when
 * asked, and Render builds on both. The size is shared state: SetTexture, SetTextureHandle,
 * SetSize and RefreshAtlasRegions can write it, and Render scales and anchors the quad by it. A
 * handed-over texture carries one reference, which ReleaseHandedTexture gives back when the
 * texture is replaced or the node dies.
 */
#include "game/render/image_node.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"

#include <algorithm>

namespace
{

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// In the order u1, v1, u2, v2. It fills the output for a sampler without a region and for one
// whose region is gone.
constexpr float kWholeRectangle[4] = {0.0f, 0.0f, 1.0f, 1.0f};

} // namespace

ImageNode::ImageNode(cGame* owner, const HashedString& name, GameRenderer* renderer, AtlasManager* atlases)
    : AtlasRegionNode(owner, name, renderer, atlases, "ImageNode")
{
    // A null renderer is tolerated: the effect then stays invalid and is reported like a missing
    // one.
    const UIRenderAssetManager* assets = renderer != nullptr ? renderer->GetUIRenderAssetManager() : nullptr;
    mEffect = assets != nullptr ? assets->GetUIEffect() : INVALID_RESOURCE_HANDLE;
    if (mEffect == INVALID_RESOURCE_HANDLE)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Effect not implemented");
        ReportAssertFailure("false", __LINE__, __FILE__);
    }
}

ImageNode::~ImageNode()
{
    ReleaseHandedTexture();
}

void ImageNode::ReleaseHandedTexture()
{
    if (mHandedTexture == INVALID_RESOURCE_HANDLE)
        return;
    if (TextureManager* textures = GetTextureManager())
        textures->Release(mHandedTexture);
    // Forgetting the handle lets the destructor run after SetTexture has already released it
    // without giving the reference back twice.
    mHandedTexture = INVALID_RESOURCE_HANDLE;
}

// The lookup runs on each call, so a texture that was unloaded or loaded since the setter ran is
// seen at once. An index outside the samplers gives the invalid handle without a report.
ResourceHandle ImageNode::GetTexture(int32_t sampler) const
{
    if (sampler < 0 || sampler >= kSamplerCount)
        return INVALID_RESOURCE_HANDLE;
    const Sampler& s = mSamplers[sampler];
    switch (s.mTexture)
    {
    case TextureSource::Atlas:
        return GetAtlasTexture(FindAtlas(s.mTextureName));
    case TextureSource::Named:
    {
        TextureManager* textures = GetTextureManager();
        return textures != nullptr ? textures->FindHandleByHash(s.mTextureName) : INVALID_RESOURCE_HANDLE;
    }
    case TextureSource::Handed:
        return mHandedTexture;
    case TextureSource::None:
        break;
    }
    return INVALID_RESOURCE_HANDLE;
}

// None means that the sampler names no region and is shown whole; Gone means that it names one
// that no longer resolves. Render draws the first and refuses the second, which is why the two are
// kept apart.
ImageNode::RegionState ImageNode::ResolveUVs(const Sampler& sampler, float uvs[4]) const
{
    std::copy(kWholeRectangle, kWholeRectangle + 4, uvs);
    const AtlasRegion* region = nullptr;
    switch (sampler.mRegion)
    {
    case RegionSource::None:
        return RegionState::None;
    case RegionSource::WholeTexture:
        region = &FullImageRegion;
        break;
    case RegionSource::Atlas:
    {
        Atlas* atlas = nullptr;
        // The region comes from the recorded hashes, not from a stored pointer, so an atlas reload
        // leaves nothing dangling here.
        region = ResolveRegion(sampler.mRegionAtlas, sampler.mRegionName, &atlas);
        if (region == nullptr)
            return RegionState::Gone;
        break;
    }
    }
    std::copy(region->mUVParams, region->mUVParams + 4, uvs);
    return RegionState::Found;
}

bool ImageNode::GetRegionUVs(int32_t sampler, float uvs[4]) const
{
    if (sampler < 0 || sampler >= kSamplerCount)
    {
        std::copy(kWholeRectangle, kWholeRectangle + 4, uvs);
        return false;
    }
    // The public answer folds None and Gone into false; a caller cannot tell them apart.
    if (ResolveUVs(mSamplers[sampler], uvs) == RegionState::Found)
        return true;
    std::copy(kWholeRectangle, kWholeRectangle + 4, uvs);
    return false;
}

// Leaves the size as it was when the texture or its region does not resolve, or when the sampler
// has no region.
void ImageNode::TakeSizeFromTexture()
{
    TextureManager* textures = GetTextureManager();
    const Texture* texture = textures != nullptr ? textures->GetTexture(GetTexture(0)) : nullptr;
    float uv[4];
    if (texture == nullptr || ResolveUVs(mSamplers[0], uv) != RegionState::Found)
        return;
    // Height is v1 - v2 because v1 is the bottom edge and the larger value. On a 512 x 256
    // texture, u from 0.25 to 0.5 and v from 0.75 to 0.25 give 128 x 128.
    mWidth = (uv[2] - uv[0]) * float(texture->GetWidth());
    mHeight = (uv[1] - uv[3]) * float(texture->GetHeight());
}

bool ImageNode::SetTexture(int32_t sampler, uint32_t name, uint32_t region)
{
    if (sampler < 0 || sampler >= kSamplerCount)
    {
        ReportAssertFailure("samplerIdx <= 1", __LINE__, __FILE__);
        return false;
    }
    Sampler& s = mSamplers[sampler];
    // Only sampler 0 can show a handed-over texture, so setting sampler 1 must leave the reference
    // alone.
    if (sampler == 0)
        ReleaseHandedTexture();
    s.mTextureName = name;
    if (region != 0)
    {
        s.mTexture = TextureSource::Atlas;
        s.mRegion = RegionSource::Atlas;
        s.mRegionAtlas = name;
        s.mRegionName = region;
        Atlas* atlas = nullptr;
        // A missing region is reported but does not decide the result, which depends on the
        // texture alone; Render skips sampler 0 while its region is gone.
        if (ResolveRegion(name, region, &atlas) == nullptr)
            ReportAssertFailure("mAtlasRegion != NULL", __LINE__, __FILE__);
    }
    else
    {
        s.mTexture = TextureSource::Named;
        s.mRegion = RegionSource::WholeTexture;
        s.mRegionAtlas = 0;
        s.mRegionName = 0;
    }
    // The names are already recorded at this point, so a failed call still replaces what the
    // sampler showed, and a texture that turns up later is drawn without another call.
    if (GetTexture(sampler) == INVALID_RESOURCE_HANDLE)
    {
        ReportAssertFailure("mTextureHandle[samplerIdx] != INVALID_RESOURCE_HANDLE", __LINE__, __FILE__);
        return false;
    }
    if (sampler == 0)
        TakeSizeFromTexture();
    return true;
}

// On failure the sampler, the size and the texture held before are untouched. On success the size
// is that of the whole texture, even where an earlier region still selects a part of it.
bool ImageNode::SetTextureHandle(ResourceHandle handle)
{
    TextureManager* textures = GetTextureManager();
    // The reference comes first: the handle may be the one already held.
    if (textures == nullptr || !textures->AddReference(handle))
    {
        ReportAssertFailure("tex != NULL", __LINE__, __FILE__);
        return false;
    }
    ReleaseHandedTexture();
    mHandedTexture = handle;
    mSamplers[0].mTexture = TextureSource::Handed;
    if (const Texture* texture = textures->GetTexture(handle))
    {
        mWidth = float(texture->GetWidth());
        mHeight = float(texture->GetHeight());
    }
    return true;
}

// A failed lookup also overwrites the effect that was set before.
ResourceHandle ImageNode::SetEffect(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    mEffect = effects != nullptr && name != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    if (mEffect == INVALID_RESOURCE_HANDLE)
        ReportAssertFailure("mEffectHandle != INVALID_RESOURCE_HANDLE", __LINE__, __FILE__);
    return mEffect;
}

void ImageNode::RefreshAtlasRegions()
{
    for (const Sampler& s : mSamplers)
    {
        Atlas* atlas = nullptr;
        if (s.mRegion == RegionSource::Atlas && ResolveRegion(s.mRegionAtlas, s.mRegionName, &atlas) == nullptr)
            ReportAssertFailure("mAtlasRegion != NULL", __LINE__, __FILE__);
    }
    // Regions need no refresh, being resolved at each use; the size is the one value copied from
    // them, and it goes stale when an atlas is packed anew.
    if (mSamplers[0].mRegion == RegionSource::Atlas && !mExplicitSize)
        TakeSizeFromTexture();
}

void ImageNode::SetSize(float width, float height)
{
    mWidth = width;
    mHeight = height;
    mExplicitSize = true;
}

void ImageNode::SetUVScale(float u, float v)
{
    mUVScale[0] = u;
    mUVScale[1] = v;
}

void ImageNode::SetAlphaRange(float minimum, float maximum)
{
    mAlphaRange[0] = minimum;
    mAlphaRange[1] = maximum;
}

void ImageNode::SetEffectParams(float a, float b, float c, float d)
{
    mEffectParams[0] = a;
    mEffectParams[1] = b;
    mEffectParams[2] = c;
    mEffectParams[3] = d;
}

// Scales of 1 change nothing. With both scales at 0.5, u from 0 to 1 becomes -0.25 to 1.25, and v
// from 1 to 0 becomes 0.75 to 0.25.
void ImageNode::ApplyUVScale(float uvs[4]) const
{
    // About the centre: atlas regions run v from bottom (v1) to top (v2), and either way the v extent scales
    // by the v scale while the u extent grows by what the u scale takes away.
    const float du = (uvs[2] - uvs[0]) * (1.0f - mUVScale[0]) * 0.5f;
    uvs[0] -= du;
    uvs[2] += du;
    const float dv = (uvs[1] - uvs[3]) * (1.0f - mUVScale[1]) * 0.5f;
    uvs[1] -= dv;
    uvs[3] += dv;
}

void ImageNode::Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&,
                       const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest)
{
    // Images have no shadow, rim or silhouette.
    if (renderer == nullptr || renderer->GetCurrentPass() != RenderPassType_Normal)
        return;
    UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
    Batcher* batcher = assets != nullptr ? assets->GetBatcher() : nullptr;
    const ResourceHandle texture0 = GetTexture(0);
    // Checked before the batcher is touched, so an image without a texture leaves its state alone.
    if (batcher == nullptr || texture0 == INVALID_RESOURCE_HANDLE)
        return;
    float uv0[4];
    if (ResolveUVs(mSamplers[0], uv0) == RegionState::Gone)
        return;
    ApplyUVScale(uv0);
    batcher->SetTexture(0, texture0);

    ResourceHandle texture1 = GetTexture(1);
    float uv1[4];
    // A lost region on sampler 1 only switches the second texture off; the quad is still drawn.
    if (texture1 != INVALID_RESOURCE_HANDLE && ResolveUVs(mSamplers[1], uv1) == RegionState::Gone)
        texture1 = INVALID_RESOURCE_HANDLE;
    // The test above skips ResolveUVs when there is no second texture, which would leave uv1
    // unset.
    if (texture1 == INVALID_RESOURCE_HANDLE)
        std::copy(kWholeRectangle, kWholeRectangle + 4, uv1);
    ApplyUVScale(uv1);
    // Passed on even when invalid, so that the batcher learns that this image has no second
    // texture.
    batcher->SetTexture(1, texture1);

    // A brightness map takes over sampler 1, the effect and the four-float parameter, so the
    // node's own second texture, mEffect and mEffectParams have no say while it is set.
    if (mBrightnessMap.IsSet())
    {
        batcher->SetTexture(1, mBrightnessMap.GetTextureHandle());
        batcher->SetEffect(assets->GetGradientEffect());
        const float* params = mBrightnessMap.GetParams();
        batcher->SetVec4Param(params[0], params[1], params[2], params[3]);
    }
    else
    {
        batcher->SetEffect(mEffect);
        if (mEffectParamsEnabled)
            batcher->SetVec4Param(mEffectParams[0], mEffectParams[1], mEffectParams[2], mEffectParams[3]);
    }

    batcher->SetBlendMode(mBlendMode);
    batcher->SetVec2Param(mAlphaRange[0], mAlphaRange[1]);
    batcher->SetColorMatrix(mColorTransform);
    // An x of -1 counts as no scissor, the same as a null pointer.
    if (scissor != nullptr && scissor->x != -1)
        batcher->SetScissor(scissor->x, scissor->y, scissor->w, scissor->h);
    else
        batcher->ClearScissor();
    batcher->SetStencil(stencilRef, stencilWriteMode, stencilTest);
    batcher->SetColorWrite(mColorWrite);

    // The unit quad scaled to the size, its edge moved onto the origin by the anchors (y up).
    float ax = 0.0f;
    // The scaled quad is centred on the origin: at a width of 100 it spans -50 to 50, and the left
    // anchor's shift of 50 makes that 0 to 100.
    if (mHAnchor == kAnchorLeft)
        ax = mWidth / 2.0f;
    else if (mHAnchor == kAnchorRight)
        ax = -mWidth / 2.0f;
    float ay = 0.0f;
    // With y up the top edge lies at plus half the height, so the top anchor shifts down and the
    // bottom one up, the reverse of the signs used across.
    if (mVAnchor == kAnchorTop)
        ay = -mHeight / 2.0f;
    else if (mVAnchor == kAnchorBottom)
        ay = mHeight / 2.0f;
    zarn::Matrix4 placement;
    zarn::Matrix4::MakeScaleTranslation(placement, zarn::Vector3{mWidth, mHeight, 1.0f}, zarn::Vector3{ax, ay, 0.0f});
    zarn::Matrix4 quad;
    zarn::Matrix4::Multiply(quad, world, placement);
    batcher->AddQuad(quad, kOpaqueWhite, uv0, uv1);
    // Leaves the renderer itself on premultiplied blending, whatever mode this image gave the
    // batcher.
    renderer->SetBlendMode(BlendMode_Premultiplied);
}
