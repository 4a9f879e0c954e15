#pragma once
// The engine started on the OpenGL back end in a hidden window of SDL's offscreen driver, for the tests that
// render for real and read the frame back. A machine without any OpenGL skips the test; any other failure to
// start fails it, so the caller's SetUp goes on only when neither happened:
//     mGl.Start("some test", 64, 32, &mCallback);
//     if (IsSkipped() || HasFatalFailure()) return;

#include "platform/gfx/bgfx.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "zarn/engine.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace zarntest
{

class OffscreenEngine
{
public:
    OffscreenEngine() = default;
    ~OffscreenEngine() { Stop(); }
    OffscreenEngine(const OffscreenEngine&) = delete;
    OffscreenEngine& operator=(const OffscreenEngine&) = delete;

    void Start(const char* title, uint16_t width, uint16_t height, bgfx::CallbackI* callback)
    {
        char name[] = "quorlan";
        char* argv[] = {name};
        zarn::PreInitialize(1, argv);
        mEngineStarted = true;
        const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl(title, width, height, callback);
        mWindow = gl.window;
        if (gl.skip)
            GTEST_SKIP() << gl.problem;
        ASSERT_TRUE(gl.started) << gl.problem;
        mGraphicsStarted = true;
        ASSERT_TRUE(zarn::Initialize());
        mRunning = true;
    }

    // Stops the engine and the back end and closes the window; what never started is left alone, so a test
    // that stops early (or twice) is safe.
    void Stop()
    {
        mRunning = false;
        if (mEngineStarted)
            zarn::Shutdown();
        if (mGraphicsStarted)
            bgfx::shutdown();
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
        mEngineStarted = false;
        mGraphicsStarted = false;
        mWindow = nullptr;
    }

    // Started all the way: engine, back end and window.
    bool IsRunning() const { return mRunning; }
    SDL_Window* GetWindow() const { return mWindow; }

private:
    SDL_Window* mWindow = nullptr;
    bool mEngineStarted = false;
    bool mGraphicsStarted = false;
    bool mRunning = false;
};

} // namespace zarntest
