#pragma once
// The renderer over the running engine on the recording back end: a scratch folder and the build's compiled
// shaders ("data/shaders/...") are the default mount, the main logger is captured.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "renderer_fixture.h"
#include "renderlib/draw_state_staging.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace renderertest
{

template <typename TRenderer>
class EngineRendererTestOf : public testing::Test
{
protected:
    void SetUp() override
    {
        char program[] = "quorlan";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        init.resolution.width = 320;
        init.resolution.height = 200;
        init.callback = &mCallback;
        ASSERT_TRUE(bgfx::init(init));
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        // The test's own files are mounted last, so they come before the sample data of the same names.
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        DrawStateStaging::ResetStaging();
        mRenderer.InitializeOffMainThread();
        mRenderer.BeginFrame();
    }

    void TearDown() override
    {
        mRenderer.EndFrame();
        mRenderer.Shutdown();
        zarn::Shutdown();
        bgfx::shutdown();
    }

    // Ends the renderer's frame, executes it (its draws are then in the GPU layer's log) and begins the next.
    void Frame()
    {
        mRenderer.EndFrame();
        zarninternal::Frame();
        mRenderer.BeginFrame();
    }

    const std::vector<bgfx::DrawRecord>& Draws() const { return bgfx::getDrawLog().draws; }

    // Lines of the main log from the first that starts with the text on.
    std::vector<std::string> LinesFrom(const std::string& start) const
    {
        const std::vector<std::string> lines = mLog.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0)
                return std::vector<std::string>(lines.begin() + std::ptrdiff_t(i), lines.end());
        return {};
    }

    systemlibtest::MainLogCapture mLog;
    QuietCallback mCallback;
    zarntest::TempDir mData;
    TRenderer mRenderer = MakeTestRenderer<TRenderer>();
};

class EngineRendererTest : public EngineRendererTestOf<TestRenderer>
{
};

} // namespace renderertest
