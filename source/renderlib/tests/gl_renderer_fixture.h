#pragma once
// The renderer over the OpenGL back end on a hidden 64 x 32 window of SDL's offscreen driver, rendering for
// real: a scratch folder and the build's compiled shaders ("data/shaders/...") are the default mount, the main
// logger is captured and the last screenshot is kept. A machine without any OpenGL skips the test.

#include "platform/gfx/tests/offscreen_gl.h"
#include "renderer_fixture.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace renderertest
{

class GlRendererTest : public testing::Test
{
public:
    static constexpr uint16_t kWindowWidth = 64;
    static constexpr uint16_t kWindowHeight = 32;

protected:
    void SetUp() override
    {
        char name[] = "quorlan";
        char* argv[] = {name};
        zarn::PreInitialize(1, argv);
        mEngineStarted = true;
        const gfxtest::OffscreenGl gl =
            gfxtest::StartOffscreenGl("renderer test", kWindowWidth, kWindowHeight, &mCallback);
        mWindow = gl.window;
        if (gl.skip)
            GTEST_SKIP() << gl.problem;
        ASSERT_TRUE(gl.started) << gl.problem;
        mGraphicsStarted = true;
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        mRenderer.InitializeOffMainThread();
    }

    void TearDown() override
    {
        mRenderer.Shutdown();
        DefaultUniforms::ReleaseDefaultUniforms();
        if (mEngineStarted)
            zarn::Shutdown();
        if (mGraphicsStarted)
            bgfx::shutdown();
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }

    systemlibtest::MainLogCapture mLog;
    CaptureCallback mCallback;
    SDL_Window* mWindow = nullptr;
    bool mEngineStarted = false;
    bool mGraphicsStarted = false;
    zarntest::TempDir mData;
    TestRenderer mRenderer;
};

} // namespace renderertest
