// The game's drawing of one frame, between the renderer's begin and end: the pipeline's passes once, the scripts'
// Render, the sky gradient, the world (light pass, shader constants, camera, the scene passes over the world
// scene graph, post-processing into the back buffer), the world debug drawing, the interface scene graph drawn in
// collection order and the screen debug drawing.

#include "gamelib/game.h"

#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "game/render/batcher.h"
#include "game/render/camera.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/render_item_sort.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "gamelib/process_objects.h"
#include "gamelib/render_pipeline.h"
#include "gamelib/window_manager.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/reatlasser.h"
#include "simlib/entity_manager.h"
#include "simlib/scene_look.h"
#include "simlib/simulation.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/views.h"
#include "zarn/window_state.h"

#include <algorithm>

namespace
{

// Shader constants the effect files name, by their string hash.
constexpr uint32_t kPropFadeColorHash = 0x8A531C1Cu;
constexpr uint32_t kWaterParamsHash = 0x0C3333AEu;
// Built-in constants by index.
constexpr uint32_t kShadowBlendsConstant = 15;
constexpr uint32_t kAmbientLightConstant = 16;
constexpr uint32_t kSceneFadeConstant = 17;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// The water edge ramp: clamped in u, v and w with point mips.
constexpr uint32_t kWaterRampSampler = 0x42Au;
constexpr int32_t kWaterRampSlot = 7;

// The four bytes R, G, B, A in memory as floats of 0..1.
void ColorToFloats(uint32_t rgba, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float((rgba >> (8 * i)) & 0xFFu) / 255.0f;
}

void ColorToFloats(const SceneLookColor& color, float out[4])
{
    ColorToFloats(PackColorBytes(color), out);
}

constexpr int32_t kInterfaceStage = SceneGraphNode::kUIRenderStage;

// Interface entities stand in window pixels counted from the window's bottom-left corner, y up: that is where
// their anchors offset from. The interface projection is centred on the window, so the interface is looked at
// from the window's centre.
zarn::Matrix4 CornerOriginView(const zarn::Matrix4& centred, float width, float height)
{
    const auto whole = [](float side) { return static_cast<float>(static_cast<uint32_t>(side > 0.0f ? side : 0.0f)); };
    zarn::Matrix4 toCentre;
    zarn::Matrix4::MakeTranslationXYZ(toCentre, -whole(width) * 0.5f, -whole(height) * 0.5f, 0.0f);
    zarn::Matrix4 view;
    zarn::Matrix4::Multiply(view, centred, toCentre);
    return view;
}

int32_t ItemStage(const SceneRenderItem& item)
{
    return int32_t((item.mKey >> 60) & 7u);
}

const zarn::Matrix4& ItemWorld(const SceneRenderItem& item)
{
    static const zarn::Matrix4 sIdentity;
    return item.mNode->mInheritTransform ? item.mWorld : sIdentity;
}

const SceneScissorRect* ItemScissor(const SceneRenderItem& item)
{
    return item.mScissor.x != -1 ? &item.mScissor : nullptr;
}

} // namespace

void cGame::AddRenderPasses()
{
    mRenderPipeline->Initialize(mRenderer, kRenderLayerCount);
    if (mPostProcessor != nullptr && mPostProcessor->IsShadowsEnabled())
        mRenderPipeline->AddPass(RenderPassType_Shadow, "Shadow", "ShadowRT", RenderTargetClear_All);
    if (mPostProcessor != nullptr && mPostProcessor->IsRimEnabled())
        mRenderPipeline->AddPass(RenderPassType_Rim, "Rim", "RimRT", RenderTargetClear_All);
    mRenderPipeline->AddPass(RenderPassType_Normal, "Normal", "PrimaryRT", RenderTargetClear_All);
    mRenderPipeline->AddPass(RenderPassType_Silhouette, "Silhouette", "PrimaryRT", RenderTargetClear_None)->mForward =
        false;
}

void cGame::DrawCacheRender(float dt)
{
    ZARN_PROFILE_SCOPE("DrawCacheRender");
    // The draw is timed whole, the scripts' Render included, for the timing display.
    cTimer timer;
    // The animation statistics count this frame's drawing only.
    if (FastAnims* batcher = mRenderer->GetFastAnims())
        batcher->ResetStatistics();
    if (!mRenderPipeline->IsInitialized())
        AddRenderPasses();
    if (mSimulation != nullptr)
        mSimulation->luaRender();
    // The scripts may have turned grading on or off.
    FollowSecondaryBufferReaders();
    if (!mRenderPipeline->IsInitialized())
        AddRenderPasses();
    UpdateSkyGradient();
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
        mRenderer->RenderDebugGraph(GameRenderer::kWorldDebugSlot);
    // Neither in a debug pause nor before play has started.
    if (mState == GameState_Running && mUISceneGraph != nullptr && gRenderItems != nullptr)
    {
        const float width = mWindowManager->GetWidth();
        const float height = mWindowManager->GetHeight();
        const zarn::Matrix4 centred = *mRenderer->GetStageMatrix(GameRenderer::Matrix_View, kInterfaceStage);
        SetInterfaceView(CornerOriginView(centred, width, height));
        mRenderer->PushStage(kInterfaceStage);
        const zarn::Matrix4 projection = *mRenderer->GetCurrentMatrix(GameRenderer::Matrix_Projection);
        const zarn::Matrix4 view = *mRenderer->GetCurrentMatrix(GameRenderer::Matrix_View);
        CacheOrthoSceneGraph(projection, view, width, height, mUISceneGraph);
        if (UIRenderAssetManager* ui = mRenderer->GetUIRenderAssetManager())
            ui->GetBatcher()->Flush();
        mRenderer->PopStage();
        // The screen's debug drawing places itself on the centred view.
        SetInterfaceView(centred);
    }
    if (mDebugDraw)
    {
        ZARN_PROFILE_SCOPE("CacheRenderDebugDraw");
        mRenderer->RenderDebugGraph(GameRenderer::kScreenTextSlot);
    }
    mLastRenderTime = static_cast<float>(timer.GetElapsedSecondsDouble());
    UpdatePerfDisplay(dt);
}

void cGame::CacheWorldRender()
{
    cCamera* gameCamera = mSimulation->GetGameCamera();
    const SceneLook& look = mSimulation->GetSceneLook();
    if (mLightBuffer != nullptr && gameCamera != nullptr)
        mLightBuffer->Render(mSimulation->GetEntityManager(), PackColorBytes(look.ambientColor), *gameCamera);

    const auto width = int32_t(mWindowManager->GetWidth());
    const auto height = int32_t(mWindowManager->GetHeight());
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    zarn::GetWindowSize(windowWidth, windowHeight);
    const int32_t x = std::max((windowWidth - width) / 2, 0);
    const int32_t y = std::max((windowHeight - height) / 2, 0);
    mRenderer->SetViewport(x, y, width, height);
    zarn::SetViewRect(uint32_t(x), uint32_t(y), uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));

    const uint32_t timeHash = HashString("time");
    const uint32_t screenHash = HashString("screen_params");
    const float time[4] = {mSimulation->GetSimTime(), 0.0f, 0.0f, 0.0f};
    float propFade[4];
    ColorToFloats(look.propFadeColor, propFade);
    const float backWidth = float(mRenderer->GetBackBufferWidth());
    const float backHeight = float(mRenderer->GetBackBufferHeight());
    const float screen[4] = {backWidth, backHeight, backWidth > 0.0f ? 1.0f / backWidth : 0.0f,
                             backHeight > 0.0f ? 1.0f / backHeight : 0.0f};
    mRenderer->PushNamedShaderConstant(timeHash, 4, time);
    mRenderer->PushNamedShaderConstant(kPropFadeColorHash, 4, propFade);
    if (mRenderer->IsOpenGLES())
    {
        zarn::Matrix4 water;
        std::copy(look.waterParams, look.waterParams + SceneLook::kWaterParamCount, water.mElements);
        mRenderer->PushNamedShaderConstantMatrix(kWaterParamsHash, water);
    }
    else
        mRenderer->PushNamedShaderConstant(kWaterParamsHash, SceneLook::kWaterParamCount, look.waterParams);
    mRenderer->PushNamedShaderConstant(screenHash, 4, screen);

    mRenderer->PushStage(5);
    cCamera* camera = mSimulation->GetActiveCamera();
    zarn::Matrix4 view;
    zarn::Matrix4 projection;
    if (camera != nullptr)
    {
        view = camera->GetViewMatrix();
        projection = camera->GetProjectionMatrix();
    }
    mRenderer->SetMatrix(GameRenderer::Matrix_View, view);
    mRenderer->SetMatrix(GameRenderer::Matrix_Projection, projection);
    if (mWorldSceneGraph != nullptr && gRenderItems != nullptr)
    {
        const ResourceHandle transforms = mAnimManager != nullptr ? mAnimManager->GetTransTexture() : -1;
        for (int32_t slot = 0; slot < 3; ++slot)
            mRenderer->SetTexture(slot, transforms, 0);
        RenderScenePasses(projection, view, mWindowManager->GetWidth(), mWindowManager->GetHeight(),
                          mWorldSceneGraph);
        ZARN_PROFILE_SCOPE("PostProcess");
        if (mPostProcessor != nullptr)
        {
            // Only a symbol's bloom writes the bloom's source; the batcher counts the draws that may have.
            const FastAnims* batcher = mRenderer->GetFastAnims();
            mPostProcessor->SetBloomSourceDrawn(batcher == nullptr || batcher->GetStatistics().mBloomDraws != 0);
            mPostProcessor->Apply(mPrimaryRenderBuffer);
        }
    }
    mRenderer->PopStage();
    mRenderer->PopNamedShaderConstant(screenHash);
    mRenderer->PopNamedShaderConstant(kWaterParamsHash);
    mRenderer->PopNamedShaderConstant(kPropFadeColorHash);
    mRenderer->PopNamedShaderConstant(timeHash);
    if (mLightBuffer != nullptr)
        mLightBuffer->PopMatrix();
}

void cGame::ResetItemStencil()
{
    if (mStencilRef != 0 || mStencilWriteMode != 0 || mStencilTest)
    {
        mRenderer->SetStencilFunc(TestFunction_Off, 0, -1);
        mStencilRef = 0;
        mStencilWriteMode = 0;
        mStencilTest = false;
    }
}

void cGame::RenderItem(const SceneRenderItem& item, const SceneRenderView& view)
{
    if (ZARN_ASSERT_TEXT(!item.mNode->mHidden, "!mHidden"))
        item.mNode->Render(mRenderer, ItemWorld(item), view, ItemScissor(item), item.mStencilRef,
                           item.mStencilWriteMode, item.mStencilTest != 0);
}

void cGame::CollectItems(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                         float viewportHeight, SceneGraphNode* root, const SceneRenderView& renderView)
{
    uint8_t stencilCounter = 2;
    root->CollectRenderItems(renderView, zarn::Matrix4(), *gRenderItems, projection, view, viewportWidth,
                             viewportHeight, SceneRenderItem::kNoInheritedKey, nullptr,
                             int32_t(StencilWriteMode::Off), false, 1, &stencilCounter);
}

void cGame::RenderScenePasses(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                              float viewportHeight, SceneGraphNode* root)
{
    const SceneRenderView renderView(projection, view);
    size_t entities = 1;
    if (mSimulation != nullptr && mSimulation->GetEntityManager() != nullptr)
        entities = std::max<size_t>(mSimulation->GetEntityManager()->GetEntities().size(), 1);
    std::vector<SceneRenderItem>& items = *gRenderItems;
    if (items.capacity() < entities)
        items.reserve(entities);
    {
        ZARN_PROFILE_SCOPE("CollectNodes");
        CollectItems(projection, view, viewportWidth, viewportHeight, root, renderView);
    }
    {
        ZARN_PROFILE_SCOPE("SortNodes");
        SortRenderItems(items);
    }
    const SceneLook* look = mSimulation != nullptr ? &mSimulation->GetSceneLook() : nullptr;
    mRenderer->SetTexture(kWaterRampSlot, look != nullptr ? look->waterEdgeRampTexture : -1, kWaterRampSampler);
    mRenderer->SetBlendMode(BlendMode_Premultiplied);

    ZARN_PROFILE_SCOPE("DrawNodes");
    const SceneLook defaults;
    const SceneLook& values = look != nullptr ? *look : defaults;
    const float sceneFade[4] = {values.sceneFade.x, values.sceneFade.y, values.sceneFade.z, values.sceneFade.w};
    float ambient[4];
    ColorToFloats(values.ambientColor, ambient);
    const float shadowBlends[4] = {values.groundShadowStrength, values.shadowBlends.x, values.shadowBlends.y,
                                   values.shadowBlends.z};
    mRenderer->PushShaderConstant(kSceneFadeConstant, 4, sceneFade);
    mRenderer->PushShaderConstant(kAmbientLightConstant, 4, ambient);
    mRenderer->PushShaderConstant(kShadowBlendsConstant, 4, shadowBlends);
    mRenderer->SetClearColor(kOpaqueBlack);
    // Until this frame's shadow pass has run, the shadow buffer counts as drawn into: it is read as it stands.
    if (mPostProcessor != nullptr)
    {
        mPostProcessor->SetShadowBufferDrawn(true);
        mPostProcessor->SetRimBufferDrawn(true);
    }

    for (size_t pass = 0; pass < mRenderPipeline->GetPassCount(); ++pass)
    {
        const RenderPass* renderPass = mRenderPipeline->GetPass(pass);
        const RenderPassType type = renderPass->GetType();
        // The rim buffer is read by the post-processing alone, and only when it grades the image: a frame that
        // does not would pay for clearing and filling a full-size target nobody looks at.
        if (type == RenderPassType_Rim && (mPostProcessor == nullptr || !mPostProcessor->ReadsRimBuffer()))
            continue;
        mRenderer->SetCurrentPass(type);
        // The sky gradient covers the whole view, opaque (its alpha is always 1) and blended as premultiplied: of
        // one colour it leaves exactly the pixels a clear to that colour makes, so the clear gives it.
        const bool skyDrawn = type == RenderPassType_Normal && mGradientVB != INVALID_RESOURCE_HANDLE;
        const bool skyAsClear = skyDrawn && mSkyOneColour;
        // The clear colour goes in before the target is bound: the other passes clear to opaque black.
        if (type == RenderPassType_Normal)
            mRenderer->SetClearColor(skyAsClear ? mSkyColour : mClearColour);
        mRenderPipeline->SetActivePass(int32_t(pass));
        const uint64_t submittedBefore = zarninternal::GetSubmitCount();
        bgfx::setMarker("...Rendering");
        cProfileScope zone(renderPass->GetName().c_str(), __FILE__, __LINE__);
        mRenderer->SetCurrentPassType(type);
        if (skyDrawn && !skyAsClear)
        {
            mRenderer->SetVertexBuffer(mGradientVB);
            mRenderer->SetEffect(mGradientShader);
            mRenderer->DrawUntransformed(0, PrimitiveType_TriangleStrip);
        }
        mRenderPipeline->SetStage(0);
        mRenderer->PushStage(0);
        int32_t currentStage = 0;
        bool visible = mRenderLayerVisible[0];
        const size_t count = items.size();
        for (size_t i = 0; i < count; ++i)
        {
            const SceneRenderItem& item = items[renderPass->mForward ? i : count - 1 - i];
            const int32_t stage = ItemStage(item);
            if (stage != currentStage)
            {
                mRenderer->PopStage();
                mRenderPipeline->SetStage(stage);
                mRenderer->PushStage(stage);
                visible = mRenderLayerVisible[stage];
                currentStage = stage;
            }
            // Items of a hidden layer, and of nodes that take no part in the pass, still leave their stencil state
            // behind them; those nodes themselves are not reached.
            SetStencilState(item.mStencilRef, item.mStencilWriteMode, item.mStencilTest != 0);
            if (visible && item.DrawsIn(type))
                RenderItem(item, renderView);
        }
        mRenderer->FlushFastAnims();
        ResetItemStencil();
        mRenderer->PopStage();
        mRenderPipeline->EndPass();
        if (type == RenderPassType_Normal)
            mRenderer->SetClearColor(kOpaqueBlack);
        // A shadow buffer nothing was drawn into holds its clear colour alone, which the blur's weights (summing
        // to exactly 1) give back unchanged: its two full passes would only make the same pixels again. The
        // ground then leaves it unread.
        else if (type == RenderPassType_Rim && mPostProcessor != nullptr)
            mPostProcessor->SetRimBufferDrawn(zarninternal::GetSubmitCount() != submittedBefore);
        else if (type == RenderPassType_Shadow && mPostProcessor != nullptr)
        {
            const bool drawn = zarninternal::GetSubmitCount() != submittedBefore;
            mPostProcessor->SetShadowBufferDrawn(drawn);
            if (drawn)
                mPostProcessor->BlurShadows();
        }
    }
    mRenderer->PopShaderConstant(kShadowBlendsConstant);
    mRenderer->PopShaderConstant(kAmbientLightConstant);
    mRenderer->PopShaderConstant(kSceneFadeConstant);
    items.clear();
    mRenderer->SetCurrentPassType(RenderPassType_Normal);
}

void cGame::SetInterfaceView(const zarn::Matrix4& view)
{
    // Setting a matrix needs its stage open; the pushes that follow hand it to the shaders.
    mRenderer->PushStage(kInterfaceStage);
    mRenderer->SetMatrix(GameRenderer::Matrix_View, view);
    mRenderer->PopStage();
}

void cGame::CacheOrthoSceneGraph(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                                 float viewportHeight, SceneGraphNode* root)
{
    ZARN_PROFILE_SCOPE("CacheOrthoSceneGraph");
    const SceneRenderView renderView(projection, view);
    mRenderer->SetMatrix(GameRenderer::Matrix_View, view);
    mRenderer->SetMatrix(GameRenderer::Matrix_Projection, projection);
    {
        ZARN_PROFILE_SCOPE("mUISceneGraph->CollectNodes()");
        CollectItems(projection, view, viewportWidth, viewportHeight, root, renderView);
    }
    // In collection order: no sort, no stages, no layer visibility.
    for (const SceneRenderItem& item : *gRenderItems)
    {
        ZARN_PROFILE_SCOPE("it");
        const bool scissor = item.mScissor.x != -1;
        if (scissor)
        {
            ZARN_PROFILE_SCOPE("PushScissor()");
            mRenderer->PushScissor(item.mScissor.x, item.mScissor.y, item.mScissor.w, item.mScissor.h);
        }
        {
            ZARN_PROFILE_SCOPE("SetStencilState()");
            SetStencilState(item.mStencilRef, item.mStencilWriteMode, item.mStencilTest != 0);
        }
        {
            ZARN_PROFILE_SCOPE("mNode->Render()");
            RenderItem(item, renderView);
        }
        if (scissor)
        {
            ZARN_PROFILE_SCOPE("PopScissor()");
            mRenderer->PopScissor();
        }
    }
    mRenderer->FlushFastAnims();
    gRenderItems->clear();
    ResetItemStencil();
}

void cGame::UpdateSkyGradient()
{
    const int32_t count = std::min(mSkyGradientCount, int32_t(kSkyGradientStops));
    if (count < 1 || mRenderer == nullptr)
        return;
    if (mGradientVB != INVALID_RESOURCE_HANDLE && mRenderer->GetVertexBufferManager() != nullptr)
        mRenderer->GetVertexBufferManager()->Release(mGradientVB);
    mGradientVB = INVALID_RESOURCE_HANDLE;
    std::vector<SkyGradientVertex> vertices = MakeSkyGradientVertices(mSkyGradient, count);
    mSkyColour = vertices.front().colour;
    mSkyOneColour = std::all_of(vertices.begin(), vertices.end(),
                                [this](const SkyGradientVertex& vertex) { return vertex.colour == mSkyColour; });
    mGradientVB = mRenderer->CreateVertexBuffer(9, uint32_t(vertices.size()), sizeof(SkyGradientVertex),
                                                vertices.data(), "mGradientVB", mGradientVertexDescription);
    mSkyGradientCount = 0;
}

std::vector<cGame::SkyGradientVertex> cGame::MakeSkyGradientVertices(const float keys[][4], int32_t count)
{
    std::vector<SkyGradientVertex> vertices;
    if (count < 1)
        return vertices;
    // A channel outside 0..1 would not fit its byte: it is held at the nearer end.
    const auto colour = [](const float key[4]) {
        uint32_t rgba = 0xFF000000u;
        for (int channel = 0; channel < 3; ++channel)
        {
            const float value = key[1 + channel];
            const float clamped = value >= 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
            rgba |= uint32_t(clamped * 255.0f) << (8 * channel);
        }
        return rgba;
    };
    vertices.reserve(size_t(2 * count + 4));
    const auto pair = [&vertices](float y, uint32_t rgba) {
        vertices.push_back({-1.0f, y, 0.0f, rgba});
        vertices.push_back({1.0f, y, 0.0f, rgba});
    };
    pair(1.0f, colour(keys[0]));
    for (int32_t k = 0; k < count; ++k)
        pair(1.0f - 2.0f * keys[k][0], colour(keys[k]));
    pair(-1.0f, colour(keys[count - 1]));
    return vertices;
}
