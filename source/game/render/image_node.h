#pragma once
// A node of the interface that draws one textured rectangle: a region of an atlas, a whole texture or a texture
// handed over by its handle, with an optional second texture on sampler 1, anchors, a UV scale, an alpha range, a
// colour transform, a blend mode, an effect with four parameters or a brightness map. It does not draw by
// itself: it adds its quad to the interface's batcher, so that neighbouring images of one state become one draw.
// Atlases and named textures are looked up again at every use; what no longer resolves is not drawn. Only a
// texture handed over by handle is held, by one reference, as long as the node shows it.

#include "game/render/atlas_region_node.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class AtlasManager;
class GameRenderer;

class ImageNode : public AtlasRegionNode
{
public:
    static constexpr int32_t kSamplerCount = 2;
    // Horizontal anchors; the vertical ones use the same numbers for centre, top and bottom.
    static constexpr int32_t kAnchorCentre = 0;
    static constexpr int32_t kAnchorLeft = 1;
    static constexpr int32_t kAnchorTop = 1;
    static constexpr int32_t kAnchorRight = 2;
    static constexpr int32_t kAnchorBottom = 2;

    // The renderer gives the interface effect and textures and the atlas manager resolves regions; both are
    // the owner's. Without the interface effect the node is reported and draws through the batcher's report.
    ImageNode(cGame* owner, const HashedString& name, GameRenderer* renderer, AtlasManager* atlases);
    // Gives back the texture handed over by handle.
    ~ImageNode() override;

    bool IsTransparent() const override { return true; }
    // Adds the quad to the interface's batcher, in the normal pass only.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    // A region hash other than 0 names a region of the atlas of that name; 0 makes the name a texture's, shown
    // whole. Sampler 0 takes the size of what it shows, whatever size was set. False for a sampler other than 0
    // or 1 and when there is no such texture now; what could not be found is reported.
    bool SetTexture(int32_t sampler, uint32_t name, uint32_t region);
    // Sampler 0 shows the texture of the handle, which the node holds by one reference, at its size; the
    // regions stay as they were. A handle of no live texture is reported and refused (false).
    bool SetTextureHandle(ResourceHandle handle);
    // The effect manager's handle for the name; -1, reported, when it has none.
    ResourceHandle SetEffect(const char* name);
    // After a reload of assets: reports regions that are gone and takes sampler 0's size again unless a size
    // was set.
    void RefreshAtlasRegions();

    // The size is kept from then on, until the next SetTexture.
    void SetSize(float width, float height);
    void SetHAnchor(int32_t anchor) { mHAnchor = anchor; }
    void SetVAnchor(int32_t anchor) { mVAnchor = anchor; }
    // Scales the texture rectangle about its centre.
    void SetUVScale(float u, float v);
    // Handed to the shader as its two-float parameter.
    void SetAlphaRange(float minimum, float maximum);
    void SetBlendMode(int32_t mode) { mBlendMode = mode; }
    // The four-float parameter of the effect; drawn only while enabled.
    void SetEffectParams(float a, float b, float c, float d);
    void EnableEffectParams(bool enabled) { mEffectParamsEnabled = enabled; }

    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    bool HasExplicitSize() const { return mExplicitSize; }
    int32_t GetHAnchor() const { return mHAnchor; }
    int32_t GetVAnchor() const { return mVAnchor; }
    const float* GetUVScale() const { return mUVScale; }
    const float* GetAlphaRange() const { return mAlphaRange; }
    int32_t GetBlendMode() const { return mBlendMode; }
    ResourceHandle GetEffect() const { return mEffect; }
    const float* GetEffectParams() const { return mEffectParams; }
    bool AreEffectParamsEnabled() const { return mEffectParamsEnabled; }
    // What the sampler shows now; -1 when nothing, or nothing that still exists.
    ResourceHandle GetTexture(int32_t sampler) const;
    // The sampler's texture rectangle (u1, v1, u2, v2) before the UV scale; (0, 0, 1, 1) and false without a
    // region, or when its region is gone.
    bool GetRegionUVs(int32_t sampler, float uvs[4]) const;

private:
    enum class TextureSource : uint8_t
    {
        None,
        Atlas,
        Named,
        Handed,
    };
    enum class RegionSource : uint8_t
    {
        None,
        WholeTexture,
        Atlas,
    };
    enum class RegionState : uint8_t
    {
        None,
        Found,
        Gone,
    };
    // What a sampler shows, by name: the texture and the rectangle of it are resolved at each use.
    struct Sampler
    {
        TextureSource mTexture = TextureSource::None;
        // The atlas's or the texture's name hash.
        uint32_t mTextureName = 0;
        RegionSource mRegion = RegionSource::None;
        uint32_t mRegionAtlas = 0;
        uint32_t mRegionName = 0;
    };

    RegionState ResolveUVs(const Sampler& sampler, float uvs[4]) const;
    // The size of sampler 0's texture rectangle in pixels, when its texture and region exist.
    void TakeSizeFromTexture();
    void ReleaseHandedTexture();
    void ApplyUVScale(float uvs[4]) const;

    Sampler mSamplers[kSamplerCount];
    // The texture of SetTextureHandle, held by one reference; -1 without.
    ResourceHandle mHandedTexture = INVALID_RESOURCE_HANDLE;
    int32_t mBlendMode = 3;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int32_t mHAnchor = kAnchorCentre;
    int32_t mVAnchor = kAnchorCentre;
    float mUVScale[2] = {1.0f, 1.0f};
    float mAlphaRange[2] = {0.0f, 1.0f};
    float mEffectParams[4] = {};
    bool mEffectParamsEnabled = false;
    bool mExplicitSize = false;
};
