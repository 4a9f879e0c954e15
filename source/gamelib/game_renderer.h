#pragma once
// The game's renderer: the renderer with what the game's frame adds. Stages, debug graphs, fonts and the
// animation batcher arrive with the frame pipeline; for now it adds the second initialisation and the
// player-facing error report.

#include "renderlib/renderer.h"

#include <cstdint>

class cGame;

class GameRenderer final : public Renderer
{
public:
    GameRenderer(int32_t commandBufferCapacity, cGame* game);

    // Logs the text as an error and shows it in a message box with the caption.
    int32_t ReportError(const char* caption, const char* text) override;
    // The game's second initialisation, after the managers; false ends the game's initialisation.
    bool InitializeOffMainThread();

    cGame* GetGame() const { return mGame; }
    int32_t GetCommandBufferCapacity() const { return mCommandBufferCapacity; }

private:
    int32_t mCommandBufferCapacity;
    cGame* mGame;
};
