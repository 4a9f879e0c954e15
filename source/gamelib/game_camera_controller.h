#pragma once
// The camera of the game's own view: it starts behind the origin looking along +z and keeps its viewport at
// the size of the view the game renders.

#include "game/render/camera_controller.h"
#include "simlib/simulation_game.h"

class GameCameraController final : public cCameraController
{
public:
    explicit GameCameraController(const cSimulationGame* game) : mGame(game)
    {
        mCamera.SetPosition(0.0f, 0.0f, -10.0f);
        mCamera.SetDirection(0.0f, 0.0f, 1.0f);
        mCamera.SetUp(0.0f, 1.0f, 0.0f);
        mCamera.SetViewport(1280.0f, 720.0f);
        mCamera.SetFOV(90.0f);
    }

    void Update(float) override
    {
        int32_t windowWidth = 0;
        int32_t windowHeight = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        if (mGame != nullptr && mGame->GetWindowAndViewSize(windowWidth, windowHeight, viewWidth, viewHeight))
            mCamera.SetViewport(float(viewWidth), float(viewHeight));
    }

private:
    const cSimulationGame* mGame;
};
