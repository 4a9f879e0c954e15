/*
 * Copies the window's size into the camera on each update, so the projection's aspect ratio
 * follows a resize.
 */
#include "game/render/camera_controller.h"

void cCameraController::CopyWindowSize()
{
    float width = 0.0f;
    float height = 0.0f;
    if (mHost != nullptr && mHost->GetWindowSize(width, height))
        mCamera.SetViewportSize(width, height);
}

void cCameraController::Update(float)
{
    CopyWindowSize();
}
