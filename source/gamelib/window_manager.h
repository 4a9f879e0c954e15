#pragma once
// The renderer's side of the window: it turns full-screen switches into video-mode requests and keeps the
// renderer's back buffer in step with the window size. Display enumeration is not done; the display queries
// give fixed answers. Main thread only.

#include "zarn/system_event_dispatcher.h"

#include <cstdint>
#include <string>

class Renderer;

class WindowManager final : public SystemEventListener
{
public:
    WindowManager(Renderer* renderer, SystemEventDispatcher* dispatcher);

    // Never handles the event, so the other listeners still receive it.
    bool OnSystemEvent(const SystemEvent& event) override;

    bool Initialize() { return true; }
    void SetRenderSize(int32_t width, int32_t height)
    {
        mRenderWidth = width;
        mRenderHeight = height;
    }
    // Presenting belongs to the engine frame.
    void Swap() {}

    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    int32_t GetRenderWidth() const { return mRenderWidth; }
    int32_t GetRenderHeight() const { return mRenderHeight; }
    bool HasFocus() const { return mHasFocus; }
    bool IsFullscreen() const { return mFullscreen; }
    int32_t GetNumDisplays() const { return -1; }
    int32_t GetNumDisplayModes(int32_t /*display*/) const { return -1; }
    std::string GetDisplayName(int32_t /*display*/) const { return std::string(); }
    int32_t GetFullscreenDisplayRefreshRate() const { return 60; }

private:
    Renderer* mRenderer;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int32_t mRenderWidth = 0;
    int32_t mRenderHeight = 0;
    bool mHasFocus = true;
    bool mFullscreen = false;
};
