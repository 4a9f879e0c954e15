#pragma once
// What moves a camera. The simulation owns the game camera's controller, whose camera the scripts place, and
// the debug orbit camera's; the active one feeds the world pass, picking and the screen conversions.

#include "game/render/camera.h"

#include <cstdint>

// What a controller reads of the game around it: the window manager's size and the polled input. The game
// implements it; a controller without one keeps its viewport and sees no input.
class cCameraHost
{
public:
    virtual ~cCameraHost() = default;
    // False when the game has no window manager.
    virtual bool GetWindowSize(float& width, float& height) const = 0;
    virtual bool WasButtonPressed(int32_t button) const = 0;
    virtual bool IsButtonDown(int32_t button) const = 0;
    virtual bool IsKeyDown(int32_t key) const = 0;
    // Window pixels, y counted from the bottom.
    virtual zarn::Vector2 GetMousePosition() const = 0;
};

class cCameraController
{
public:
    explicit cCameraController(cCameraHost* host = nullptr) : mHost(host) {}
    virtual ~cCameraController() = default;
    cCameraController(const cCameraController&) = delete;
    cCameraController& operator=(const cCameraController&) = delete;

    // Keeps the camera's viewport at the window's size.
    virtual void Update(float dt);
    cCamera& GetCamera() { return mCamera; }
    virtual void SetTarget(const zarn::Vector3& target) { (void)target; }
    virtual void SetHeading(float degrees) { (void)degrees; }

protected:
    void CopyWindowSize();

    cCameraHost* mHost;
    cCamera mCamera;
};
