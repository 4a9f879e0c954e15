/*
 * Carries the view and projection of each render stage to the shaders and holds the helpers the
 * game draws with. BeginFrame rewrites both matrix sets from the window's size, SetMatrix changes
 * the set of the innermost accepted stage, and PushStage publishes that set as shader constants
 * until the matching PopStage. Each push needs its pop, even a refused one, since both move the
 * same level counter. The helpers exist from InitializeOffMainThread until Shutdown, except the
 * animation batcher, which is created and destroyed by separate calls.
 */
#include "gamelib/game_renderer.h"

#include "animlib/fast_anims.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game.h"
#include "gamelib/window_manager.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/vertex_description.h"
#include "systemlib/clock.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/window_state.h"

#include <algorithm>

namespace
{

const uint32_t kMatrixP = HashString("matrixp");
const uint32_t kMatrixV = HashString("matrixv");

// The description is allocated here and handed to the manager under its name; nothing here deletes
// it. With 3, 3 and true, a vertex has 12 bytes of position, 12 of texture coordinates and 4 of
// colour.
ResourceHandle AddDescription(VertexDescriptionManager& manager, const char* name, int32_t positionFloats,
                              int32_t texCoordFloats, bool withColor)
{
    auto* description = new VertexDescription();
    description->AddAttribute(VertexAttribute_Position, VertexElement_Float, positionFloats);
    description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, texCoordFloats);
    if (withColor)
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
    return manager.AddByName(description, name);
}

// A window side of 0 (before the first resize) counts as 1, so the projections never divide by 0.
float WindowSide(float side)
{
    // Negative sides are zeroed first, because converting a negative float to unsigned is
    // undefined. The cast drops the fraction: 1279.6 gives 1279, and 0.4 gives 0, which then
    // counts as 1.
    const auto whole = static_cast<float>(static_cast<uint32_t>(side > 0.0f ? side : 0.0f));
    return whole >= 1.0f ? whole : 1.0f;
}

} // namespace

// A negative capacity becomes 0 before the cast, which would otherwise make it a huge unsigned
// number.
GameRenderer::GameRenderer(int32_t commandBufferCapacity, cGame* game)
    : FrameRenderer(static_cast<uint32_t>(commandBufferCapacity > 0 ? commandBufferCapacity : 0)), mGame(game)
{
    cTimer::InitFrequency();
}

GameRenderer::~GameRenderer()
{
    Shutdown();
}

void GameRenderer::Shutdown()
{
    // Released before the managers go, so they are not reported as left behind.
    ReleaseVertexDescriptions();
    for (int32_t slot : {kWorldDebugSlot, kScreenTextSlot, 9})
        mGraphRenderers[slot].reset();
    mUIRenderAssets.reset();
    mFontManager.reset();
    mFontRenderer.reset();
    DestroyFastAnims();
    Renderer::Shutdown();
}

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
int32_t GameRenderer::ReportError(const char* caption, const char* text)
{
    LogPrintf(LogLevel_Error, LogChannel_General, "%s", text);
    zarninternal::ShowMessageBox(caption, text, nullptr);
    return 1;
}

// Each part is made only while it is missing, so a repeated call keeps the existing ones.
bool GameRenderer::InitializeOffMainThread()
{
    if (!InitializeOffMainThreadWithoutTextures())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "GameRenderer::InitializeOffMainThread failed");
        return false;
    }
    // The particle handle stands for all three descriptions, since they are made and released
    // together.
    if (VertexDescriptionManager* descriptions = GetVertexDescriptionManager();
        descriptions != nullptr && mParticleVertexDescription == INVALID_RESOURCE_HANDLE)
    {
        mParticleVertexDescription = AddDescription(*descriptions, "vfx_particle_vd", 3, 3, true);
        mPosUvVertexDescription = AddDescription(*descriptions, "posuv_vd", 3, 2, false);
        mWavesUvVertexDescription = AddDescription(*descriptions, "wavesuv_vd", 4, 2, false);
    }
    if (!mFontManager)
        mFontManager = std::make_unique<BitmapFontManager>(this);
    if (!mFontRenderer)
        mFontRenderer = std::make_unique<BitmapFontRenderer>(this, mFontManager.get(),
                                                             mGame != nullptr ? mGame->GetAtlasManager() : nullptr);
    if (!mUIRenderAssets)
        mUIRenderAssets = std::make_unique<UIRenderAssetManager>(this);
    for (int32_t slot : {kWorldDebugSlot, kScreenTextSlot})
        if (!mGraphRenderers[slot])
            mGraphRenderers[slot] = std::make_unique<StageGraphRenderer>(this);
    if (!mGraphRenderers[9])
        mGraphRenderers[9] = std::make_unique<GraphRenderer>(this);
    return true;
}

void GameRenderer::ReleaseVertexDescriptions()
{
    VertexDescriptionManager* descriptions = GetVertexDescriptionManager();
    // The handles are cleared even when the manager is gone, so a second call has nothing left to
    // release.
    for (ResourceHandle* handle : {&mParticleVertexDescription, &mPosUvVertexDescription, &mWavesUvVertexDescription})
    {
        if (descriptions != nullptr && *handle != INVALID_RESOURCE_HANDLE)
            descriptions->Release(*handle);
        *handle = INVALID_RESOURCE_HANDLE;
    }
}

bool GameRenderer::BeginFrame()
{
    const bool result = FrameRenderer::BeginFrame();
    const WindowManager* window = mGame != nullptr ? mGame->GetWindowManager() : nullptr;
    const float w = WindowSide(window != nullptr ? window->GetWidth() : 0.0f);
    const float h = WindowSide(window != nullptr ? window->GetHeight() : 0.0f);
    zarn::Matrix4 perspective;
    zarn::Matrix4::MakePerspective(perspective, 45.0f, w / h, 0.0f, -2500.0f);
    zarn::Matrix4 orthographic;
    // For a 1920 by 1080 window the sides are -960 and 960 and the vertical edges 540 and -540, so
    // one unit is one pixel.
    zarn::Matrix4::MakeOrthographic(orthographic, -w / 2, w / 2, h / 2, -h / 2, 1000.0f, -1000.0f);
    const zarn::Matrix4 identity;
    for (int32_t stage = 0; stage < kStageCount; ++stage)
    {
        // SetMatrix writes to the innermost open stage, so each stage is opened just for the
        // write. The constants this push publishes are still the old matrices; the pop removes
        // them, and the next push publishes the new ones.
        PushStage(stage);
        SetMatrix(Matrix_Projection, stage >= 7 ? orthographic : perspective);
        SetMatrix(Matrix_View, identity);
        PopStage();
    }
    return result;
}

void GameRenderer::EndFrame()
{
    FrameRenderer::EndFrame();
}

void GameRenderer::ReleaseAll()
{
    Renderer::ReleaseAll();
}

// Any kind other than Matrix_View selects the projection. BoundSet yields 5 or 7 for every stage,
// so the index stays inside the array.
zarn::Matrix4& GameRenderer::Bound(int32_t which, int32_t stage)
{
    StageMatrices& set = mStageMatrices[BoundSet(stage)];
    return which == Matrix_View ? set.mView : set.mProjection;
}

void GameRenderer::PushStage(int32_t stage)
{
    // The stack has room for eight. A refused push still opens a level of its own, so that the pop that
    // matches it closes that level and never the stage around it.
    const bool accepted =
        ZARN_ASSERT(mHead < uint32_t(kMaxOpenStages)) && ZARN_ASSERT(stage >= 0 && stage < kStageCount);
    // With eight stages open, the ninth push gets level 8: nothing is stored, but mHead becomes 9.
    // Its pop brings mHead back to 8 and returns before touching the constants, which still belong
    // to the eighth stage.
    const uint32_t level = mHead++;
    if (level < uint32_t(kMaxOpenStages))
        mStageStack[level] = accepted ? stage : kRefusedStage;
    if (!accepted)
        return;
    const zarn::Matrix4& projection = Bound(Matrix_Projection, stage);
    const zarn::Matrix4& view = Bound(Matrix_View, stage);
    PushNamedShaderConstantMatrix(kMatrixP, projection);
    PushNamedShaderConstantMatrix(kMatrixV, view);
    DrawStateStaging::SetViewTransform(view, projection);
}

void GameRenderer::PopStage()
{
    if (!ZARN_ASSERT(mHead > 0))
        return;
    const uint32_t level = --mHead;
    if (level >= uint32_t(kMaxOpenStages) || mStageStack[level] == kRefusedStage)
        return;
    PopNamedShaderConstant(kMatrixV);
    PopNamedShaderConstant(kMatrixP);
}

int32_t GameRenderer::TopStage() const
{
    // Levels past the eighth were never stored, so the search starts at the last stored one. With
    // stage 5 open and a refused push above it, the answer is 5.
    for (uint32_t level = std::min(mHead, uint32_t(kMaxOpenStages)); level-- > 0;)
        if (mStageStack[level] != kRefusedStage)
            return mStageStack[level];
    return kRefusedStage;
}

int32_t GameRenderer::GetCurrentStage() const
{
    if (!ZARN_ASSERT(mHead > 0))
        return 0;
    // Stage 0 is also the answer when only refused pushes are open, so 0 alone does not show that
    // stage 0 is open.
    const int32_t top = TopStage();
    return top != kRefusedStage ? top : 0;
}

void GameRenderer::SetMatrix(int32_t which, const zarn::Matrix4& matrix)
{
    if (!ZARN_ASSERT(mHead > 0))
        return;
    // While a refused push is innermost, the write goes to the accepted stage around it.
    const int32_t top = TopStage();
    if (top != kRefusedStage)
        Bound(which, top) = matrix;
}

const zarn::Matrix4* GameRenderer::GetCurrentMatrix(int32_t which) const
{
    if (!ZARN_ASSERT(mHead > 0))
        return nullptr;
    return GetStageMatrix(which, TopStage());
}

// The pointer leads into the shared set, so a later SetMatrix or BeginFrame changes what it shows.
const zarn::Matrix4* GameRenderer::GetStageMatrix(int32_t which, int32_t stage) const
{
    if (stage < 0 || stage >= kStageCount)
        return nullptr;
    const StageMatrices& set = mStageMatrices[BoundSet(stage)];
    return which == Matrix_View ? &set.mView : &set.mProjection;
}

GraphRenderer* GameRenderer::GetGraphRenderer(int32_t slot) const
{
    return slot >= 0 && slot < kGraphRendererCount ? mGraphRenderers[slot].get() : nullptr;
}

void GameRenderer::RenderDebugGraph(int32_t stage)
{
    GraphRenderer* graph = stage >= 0 && stage < kStageCount ? mGraphRenderers[stage].get() : nullptr;
    if (graph == nullptr)
        return;
    SetBlendMode(BlendMode_Alpha);
    PushStage(stage);
    graph->RenderText();
    PopStage();
}

// Slot 9 lies past the last stage, so what it collected is not cleared here.
void GameRenderer::ClearDebugGraphs()
{
    for (int32_t slot = 0; slot < kStageCount; ++slot)
        if (mGraphRenderers[slot])
            mGraphRenderers[slot]->Clear();
}

void GameRenderer::SetCurrentPass(RenderPassType pass)
{
    if (mFastAnims)
        mFastAnims->SetCurrentPass(pass);
}

void GameRenderer::SetRenderPassDefaultEffect(int32_t pass, ResourceHandle effect)
{
    if (pass < 0 || pass >= kRenderPassTypeCount)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "SetRenderPassDefaultEffect: no render pass %d", pass);
        return;
    }
    mPassDefaultEffects[pass] = effect;
}

ResourceHandle GameRenderer::GetRenderPassDefaultEffect(int32_t pass) const
{
    return pass >= 0 && pass < kRenderPassTypeCount ? mPassDefaultEffects[pass] : INVALID_RESOURCE_HANDLE;
}

void GameRenderer::CreateFastAnims(ResourceHandle animLayout, AnimManager* animManager)
{
    if (mFastAnims)
        mFastAnims->Shutdown();
    // The new batcher is constructed before the assignment deletes the old one, which is why the
    // old one is shut down first.
    mFastAnims = std::make_unique<FastAnims>(this, animLayout, animManager);
    // The effects read each instance matrix as four columns, as every matrix the GPU layer gets.
    mFastAnims->SetTransposeMatrices(true);
}

void GameRenderer::DestroyFastAnims()
{
    // The pointer is cleared too: nothing may reach a deleted batcher.
    if (mFastAnims)
        mFastAnims->Shutdown();
    mFastAnims.reset();
}

void GameRenderer::FlushFastAnims()
{
    if (mFastAnims)
        mFastAnims->Flush();
}

void GameRenderer::GetWindowInset(int32_t inset[4]) const
{
    for (int i = 0; i < 4; ++i)
        inset[i] = mWindowInset[i];
}

void GameRenderer::SetWindowInset(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    mWindowInset[0] = left;
    mWindowInset[1] = top;
    mWindowInset[2] = right;
    mWindowInset[3] = bottom;
}
