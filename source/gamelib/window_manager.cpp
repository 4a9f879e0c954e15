/*
 * Links window events to the renderer and the video mode: a full-screen switch becomes a mode
 * request, a resize becomes a new back-buffer size. Initialize seeds the full-screen flag, and
 * each later switch overwrites it.
 */
#include "gamelib/window_manager.h"

#include "renderlib/frame_renderer.h"
#include "zarn/window_state.h"

WindowManager::WindowManager(FrameRenderer* renderer, SystemEventDispatcher* dispatcher) : mRenderer(renderer)
{
    if (dispatcher != nullptr)
    {
        dispatcher->RegisterListener(this, SystemEvent_FullscreenChanged);
        dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    }
}

bool WindowManager::Initialize()
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    // A pending request outranks the window's present state, which it has yet to change: with mode
    // 1 pending on a windowed start, IsFullscreen answers true.
    mFullscreen = zarninternal::HasVideoModeRequest() ? state.pendingRequest.mode == 1
                                                      : zarninternal::IsMainWindowFullscreen();
    return true;
}

bool WindowManager::OnSystemEvent(const SystemEvent& event)
{
    if (event.mType == SystemEvent_FullscreenChanged)
    {
        const auto& fullscreen = static_cast<const BoolSystemEvent&>(event);
        zarn::RequestVideoMode(fullscreen.mValue ? 1 : 0);
        // Kept so that a toggle asks for the other mode; without it every toggle asks for full screen.
        mFullscreen = fullscreen.mValue;
    }
    else if (event.mType == SystemEvent_WindowResized)
    {
        const auto& size = static_cast<const SizeSystemEvent&>(event);
        const auto width = static_cast<uint32_t>(size.mWidth);
        const auto height = static_cast<uint32_t>(size.mHeight);
        // Without a renderer the size is still recorded below for GetWidth and GetHeight.
        if (mRenderer != nullptr)
            mRenderer->SetBackBufferSize(width, height);
        mWidth = static_cast<float>(width);
        mHeight = static_cast<float>(height);
    }
    return false;
}
