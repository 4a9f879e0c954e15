#pragma once
// Draws the chunk meshes of a list of map layers with one of five effects: the layers' mask and noise textures,
// an overlay texture blended in by the overlay lerp, and two shadow textures. The Map component owns two, one for
// the world pass and one for the light pass. Culling is per chunk against the view's frustum, and a layer binds
// its textures only once one of its chunks is seen. Where a chunk's opaque tiles are of elements whose mask is
// opaque over all of them and the layer's tint is opaque, they are drawn with an effect that leaves the mask
// unread: the alpha it would give is exactly 1, so the colour and the blend come out the same.

#include "renderlib/render_state.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <vector>

class FrameRenderer;
class Renderer;
class cMapLayerManagerComponent;
struct SceneRenderView;
namespace zarn
{
struct Matrix4;
}

class MapRenderer
{
public:
    // The slots and sampler flags the effects read.
    static constexpr int32_t kMaskSlot = 0;
    static constexpr int32_t kNoiseSlot = 1;
    static constexpr int32_t kOverlaySlot = 2;
    static constexpr int32_t kEntityShadowSlot = 4;
    static constexpr int32_t kGroundShadowSlot = 5;
    static constexpr uint32_t kPointMipFilter = 0x400;
    static constexpr uint32_t kTintConstant = 21;
    // The overlay weights' named constant; its name is in the ground effects.
    static constexpr uint32_t kOverlayWeightsHash = 0xF016B1DDu;

    // The layout "MapRendererVD" and the effects, loaded in the order shadowed, base, shadow pass, underground,
    // overlay, unshadowed. The unshadowed effect draws the ground as the base one does over a ground-shadow
    // texture that holds only its white; without one the base effect always draws.
    MapRenderer(Renderer* renderer, const char* shadowedEffect, const char* baseEffect, const char* overlayEffect,
                const char* undergroundEffect, const char* shadowPassEffect, const char* unshadowedEffect = nullptr);
    ~MapRenderer() = default;
    MapRenderer(const MapRenderer&) = delete;
    MapRenderer& operator=(const MapRenderer&) = delete;
    // Gives back the layout and the effects; the owner deletes the object afterwards.
    void Release();

    // The effects that draw as the shadowed, base and unshadowed ones (in that order) do where the mask's alpha
    // is 1, without reading it; a null name leaves that effect reading the mask everywhere.
    void LoadMaskOpaqueEffects(const char* shadowed, const char* base, const char* unshadowed);
    // Off, every tile reads its mask as it did before the mask-opaque effects (the comparison the tests draw).
    static void SetMaskOpaqueDrawsEnabled(bool enabled) { sMaskOpaqueDraws = enabled; }

    void SetLayerManager(cMapLayerManagerComponent* manager) { mLayerManager = manager; }
    // Found among the loaded textures; -1 (reported) when none is loaded under the name.
    void SetOverlayTexture(const char* name);
    void SetOverlayLerp(float lerp) { mOverlayLerp = lerp; }
    float GetOverlayLerp() const { return mOverlayLerp; }
    // Copied in before each ground draw; -1 binds nothing.
    void SetEntityShadowTexture(ResourceHandle texture) { mEntityShadowTexture = texture; }
    void SetGroundShadowTexture(ResourceHandle texture) { mGroundShadowTexture = texture; }
    // Whether this frame's shadow pass left the ground-shadow texture as it was cleared.
    void SetGroundShadowClear(bool clear) { mGroundShadowClear = clear; }

    // The overlay weights (clamp(L, 0, 1), clamp(L - 1, 0, 1), clamp(L - 2, 0, 1)): they rise to 1 one after the
    // other as the lerp goes from 0 to 3.
    void PushOverlayLerp(Renderer* renderer) const;
    void PopOverlayLerp(Renderer* renderer) const;

    // Pass 0 draws the ground, pass 1 its shadow; opaque picks the chunks' opaque or alpha buffers. Handles that
    // no longer resolve are skipped. An override other than -1 replaces the chosen effect outside pass 1.
    void Draw(int32_t pass, FrameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
              const std::vector<ResourceHandle>& layers, ResourceHandle effectOverride, bool opaque);

    ResourceHandle GetVertexLayout() const { return mVertexLayout; }
    ResourceHandle GetBaseEffect() const { return mBaseEffect; }
    ResourceHandle GetShadowedEffect() const { return mShadowedEffect; }
    ResourceHandle GetShadowPassEffect() const { return mShadowPassEffect; }
    ResourceHandle GetOverlayEffect() const { return mOverlayEffect; }
    ResourceHandle GetUnshadowedEffect() const { return mUnshadowedEffect; }
    ResourceHandle GetOverlayTexture() const { return mOverlayTexture; }
    // The mask-opaque counterpart of an effect; -1 for none.
    ResourceHandle GetMaskOpaqueEffect(ResourceHandle effect) const;

private:
    static inline bool sMaskOpaqueDraws = true;

    Renderer* mRenderer;
    cMapLayerManagerComponent* mLayerManager = nullptr;
    ResourceHandle mVertexLayout = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBaseEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mShadowedEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mShadowPassEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUndergroundEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mOverlayEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUnshadowedEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mOverlayTexture = INVALID_RESOURCE_HANDLE;
    // For the shadowed, base and unshadowed effects.
    ResourceHandle mMaskOpaqueEffects[3] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE,
                                            INVALID_RESOURCE_HANDLE};
    float mOverlayLerp = 0.0f;
    ResourceHandle mEntityShadowTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGroundShadowTexture = INVALID_RESOURCE_HANDLE;
    bool mGroundShadowClear = false;
};
