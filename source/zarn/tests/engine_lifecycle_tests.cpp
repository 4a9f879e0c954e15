#include "engine_fixture.h"

#include "zarn/launch_options.h"
#include "zarn/loading_thread.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <chrono>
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
    const uint32_t before = zarn::GetFrameNumber();
    zarninternal::Frame();
    zarninternal::Frame();
    EXPECT_EQ(zarn::GetFrameNumber(), before + 2);
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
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
