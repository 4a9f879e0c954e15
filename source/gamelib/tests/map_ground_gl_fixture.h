#pragma once
// The ground of a map drawn for real on the OpenGL back end, as the frame draws it: the light pass first (its
// lights over the ambient colour, white unless a test sets it), then a map renderer over a layer manager, seen
// straight down onto the origin from 12 units up, two frames drawn (full tiles, then transitions) with a
// screenshot asked of the second. Tests add their textures, layers and lights; the fixture releases them. The
// renderer has the mask-opaque effects the game gives it.

#include "renderlib/tests/gl_renderer_fixture.h"

#include "game/components/map_layer_manager_component.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/light_buffer.h"
#include "gamelib/map_renderer.h"
#include "gamelib/tests/light_scene.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/texture_manager.h"
#include "util/string_hash.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <memory>
#include <vector>

namespace maptest
{

class MapGroundGlTest : public renderertest::GlRendererTest
{
protected:
    static constexpr uint16_t kWidth = kWindowWidth;
    static constexpr uint16_t kHeight = kWindowHeight;
    // The tile-scale constant's name hash, as the ground's vertex shader reads it.
    static constexpr uint32_t kTileScaleHash = 0x6EE44CC0u;

    void SetUp() override
    {
        GlRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mRenderer.SetBackBufferSize(kWidth, kHeight);
        mMap = std::make_unique<MapRenderer>(&mRenderer, "shaders/groundshadow.qsh", "shaders/ground.qsh",
                                             "shaders/ground_overlay.qsh", "shaders/ground_underground.qsh",
                                             "shaders/ground_shadow.qsh", "shaders/ground_unshadowed.qsh");
        mMap->LoadMaskOpaqueEffects("shaders/groundshadow_mask_opaque.qsh", "shaders/ground_mask_opaque.qsh",
                                    "shaders/ground_unshadowed_mask_opaque.qsh");
        mMap->SetLayerManager(&mManager);
        mLights = std::make_unique<LightBuffer>(&mRenderer, &mDispatcher);
        mCamera.SetPosition(zarn::Vector3(0, 12, 0));
        mCamera.SetDirection(zarn::Vector3(0, -1, 0));
        mCamera.SetUp(zarn::Vector3(0, 0, 1));
        mCamera.SetFOV(60);
        mCamera.SetViewportSize(kWidth, kHeight);
        mView = SceneRenderView(mCamera.GetProjectionMatrix(), mCamera.GetViewMatrix());
    }

    void TearDown() override
    {
        if (mMap)
            mMap->Release();
        mMap.reset();
        mScene.mEntities.Clear();
        mLights.reset();
        for (ResourceHandle layer : mLayers)
            mManager.GetLayers().Release(layer);
        for (ResourceHandle texture : mTextures)
            mRenderer.GetTextureManager()->Release(texture);
        GlRendererTest::TearDown();
    }

    void RenderAndCapture()
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            mRenderer.BeginFrame();
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            mRenderer.SetColorWrite(true);
            mRenderer.SetCullMode(CullMode_None);
            // Leaves the light texture on its stage and the light camera's matrix pushed for the ground.
            mLights->Render(&mScene.mEntities, mAmbient, mCamera);
            mRenderer.SetBlendMode(BlendMode_Premultiplied);
            mRenderer.PushNamedShaderConstantMatrix(HashString("matrixpvw"), mView.mViewProjection);
            const float scale[4] = {0.0625f, 0, 0, 0};
            mRenderer.PushNamedShaderConstant(kTileScaleHash, 4, scale);
            mMap->Draw(0, &mRenderer, zarn::Matrix4(), mView, mLayers, INVALID_RESOURCE_HANDLE, true);
            mMap->Draw(0, &mRenderer, zarn::Matrix4(), mView, mLayers, INVALID_RESOURCE_HANDLE, false);
            mRenderer.PopNamedShaderConstant(kTileScaleHash);
            mRenderer.PopNamedShaderConstant(HashString("matrixpvw"));
            mLights->PopMatrix();
            if (frame == 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "map");
            mRenderer.EndFrame();
            zarninternal::Frame();
        }
    }

    // The light pass's ambient colour, bytes R, G, B, A in memory.
    uint32_t mAmbient = 0xFFFFFFFFu;
    SystemEventDispatcher mDispatcher;
    gametest::LightScene mScene;
    std::unique_ptr<LightBuffer> mLights;
    cMapLayerManagerComponent mManager;
    std::unique_ptr<MapRenderer> mMap;
    std::vector<ResourceHandle> mLayers;
    std::vector<ResourceHandle> mTextures;
    cCamera mCamera;
    SceneRenderView mView;
};

} // namespace maptest
