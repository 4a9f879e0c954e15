// The game's render buffers: the primary render target with its second colour buffer and its depth buffer, and
// the ground-shadow target the map draws into. Their textures are registered under their names and get their
// GPU side when their target is first drawn into.

#include "gamelib/game.h"

#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "gamelib/render_handles.h"
#include "gamelib/render_pipeline.h"
#include "gamelib/render_target_textures.h"
#include "renderlib/render_target.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"

namespace
{

// Transparent black: RGBA bytes.
constexpr uint32_t kNoBloom = 0x00000000u;

ResourceHandle AddBackBufferTexture(GameRenderer& renderer, const char* textureName, const char* managerName,
                                    TextureFormat format, TextureUsage usage)
{
    return zarn::AddRenderTargetTexture(renderer, textureName, managerName, int32_t(renderer.GetBackBufferWidth()),
                                        int32_t(renderer.GetBackBufferHeight()), format, usage);
}

} // namespace

bool cGame::CreateRenderBuffers()
{
    if (mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
    {
        ReleaseRenderBuffers();
        mPrimaryRenderBuffer = AddBackBufferTexture(*mRenderer, "PrimaryRT", "mPrimaryRenderBuffer",
                                                    TextureFormat::BGRA8, TextureUsage::RenderTarget);
        mSecondaryRenderBuffer = AddBackBufferTexture(*mRenderer, "SecondaryRT", "mSecondaryRenderBuffer",
                                                      TextureFormat::BGRA8, TextureUsage::RenderTarget);
        mPrimaryDepthBuffer = AddBackBufferTexture(*mRenderer, "Primary Depth", "mPrimaryDepthBuffer",
                                                   TextureFormat::D24S8, TextureUsage::Default);
        mGroundShadowRenderBuffer = AddBackBufferTexture(*mRenderer, "Map Shadow", "mGroundShadowRenderBuffer",
                                                         TextureFormat::BGRA8, TextureUsage::RenderTarget);
        if (mPrimaryRenderBuffer == INVALID_RESOURCE_HANDLE || mSecondaryRenderBuffer == INVALID_RESOURCE_HANDLE ||
            mPrimaryDepthBuffer == INVALID_RESOURCE_HANDLE || mGroundShadowRenderBuffer == INVALID_RESOURCE_HANDLE)
            return false;
        mGroundShadowRenderTarget = mRenderer->CreateRenderTarget(&mGroundShadowRenderBuffer, 1, "GroundShadow RT");
    }
    // The passes are added again at the next frame, with the new targets.
    if (mRenderPipeline != nullptr)
        mRenderPipeline->Reset();
    return true;
}

bool cGame::CreatePrimaryRenderTarget()
{
    if (mRenderer == nullptr)
        return false;
    zarn::ReleaseRenderTargetHandle(*mRenderer, mPrimaryRenderTarget);
    // The second colour buffer is the bloom's source and nothing else's. While nothing reads it the world is
    // drawn without it: every world pixel is then written (and blended) once instead of twice, and one plane
    // fewer is cleared. The first colour buffer gets the same values either way.
    mPrimaryTargetHasSecondary = !NeedsNoSecondaryBuffer();
    const ResourceHandle textures[] = {mPrimaryRenderBuffer, mSecondaryRenderBuffer, mPrimaryDepthBuffer};
    const ResourceHandle withoutSecondary[] = {mPrimaryRenderBuffer, mPrimaryDepthBuffer};
    // The world's image is read only within the frame that draws it, after its full clear: the GPU layer may
    // draw it straight into the window.
    mPrimaryRenderTarget = mPrimaryTargetHasSecondary
                               ? mRenderer->CreateRenderTarget(textures, 3, "PrimaryRT", true)
                               : mRenderer->CreateRenderTarget(withoutSecondary, 2, "PrimaryRT", true);
    // The second colour buffer holds what blooms, so it starts every frame holding no bloom: cleared to the
    // scene's clear colour it would bloom the sky over the whole picture. Nothing but a symbol's bloom writes
    // it, so while no symbol drew a bloom it still holds that zero and its bloom adds nothing.
    RenderTarget* primary = mPrimaryTargetHasSecondary && mRenderer->GetRenderTargetManager() != nullptr
                                ? mRenderer->GetRenderTargetManager()->GetResource(mPrimaryRenderTarget)
                                : nullptr;
    if (primary != nullptr)
        primary->SetPlaneClear(1, kNoBloom);
    // The passes hold the target they draw into: they find the new one at the next frame.
    if (mRenderPipeline != nullptr && mRenderPipeline->IsInitialized())
        mRenderPipeline->Reset();
    return mPrimaryRenderTarget != INVALID_RESOURCE_HANDLE;
}

bool cGame::NeedsNoSecondaryBuffer() const
{
    return !mSecondaryAlwaysDrawn && mPostProcessor != nullptr && !mPostProcessor->ReadsSecondaryBuffer();
}

bool cGame::FollowSecondaryBufferReaders()
{
    if (mPrimaryRenderTarget == INVALID_RESOURCE_HANDLE || mPrimaryTargetHasSecondary != NeedsNoSecondaryBuffer())
        return true;
    return CreatePrimaryRenderTarget();
}

void cGame::ReleaseRenderBuffers()
{
    if (mRenderer == nullptr)
        return;
    zarn::ReleaseRenderTargetHandle(*mRenderer, mPrimaryRenderTarget);
    zarn::ReleaseTextureHandle(*mRenderer, mPrimaryRenderBuffer);
    zarn::ReleaseTextureHandle(*mRenderer, mSecondaryRenderBuffer);
    zarn::ReleaseTextureHandle(*mRenderer, mPrimaryDepthBuffer);
    zarn::ReleaseTextureHandle(*mRenderer, mGroundShadowRenderBuffer);
    zarn::ReleaseRenderTargetHandle(*mRenderer, mGroundShadowRenderTarget);
}
