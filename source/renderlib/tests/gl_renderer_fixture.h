#pragma once
// The renderer over the OpenGL back end on a hidden 64 x 32 window of SDL's offscreen driver, rendering for
// real: a scratch folder and the build's compiled shaders ("data/shaders/...") are the default mount, the main
// logger is captured and the last screenshot is kept. A machine without any OpenGL skips the test.

#include "renderer_fixture.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn/tests/offscreen_engine.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace renderertest
{

// The engine on the OpenGL back end with the renderers' shared draw state reset and the default samplers made,
// for tests whose renderer lives elsewhere (a game's, a test's own); Start and Stop as zarntest::OffscreenEngine.
class OffscreenGraphics
{
public:
    ~OffscreenGraphics() { Stop(); }

    void Start(const char* title, uint16_t width, uint16_t height, bgfx::CallbackI* callback)
    {
        mEngine.Start(title, width, height, callback);
        if (!mEngine.IsRunning())
            return;
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        mSamplers = true;
    }
    // The default samplers go before the engine that holds them.
    void Stop()
    {
        if (mSamplers)
            DefaultUniforms::ReleaseDefaultUniforms();
        mSamplers = false;
        mEngine.Stop();
    }
    bool IsRunning() const { return mEngine.IsRunning(); }

private:
    zarntest::OffscreenEngine mEngine;
    bool mSamplers = false;
};

template <typename TRenderer> class GlRendererTestOf : public testing::Test
{
public:
    static constexpr uint16_t kWindowWidth = 64;
    static constexpr uint16_t kWindowHeight = 32;

protected:
    void SetUp() override
    {
        mGl.Start("renderer test", kWindowWidth, kWindowHeight, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        // The test's own files are mounted last, so they come before the sample data of the same names.
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        mRenderer.InitializeOffMainThread();
    }

    void TearDown() override
    {
        mRenderer.Shutdown();
        mGl.Stop();
    }

    // Two frames with the drawing between the renderer's frame start and end; the second frame's picture is
    // then in mCallback (the first lets what a frame creates settle).
    template <typename Draw> void RenderTwoFramesAndCapture(Draw&& draw)
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            mRenderer.BeginFrame();
            draw();
            if (frame == 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            mRenderer.EndFrame();
            zarninternal::Frame();
        }
    }

    systemlibtest::MainLogCapture mLog;
    CaptureCallback mCallback;
    OffscreenGraphics mGl;
    zarntest::TempDir mData;
    TRenderer mRenderer = MakeTestRenderer<TRenderer>();
};

class GlRendererTest : public GlRendererTestOf<TestRenderer>
{
};

} // namespace renderertest
