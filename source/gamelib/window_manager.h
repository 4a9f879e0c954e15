#pragma once
// The renderer's side of the window: it turns full-screen switches into video-mode requests and keeps the
// renderer's back buffer and its own window size in step with the window. Displays are not enumerated; the
// display queries give fixed answers. Main thread only.

#include "zarn/system_event_dispatcher.h"

#include <cstdint>
#include <string>

class FrameRenderer;

class WindowManager final : public SystemEventListener
{
public:
    WindowManager(FrameRenderer* renderer, SystemEventDispatcher* dispatcher);

    // Never handles the event, so the other listeners still receive it.
    bool OnSystemEvent(const SystemEvent& event) override;

    // Takes the window's mode as start-up left it (a mode request may still be pending); always succeeds.
    bool Initialize();
    // The size the game starts with; resize events replace it.
    void SetWindowSize(int32_t width, int32_t height)
    {
        mWidth = static_cast<float>(width);
        mHeight = static_cast<float>(height);
    }
    // Presenting belongs to the engine frame.
    void Swap() {}

    // The window size "GetScreenSize" answers with: from the last resize, else from the start.
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    bool HasFocus() const { return mHasFocus; }
    // The mode last asked for through a full-screen switch, or the start-up mode before any.
    bool IsFullscreen() const { return mFullscreen; }
    int32_t GetNumDisplays() const { return -1; }
    int32_t GetNumDisplayModes(int32_t /*display*/) const { return -1; }
    std::string GetDisplayName(int32_t /*display*/) const { return std::string(); }
    int32_t GetFullscreenDisplayRefreshRate() const { return 60; }

private:
    FrameRenderer* mRenderer;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    bool mHasFocus = true;
    bool mFullscreen = false;
};
