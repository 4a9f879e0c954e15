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
        float viewWidth = 0.0f;
        float viewHeight = 0.0f;
        if (mGame != nullptr && mGame->GetViewSize(viewWidth, viewHeight))
            mCamera.SetViewport(viewWidth, viewHeight);
    }

private:
    const cSimulationGame* mGame;
};
