#pragma once
// The game's renderer: the renderer with what the game's frame adds. Nine render stages share two matrix sets:
// stages 0 to 6 the world's (stage 5's matrices) and stages 7 and 8 the interface's (stage 7's); a stack holds
// the stages open, and opening one pushes its matrices as "matrixp" and "matrixv" and sets the engine's view.
// It also owns the debug graph renderers, the fonts, the animation batcher, the kind of pass being drawn and
// three vertex descriptions of particles and water. Main thread only.

#include "animlib/fast_anims.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "game/render/graph_renderer.h"
#include "mathlib/matrix4.h"
#include "renderlib/frame_renderer.h"

#include <cstdint>
#include <memory>

class cGame;
class UIRenderAssetManager;

// The kind of a render pass; node renderers read it to decide what they draw.
enum RenderPassType : int32_t
{
    RenderPassType_Shadow = 0,
    RenderPassType_Rim = 1,
    RenderPassType_Silhouette = 2,
    RenderPassType_Normal = 3,
};

class GameRenderer final : public FrameRenderer, public FastAnimsOwner
{
public:
    static constexpr int32_t kStageCount = 9;
    static constexpr int32_t kMaxOpenStages = 8;
    static constexpr int32_t kGraphRendererCount = 10;
    // The stage graph renderers: world lines and shapes, and screen text.
    static constexpr int32_t kWorldDebugSlot = 6;
    static constexpr int32_t kScreenTextSlot = 8;
    static constexpr int32_t kRenderPassTypeCount = 4;
    enum MatrixKind : int32_t
    {
        Matrix_View = 0,
        Matrix_Projection = 1,
    };

    GameRenderer(int32_t commandBufferCapacity, cGame* game);
    ~GameRenderer() override;

    // Logs the text as an error and shows it in a message box with the caption.
    int32_t ReportError(const char* caption, const char* text) override;
    // The game's second initialisation: the managers (without textures), the three vertex descriptions, the
    // font manager and the font renderer, the interface's render assets and the graph renderers of slots 6, 8
    // and 9. False when the managers fail.
    bool InitializeOffMainThread();

    // The renderer's frame start, then the stage matrices of the window's size: the world set perspective with
    // an identity view, the interface set a pixel-sized orthographic projection centred on the origin.
    bool BeginFrame();
    void EndFrame();
    void ReleaseAll();
    // Releases what the game renderer made in the renderer's managers (its vertex descriptions, the graph
    // renderers, the fonts, the interface's render assets and the animation batcher's), then shuts the
    // renderer down.
    void Shutdown();

    // Opens a stage (0 to 8): its matrices go onto "matrixp" and "matrixv" and to the engine's view. A ninth
    // open stage, or a stage outside 0 to 8, is reported and refused; so is a pop with none open.
    void PushStage(int32_t stage);
    void PopStage();
    // The innermost open stage; reported, and 0, with none open.
    int32_t GetCurrentStage() const;
    // Sets the matrix the current stage is bound to (for every stage of its set); the constants and the view
    // pushed earlier keep the old one until the next push.
    void SetMatrix(int32_t which, const zarn::Matrix4& matrix);
    const zarn::Matrix4* GetCurrentMatrix(int32_t which) const;
    // The matrix a stage is bound to, whatever is open; null for a stage outside 0 to 8.
    const zarn::Matrix4* GetStageMatrix(int32_t which, int32_t stage) const;

    // The graph renderer of a slot: 6 and 8 the stage ones, 9 a plain one; null for the others and before the
    // second initialisation.
    GraphRenderer* GetGraphRenderer(int32_t slot) const;
    // Draws the texts of the stage's graph renderer in its stage with alpha blending; nothing for a stage
    // without one.
    void RenderDebugGraph(int32_t stage);
    // Forgets what slots 0 to 8 collected; the frame calls it when everything was drawn.
    void ClearDebugGraphs();

    // The pass being drawn; Normal outside the world passes. The frame sets it as each pass starts.
    RenderPassType GetCurrentPass() const { return mCurrentPass; }
    void SetCurrentPassType(RenderPassType pass) { mCurrentPass = pass; }
    // Tells the animation batcher which pass it draws; the renderer's own pass is left as it is.
    void SetCurrentPass(RenderPassType pass);

    // The default effect of each render pass type (shadow, rim, silhouette, normal); -1 for none. Pass types
    // outside 0..3 do not exist and are ignored.
    void SetRenderPassDefaultEffect(int32_t pass, ResourceHandle effect);
    ResourceHandle GetRenderPassDefaultEffect(int32_t pass) const;

    // The animation batcher, made and destroyed by the animation manager; flushed once a frame.
    void CreateFastAnims(ResourceHandle animLayout, AnimManager* animManager) override;
    void DestroyFastAnims() override;
    void FlushFastAnims();
    FastAnims* GetFastAnims() const override { return mFastAnims.get(); }

    // The inset of the drawn area inside the window, in pixels: left, top, right, bottom.
    void GetWindowInset(int32_t inset[4]) const;
    void SetWindowInset(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The fonts the text renderers draw with; null until the second initialisation.
    BitmapFontManager* GetFontManager() const { return mFontManager.get(); }
    // Builds and draws the texts of the fonts; null until the second initialisation.
    BitmapFontRenderer* GetFontRenderer() const { return mFontRenderer.get(); }
    // The interface's effects, unit quad and quad batcher; null until the second initialisation.
    UIRenderAssetManager* GetUIRenderAssetManager() const { return mUIRenderAssets.get(); }
    cGame* GetGame() const { return mGame; }
    ResourceHandle GetParticleVertexDescription() const { return mParticleVertexDescription; }
    ResourceHandle GetPosUvVertexDescription() const { return mPosUvVertexDescription; }
    ResourceHandle GetWavesUvVertexDescription() const { return mWavesUvVertexDescription; }

private:
    struct StageMatrices
    {
        zarn::Matrix4 mView;
        zarn::Matrix4 mProjection;
    };

    // The set a stage is bound to: stage 5's for 0 to 6, stage 7's for 7 and 8.
    static int32_t BoundSet(int32_t stage) { return stage >= 7 ? 7 : 5; }
    zarn::Matrix4& Bound(int32_t which, int32_t stage);
    void ReleaseVertexDescriptions();

    // The innermost stage a push opened, past the levels of refused pushes; kRefusedStage when there is none.
    int32_t TopStage() const;

    static constexpr int32_t kRefusedStage = -1;
    StageMatrices mStageMatrices[kStageCount];
    // The stage of each open level, kRefusedStage for a push that was refused; mHead counts every open push,
    // also those past the eighth.
    int32_t mStageStack[kMaxOpenStages] = {};
    uint32_t mHead = 0;
    std::unique_ptr<GraphRenderer> mGraphRenderers[kGraphRendererCount];
    std::unique_ptr<BitmapFontManager> mFontManager;
    std::unique_ptr<BitmapFontRenderer> mFontRenderer;
    std::unique_ptr<UIRenderAssetManager> mUIRenderAssets;
    cGame* mGame;
    std::unique_ptr<FastAnims> mFastAnims;
    RenderPassType mCurrentPass = RenderPassType_Normal;
    ResourceHandle mPassDefaultEffects[kRenderPassTypeCount] = {-1, -1, -1, -1};
    ResourceHandle mParticleVertexDescription = -1;
    ResourceHandle mPosUvVertexDescription = -1;
    ResourceHandle mWavesUvVertexDescription = -1;
    int32_t mWindowInset[4] = {};
};
