#pragma once
// The game's renderer: the renderer with what the game's frame adds. Stages, debug graphs, fonts and the
// animation batcher arrive with the frame pipeline; for now it adds the second initialisation and the
// player-facing error report.

#include "game/render/bitmap_font_manager.h"
#include "game/render/graph_renderer.h"
#include "renderlib/frame_renderer.h"

#include <cstdint>
#include <memory>

class cGame;

class GameRenderer final : public FrameRenderer
{
public:
    GameRenderer(int32_t commandBufferCapacity, cGame* game);

    // Logs the text as an error and shows it in a message box with the caption.
    int32_t ReportError(const char* caption, const char* text) override;
    // The game's second initialisation, after the managers; false ends the game's initialisation.
    bool InitializeOffMainThread();

    cGame* GetGame() const { return mGame; }
    // The debug graph renderer of a render-stage slot: slot 6 draws world lines and shapes, slot 8 screen
    // text; null for the other slots.
    static constexpr int32_t kWorldDebugSlot = 6;
    static constexpr int32_t kScreenTextSlot = 8;
    GraphRenderer* GetGraphRenderer(int32_t slot) const;
    // Ends the renderer's frame; the debug graphs' entries of the frame are done with.
    void EndFrame();

    // The default effect of each render pass type (shadow, rim, silhouette, normal); -1 for none. Pass types
    // outside 0..3 do not exist and are ignored.
    static constexpr int32_t kRenderPassTypeCount = 4;
    void SetRenderPassDefaultEffect(int32_t pass, ResourceHandle effect);
    ResourceHandle GetRenderPassDefaultEffect(int32_t pass) const;
    // The inset of the drawn area inside the window, in pixels: left, top, right, bottom.
    void GetWindowInset(int32_t inset[4]) const;
    void SetWindowInset(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The fonts the text renderers draw with; null until the second initialisation.
    BitmapFontManager* GetFontManager() const { return mFontManager.get(); }

private:
    cGame* mGame;
    std::unique_ptr<GraphRenderer> mWorldDebugGraph;
    std::unique_ptr<GraphRenderer> mScreenTextGraph;
    std::unique_ptr<BitmapFontManager> mFontManager;
    ResourceHandle mPassDefaultEffects[kRenderPassTypeCount] = {-1, -1, -1, -1};
    int32_t mWindowInset[4] = {};
};
