/*
 * Turns a list of layer handles into draw calls, one layer after another in list order, with a
 * single effect chosen for the whole call. The setters store textures, lerp and flags that the
 * next Draw reads, so they have to run before it. Effects and the vertex layout are acquired
 * through the renderer given at construction and handed back by Release, while Draw works on the
 * renderer passed to it. Draw picks the overlay effect by the lerp but does not push the weights;
 * the caller brackets it with PushOverlayLerp and PopOverlayLerp.
 */
#include "gamelib/map_renderer.h"

#include "game/components/map_layer_manager_component.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/game_renderer.h"
#include "mathlib/matrix4.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"

#include <algorithm>

namespace
{

float Clamp01(float value)
{
    // A lerp that is not a number weighs nothing rather than reaching the shader.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

} // namespace

MapRenderer::MapRenderer(Renderer* renderer, const char* shadowedEffect, const char* baseEffect,
                         const char* overlayEffect, const char* undergroundEffect, const char* shadowPassEffect,
                         const char* unshadowedEffect)
    : mRenderer(renderer)
{
    // Without a renderer the handles stay invalid, and Release and LoadMaskOpaqueEffects return
    // early on the same null.
    if (renderer == nullptr)
        return;
    if (VertexDescriptionManager* layouts = renderer->GetVertexDescriptionManager())
    {
        // Position, normal and three texture coordinate pairs make 3 + 3 + 2 + 2 + 2 = 12 floats,
        // or 48 bytes a vertex. The chunk vertex buffers have to be filled in this order.
        auto* layout = new VertexDescription();
        layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_Normal, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord1, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord2, VertexElement_Float, 2);
        mVertexLayout = layouts->InsertNamed(layout, "MapRendererVD");
    }
    if (EffectManager* effects = renderer->GetEffectManager())
    {
        mShadowedEffect = effects->Load(shadowedEffect, true, false);
        mBaseEffect = effects->Load(baseEffect, true, false);
        mShadowPassEffect = effects->Load(shadowPassEffect, true, false);
        mUndergroundEffect = effects->Load(undergroundEffect, true, false);
        mOverlayEffect = effects->Load(overlayEffect, true, false);
        // The unshadowed effect is optional: left invalid, it is passed over when Draw chooses an
        // effect.
        if (unshadowedEffect != nullptr)
            mUnshadowedEffect = effects->Load(unshadowedEffect, true, false);
    }
}

void MapRenderer::Release()
{
    if (mRenderer == nullptr)
        return;
    if (VertexDescriptionManager* layouts = mRenderer->GetVertexDescriptionManager())
        layouts->Release(mVertexLayout);
    mVertexLayout = INVALID_RESOURCE_HANDLE;
    // Each handle is reset as it is given back, so the getters return no stale effect afterwards.
    // The mask-opaque effects go here too; the texture handles are left as they are.
    if (EffectManager* effects = mRenderer->GetEffectManager())
        for (ResourceHandle* effect :
             {&mShadowedEffect, &mBaseEffect, &mShadowPassEffect, &mUndergroundEffect, &mOverlayEffect,
              &mUnshadowedEffect, &mMaskOpaqueEffects[0], &mMaskOpaqueEffects[1], &mMaskOpaqueEffects[2]})
        {
            effects->Release(*effect);
            *effect = INVALID_RESOURCE_HANDLE;
        }
}

void MapRenderer::LoadMaskOpaqueEffects(const char* shadowed, const char* base, const char* unshadowed)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    if (effects == nullptr)
        return;
    // This order is the one GetMaskOpaqueEffect uses for its plain effects; the two arrays are
    // matched by index and must change together.
    const char* names[3] = {shadowed, base, unshadowed};
    for (int i = 0; i < 3; ++i)
    {
        // The effect from an earlier call is given back before its slot is overwritten, otherwise
        // its handle would be lost.
        effects->Release(mMaskOpaqueEffects[i]);
        mMaskOpaqueEffects[i] = names[i] != nullptr ? effects->Load(names[i], true, false) : INVALID_RESOURCE_HANDLE;
    }
}

ResourceHandle MapRenderer::GetMaskOpaqueEffect(ResourceHandle effect) const
{
    // An unshadowed effect that was not loaded is itself invalid, so without this test an invalid
    // handle would match that entry and return its counterpart.
    if (effect == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    const ResourceHandle plain[3] = {mShadowedEffect, mBaseEffect, mUnshadowedEffect};
    for (int i = 0; i < 3; ++i)
        if (plain[i] == effect)
            return mMaskOpaqueEffects[i];
    // Effects without a counterpart, such as the overlay effect, end here, and Draw then reads the
    // mask for the whole chunk.
    return INVALID_RESOURCE_HANDLE;
}

void MapRenderer::SetOverlayTexture(const char* name)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    // A failed lookup replaces the previous texture with the invalid handle, and Draw then leaves
    // the overlay slot unbound.
    mOverlayTexture = textures != nullptr ? textures->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    ZARN_ASSERT(mOverlayTexture != INVALID_RESOURCE_HANDLE);
}

void MapRenderer::PushOverlayLerp(Renderer* renderer) const
{
    // A lerp of 1.5 gives the weights 1, 0.5 and 0: the first is full, the second halfway and the
    // third not started.
    const float weights[3] = {Clamp01(mOverlayLerp), Clamp01(mOverlayLerp - 1.0f), Clamp01(mOverlayLerp - 2.0f)};
    renderer->PushNamedShaderConstant(kOverlayWeightsHash, 3, weights);
}

void MapRenderer::PopOverlayLerp(Renderer* renderer) const
{
    // Must match one PushOverlayLerp on the same renderer, after the draws that read the weights.
    renderer->PopNamedShaderConstant(kOverlayWeightsHash);
}

void MapRenderer::Draw(int32_t pass, FrameRenderer* renderer, const zarn::Matrix4& world,
                       const SceneRenderView& view, const std::vector<ResourceHandle>& layers,
                       ResourceHandle effectOverride, bool opaque)
{
    if (renderer == nullptr)
        return;
    // What the animation batch holds was drawn before the map and must reach the GPU before it.
    if (auto* game = dynamic_cast<GameRenderer*>(renderer))
        game->FlushFastAnims();
    const bool shadowPass = pass == 1;
    if (!shadowPass)
        renderer->SetTexture(kGroundShadowSlot, mGroundShadowTexture, kPointMipFilter);

    // Later tests override earlier ones: shadowed or base, then unshadowed in place of base, then
    // overlay, then the caller's override, and last the shadow pass effect, which beats them all.
    // With a lerp of 0.5 and a valid override, pass 0 therefore draws with the override.
    ResourceHandle effect = mEntityShadowTexture != INVALID_RESOURCE_HANDLE ? mShadowedEffect : mBaseEffect;
    // The base effect multiplies by the ground-shadow texture's red, exactly 1 where it holds only its white: the
    // effect that leaves the texture unread gives the same pixels for one texture read less a pixel.
    if (effect == mBaseEffect && mGroundShadowClear && mGroundShadowTexture != INVALID_RESOURCE_HANDLE &&
        mUnshadowedEffect != INVALID_RESOURCE_HANDLE)
        effect = mUnshadowedEffect;
    if (mOverlayLerp > 0.0f)
        effect = mOverlayEffect;
    if (effectOverride != INVALID_RESOURCE_HANDLE)
        effect = effectOverride;
    if (shadowPass)
        effect = mShadowPassEffect;

    // The shadow layers go into their own target by their alpha alone: they always read the mask.
    const ResourceHandle maskOpaqueEffect =
        opaque && !shadowPass && sMaskOpaqueDraws ? GetMaskOpaqueEffect(effect) : INVALID_RESOURCE_HANDLE;

    // The ground writes depth and the shadow pass does not. Since the depth test lets everything
    // through, a later layer covers or blends over an earlier one whatever its depth, so the order
    // of the list decides what ends up on top.
    renderer->SetDepthWrite(!shadowPass);
    renderer->SetDepthFunc(TestFunction_Always);

    for (ResourceHandle handle : layers)
    {
        // Leaves the loop instead of returning, so that the depth state below is still set.
        if (mLayerManager == nullptr)
            break;
        mLayerManager->GetLayers().WithLayer(
            handle,
            [&](const MapLayerRenderData& layer)
            {
                // Set again for each layer and kept for all its chunks; the split draw below has
                // to put it back.
                renderer->SetEffect(effect);
                const MapLayerColor& tint = layer.GetTint();
                const float tintValues[4] = {tint.r, tint.g, tint.b, tint.a};
                renderer->PushShaderConstant(kTintConstant, 4, tintValues);
                bool bound = false;
                for (const auto& [key, chunk] : layer.GetChunks())
                {
                    // The box is tested as stored, without applying the world matrix, so chunk
                    // bounds must already be in the space of the view's frustum.
                    if (!view.mFrustum.IntersectsAABB(chunk.mBounds))
                        continue;
                    if (!bound)
                    {
                        bound = true;
                        renderer->SetTexture(kMaskSlot, layer.GetMaskTexture(), 0);
                        renderer->SetTexture(kNoiseSlot, layer.GetNoiseTexture(), 0);
                        if (mOverlayTexture != INVALID_RESOURCE_HANDLE)
                            renderer->SetTexture(kOverlaySlot, mOverlayTexture, 0);
                        if (mEntityShadowTexture != INVALID_RESOURCE_HANDLE)
                            renderer->SetTexture(kEntityShadowSlot, mEntityShadowTexture, kPointMipFilter);
                    }
                    // A chunk may have just one of the two buffers; the missing one is skipped
                    // here, inside the chunk loop, so the tint is still popped.
                    const ResourceHandle buffer = opaque ? chunk.mVertexBuffer : chunk.mAlphaVertexBuffer;
                    if (buffer == INVALID_RESOURCE_HANDLE)
                        continue;
                    renderer->SetVertexBuffer(buffer);
                    // The mask's alpha times the tint's is exactly 1 only where both are.
                    const uint32_t maskOpaque = maskOpaqueEffect != INVALID_RESOURCE_HANDLE && tint.a == 1.0f
                                                    ? std::min(chunk.mMaskOpaqueVertexCount, chunk.mVertexCount)
                                                    : 0;
                    // Zero covers alpha draws, a translucent tint, an effect without a counterpart
                    // and a chunk with no mask-opaque tiles. The whole buffer then goes out in one
                    // draw.
                    if (maskOpaque == 0)
                    {
                        renderer->Draw(world, 0, PrimitiveType_Triangles);
                        continue;
                    }
                    // The mask-opaque vertices must lie at the front of the buffer. With 600
                    // vertices of which 360 are mask-opaque, the first draw covers 0 to 359 and
                    // the second starts at 360 with 240. The std::min above keeps that subtraction
                    // from wrapping below zero.
                    renderer->SetEffect(maskOpaqueEffect);
                    renderer->DrawRange(world, 0, maskOpaque, PrimitiveType_Triangles);
                    // Needed even when no vertices remain, because the next chunk of this layer
                    // draws without setting the effect itself.
                    renderer->SetEffect(effect);
                    if (maskOpaque < chunk.mVertexCount)
                        renderer->DrawRange(world, maskOpaque, chunk.mVertexCount - maskOpaque,
                                            PrimitiveType_Triangles);
                }
                // Balances the push above for every layer visited, including one whose chunks were
                // all culled.
                renderer->PopShaderConstant(kTintConstant);
            });
    }
    // An alpha draw leaves the depth function at Always, whereas depth writes end up off after
    // either kind.
    if (opaque)
        renderer->SetDepthFunc(TestFunction_Off);
    renderer->SetDepthWrite(false);
}
