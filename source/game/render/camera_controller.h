#pragma once
// What moves a camera: the simulation owns one for the game's view and one for the debug view, and asks the
// active one for its camera. The heading is the camera's turn about the vertical axis, in radians.

#include "game/render/camera.h"

class cCameraController
{
public:
    cCameraController() = default;
    virtual ~cCameraController() = default;
    cCameraController(const cCameraController&) = delete;
    cCameraController& operator=(const cCameraController&) = delete;

    virtual void Update(float dt) { (void)dt; }
    cCamera& GetCamera() { return mCamera; }
    float GetHeading() const { return mHeading; }

protected:
    cCamera mCamera;
    float mHeading = 0.0f;
};
