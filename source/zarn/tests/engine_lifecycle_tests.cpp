#include "support/engine_fixture.h"

#include "mathlib/matrix4.h"
#include "zarn/launch_options.h"
#include "zarn/loading_thread.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

class EngineLifecycleTest : public EngineTest
{
protected:
    EngineLifecycleTest() { mArguments = {"--VerbosePreloading", "--dlc", "pack"}; }
};

TEST_F(EngineLifecycleTest, PreInitializeKeepsTheOptionsAndShutdownForgetsThem)
{
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerbosePreloading));
    EXPECT_EQ(zarn::GetLaunchOptionValue("dlc", 1), "pack");
    EXPECT_NE(zarninternal::GetLoadingThread(), nullptr);

    zarn::Shutdown();
    EXPECT_FALSE(zarn::HasLaunchOption("dlc"));
    EXPECT_EQ(zarn::GetLaunchOptionValue("dlc", 1), "");
    EXPECT_EQ(zarninternal::GetLoadingThread(), nullptr);
    zarn::DisableLoggingOption(zarn::LoggingOption_VerbosePreloading);

    // The fixture shuts down again; a second shutdown must be harmless.
}

TEST_F(EngineLifecycleTest, EachFrameStepSubmitsOneFrame)
{
    // The frame number is the graphics layer's, which starts again with each start of the layer: until the first
    // step of this start the engine still holds the last one of an earlier start.
    zarninternal::Frame();
    const uint32_t before = zarn::GetFrameNumber();
    zarninternal::Frame();
    zarninternal::Frame();
    EXPECT_EQ(zarn::GetFrameNumber(), before + 2);
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
}

// The projection builders follow the depth range of whichever GPU back end started: OpenGL's -1..1 and
// Direct3D's 0..1 (the recording back end reports Direct3D 11).
TEST(EngineDepthRange, FollowsTheGpuLayersCapabilities)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    for (const bool openGl : {true, false})
    {
        SCOPED_TRACE(openGl ? "OpenGL" : "recording");
        SDL_Window* window = nullptr;
        bgfx::Init init;
        if (openGl)
        {
            window = SDL_CreateWindow("depth", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            ASSERT_NE(window, nullptr) << SDL_GetError();
            init.type = bgfx::RendererType::OpenGL;
            init.platformData.nwh = window;
            init.resolution.width = 32;
            init.resolution.height = 32;
        }
        zarn::SetHomogeneousDepth(!openGl);
        char program[] = "quorlan";
        char* argv[] = {program, nullptr};
        zarn::PreInitialize(1, argv);
        ASSERT_TRUE(bgfx::init(init));
        ASSERT_TRUE(zarn::Initialize());
        EXPECT_EQ(zarn::IsHomogeneousDepth(), openGl);
        zarn::Shutdown();
        bgfx::shutdown();
        if (window != nullptr)
            SDL_DestroyWindow(window);
    }
    zarn::SetHomogeneousDepth(false);
}

// Requests still queued when the thread stops are dropped; the stop never waits for them.
TEST(LoadingThreadTest, StopsPromptlyWithRequestsQueuedAndDeliversInOrderOtherwise)
{
    zarntest::TempDir data;
    data.Write("a.bin", "first");
    data.Write("b.bin", "second");
    zarn::InitSys();
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    {
        zarninternal::LoadingThread thread(false);
        thread.AddLoadRequest(7, "a.bin");
        thread.AddLoadRequest(8, "missing.bin");
        thread.AddLoadRequest(9, "b.bin");
        std::vector<zarninternal::LoadResult> results;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (results.size() < 3 && std::chrono::steady_clock::now() < deadline)
        {
            zarninternal::LoadResult result;
            if (thread.GetLoadResult(result))
                results.push_back(std::move(result));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0].textureId, 7);
        ASSERT_NE(results[0].stream, nullptr);
        EXPECT_EQ(results[0].stream->GetLength(), 5);
        EXPECT_EQ(results[1].textureId, 8);
        EXPECT_EQ(results[1].stream, nullptr);
        EXPECT_EQ(results[2].textureId, 9);

        for (int i = 0; i < 100; ++i)
            thread.AddLoadRequest(100 + i, "a.bin");
    }
    zarn::UnmountAll();
}

} // namespace
