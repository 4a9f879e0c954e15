// The game's render targets and the frame's draw. The targets are registered with the renderer's managers
// under their names; the scene passes that draw into them arrive with the frame pipeline, so a frame runs the
// scripts' "Render", the light pass, and times itself.

#include "gamelib/game.h"

#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "gamelib/game_renderer.h"
#include "gamelib/light_buffer.h"
#include "gamelib/render_passes.h"
#include "renderlib/reatlasser.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "simlib/simulation.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"

namespace
{

// A render-target attachment of the back buffer's size under its manager name. Its GPU side is made when
// render targets are drawn into.
ResourceHandle AddTargetTexture(GameRenderer& renderer, const char* textureName, const char* managerName,
                                TextureFormat format, TextureUsage usage)
{
    auto* texture = new Texture(&renderer, static_cast<int32_t>(renderer.GetBackBufferWidth()),
                                static_cast<int32_t>(renderer.GetBackBufferHeight()), format, usage);
    texture->SetName(textureName);
    return renderer.GetTextureManager()->AddByName(texture, managerName);
}

void ReleaseTexture(GameRenderer& renderer, ResourceHandle& handle)
{
    if (handle != INVALID_RESOURCE_HANDLE && renderer.GetTextureManager() != nullptr)
        renderer.GetTextureManager()->Release(handle);
    handle = INVALID_RESOURCE_HANDLE;
}

void ReleaseTarget(GameRenderer& renderer, ResourceHandle& handle)
{
    if (handle != INVALID_RESOURCE_HANDLE && renderer.GetRenderTargetManager() != nullptr)
        renderer.GetRenderTargetManager()->Release(handle);
    handle = INVALID_RESOURCE_HANDLE;
}

} // namespace

bool cGame::CreateRenderBuffers()
{
    if (mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
    {
        ReleaseRenderBuffers();
        mPrimaryRenderBuffer = AddTargetTexture(*mRenderer, "PrimaryRT", "mPrimaryRenderBuffer", TextureFormat::BGRA8,
                                                TextureUsage::RenderTarget);
        mSecondaryRenderBuffer = AddTargetTexture(*mRenderer, "SecondaryRT", "mSecondaryRenderBuffer", TextureFormat::BGRA8,
                                                  TextureUsage::RenderTarget);
        mPrimaryDepthBuffer = AddTargetTexture(*mRenderer, "Primary Depth", "mPrimaryDepthBuffer", TextureFormat::D24S8,
                                               TextureUsage::Default);
        mGroundShadowRenderBuffer = AddTargetTexture(*mRenderer, "Map Shadow", "mGroundShadowRenderBuffer", TextureFormat::BGRA8,
                                                     TextureUsage::RenderTarget);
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
    ReleaseTarget(*mRenderer, mPrimaryRenderTarget);
    const ResourceHandle textures[] = {mPrimaryRenderBuffer, mSecondaryRenderBuffer, mPrimaryDepthBuffer};
    mPrimaryRenderTarget = mRenderer->CreateRenderTarget(textures, 3, "PrimaryRT");
    return mPrimaryRenderTarget != INVALID_RESOURCE_HANDLE;
}

void cGame::ReleaseRenderBuffers()
{
    if (mRenderer == nullptr)
        return;
    ReleaseTarget(*mRenderer, mPrimaryRenderTarget);
    ReleaseTexture(*mRenderer, mPrimaryRenderBuffer);
    ReleaseTexture(*mRenderer, mSecondaryRenderBuffer);
    ReleaseTexture(*mRenderer, mPrimaryDepthBuffer);
    ReleaseTexture(*mRenderer, mGroundShadowRenderBuffer);
    ReleaseTarget(*mRenderer, mGroundShadowRenderTarget);
}

void cGame::DrawCacheRender(float dt)
{
    ZARN_PROFILE_SCOPE("DrawCacheRender");
    // The draw is timed whole, the scripts' Render included, for the timing display.
    cTimer timer;
    if (!mRenderPipeline->IsInitialized())
        mRenderPipeline->Initialize(mRenderer, kRenderLayerCount);
    if (mSimulation != nullptr)
        mSimulation->luaRender();
    mRenderer->SetColorWrite(true);
    mRenderer->SetStencilEnabled(false);
    mRenderer->SetCullMode(CullMode_None);
    // With re-atlasing the packing pass collates once it has moved the textures.
    if (sReatlasAnims && mReatlasser != nullptr)
    {
        mReatlasser->ReAtlasIfDirty();
        // Re-atlased vertices sample the pages this pass made; the batcher binds them to every draw.
        if (FastAnims* batcher = mRenderer->GetFastAnims())
            batcher->SetReatlasPages(Reatlasser::GetCollatedPage(0), Reatlasser::GetCollatedPage(1));
    }
    else if (sCollateAnims && mAnimManager != nullptr)
        mAnimManager->CollateIfDirty();
    if (mSimulation != nullptr)
    {
        ZARN_PROFILE_SCOPE("CacheWorldRender");
        mRenderer->PushStage(5);
        CacheWorldRender();
        mRenderer->PopStage();
    }
    if (mDebugDraw)
        mRenderer->RenderDebugGraph(6);
    if (mDebugDraw)
    {
        ZARN_PROFILE_SCOPE("CacheRenderDebugDraw");
        mRenderer->RenderDebugGraph(8);
    }
    mLastRenderTime = static_cast<float>(timer.GetElapsedSecondsDouble());
    UpdatePerfDisplay(dt);
}

void cGame::CacheWorldRender()
{
    if (mLightBuffer != nullptr && mSimulation->GetGameCamera() != nullptr)
    {
        const SceneLookColor& ambient = mSimulation->GetSceneLook().ambientColor;
        const uint32_t clear = uint32_t(ambient.r) | uint32_t(ambient.g) << 8 | uint32_t(ambient.b) << 16 |
                               uint32_t(ambient.a) << 24;
        mLightBuffer->Render(mSimulation->GetEntityManager(), clear, *mSimulation->GetGameCamera());
    }
    // The scene passes draw here, reading the light texture and the light-map matrix.
    if (mLightBuffer != nullptr)
        mLightBuffer->PopMatrix();
}
