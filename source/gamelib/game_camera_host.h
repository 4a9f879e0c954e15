/*
 * Forwards its queries directly and caches nothing: the view size comes from the game object,
 * while buttons, keys and mouse come from the static InputState and so work without a game.
 */
#pragma once
// What the game's camera controllers read of it: the window manager's view size and the polled input state.

#include "game/render/camera_controller.h"
#include "gamelib/input_state.h"
#include "simlib/simulation_game.h"

class GameCameraHost final : public cCameraHost
{
public:
    explicit GameCameraHost(const cSimulationGame* game) : mGame(game) {}

    bool GetWindowSize(float& width, float& height) const override
    {
        // Without a game this returns false and leaves width and height untouched, so the caller
        // must check the result.
        return mGame != nullptr && mGame->GetViewSize(width, height);
    }
    bool WasButtonPressed(int32_t button) const override { return InputState::WasButtonPressed(button); }
    bool IsButtonDown(int32_t button) const override { return InputState::IsButtonDown(button); }
    bool IsKeyDown(int32_t key) const override { return InputState::IsKeyDown(key); }
    zarn::Vector2 GetMousePosition() const override
    {
        const InputState::MousePosition mouse = InputState::GetMousePosition();
        return {float(mouse.x), float(mouse.y)};
    }

private:
    const cSimulationGame* mGame;
};
