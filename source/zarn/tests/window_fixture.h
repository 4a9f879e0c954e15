#pragma once
// The engine with a game window: SDL's video on the driver the test names (the dummy driver by default),
// the window registered as the game's, the window state and the pump as before the first frame, and the
// engine hooks recorded.

#include "support/engine_fixture.h"
#include "game_hooks.h"
#include "zarn/event_pump.h"
#include "zarn/window_state.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

class WindowTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // SDL's video may still run on the OpenGL tests' driver; starting it again would only count a reference,
        // and this test's window would open there. It is stopped so that it starts on the driver named here.
        const char* running = SDL_GetCurrentVideoDriver();
        if (running != nullptr && mVideoDriver != running)
            while (SDL_WasInit(SDL_INIT_VIDEO) != 0)
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", mVideoDriver.c_str(), 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
            << SDL_GetError();
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        zarninternal::ResetEventPump();
        mWindow = SDL_CreateWindow("window test", mWindowX, mWindowY, mWindowWidth, mWindowHeight,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(mWindow, nullptr) << SDL_GetError();
        zarninternal::SetMainWindow(mWindow);
        zarninternal::WindowState& state = zarninternal::GetWindowState();
        state.windowed.width = mWindowWidth;
        state.windowed.height = mWindowHeight;
        state.requestedMaxYResolution = 2160;
        // As after the start-up: the first pump learns the foreground state and resets the graphics layer.
        state.videoDirty = true;
        PumpEvents();
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        zarninternal::SetMainWindow(nullptr);
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
        SDL_Quit();
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        zarninternal::ResetEventPump();
        hooktest::ResetHooks();
        EngineTest::TearDown();
    }

    // Pumps until the condition holds or the bound runs out (the X server answers asynchronously).
    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true)
        {
            PumpEvents();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void PushWindowEvent(uint8_t windowEvent, int32_t data1 = 0, int32_t data2 = 0)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(mWindow);
        event.window.event = windowEvent;
        event.window.data1 = data1;
        event.window.data2 = data2;
        SDL_PushEvent(&event);
    }

    bool LogHas(const std::string& line) const { return zarntest::CapturedLogText().find(line) != std::string::npos; }

    std::string mVideoDriver = "dummy";
    int mWindowX = 100;
    int mWindowY = 80;
    int mWindowWidth = 1280;
    int mWindowHeight = 720;
    SDL_Window* mWindow = nullptr;
};
