// The game object's services behind TheSim's window, controller, screenshot, report and data-collection
// rows, seen through the scripts of a running game.

#include "game_test_support.h"

#include "gameservicelib/account_manager.h"
#include "networklib/network_manager.h"
#include "renderlib/texture_manager.h"
#include "simlib/lua_query_callback_registry.h"
#include "systemlib/build_info.h"
#include "zarn/screenshots.h"
#include "zarn/system_event.h"
#include "zarn/textures.h"
#include "zarn/views.h"
#include "zarn/video_mode.h"
#include "zarn/window_state.h"
#include "support/recording_game_client.h"
#include "zarn_sys/memory_stream.h"

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

// Adds to the game fixture what these tests share: a clean window state after each test,
// whole-file reads and in-memory images that stand for captured screenshots.
class PlatformServicesTest : public GameTest
{
protected:
    void TearDown() override
    {
        // The window state belongs to the process, not to the game object, so a mouse mode or
        // resolution set by one test would otherwise reach the next.
        zarninternal::GetWindowState() = zarninternal::WindowState();
        GameTest::TearDown();
    }

    std::string ReadFile(const std::filesystem::path& path)
    {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static zarn::StreamPtr Image(const std::string& bytes)
    {
        // The stream needs bytes of its own: callers pass temporary strings that are gone by the
        // time the screenshot is saved.
        return zarn::MemoryStream::CreateCopy(bytes.data(), bytes.size());
    }
};

// No frame runs between a script's call and the check, so a pause put off to the next update would
// fail here.
TEST_F(PlatformServicesTest, ScriptPauseTakesEffectAtOnce)
{
    TestGame& game = StartGame();
    EXPECT_EQ(Run("TheSim:DebugPause() return TheSim:IsDebugPaused()"), "true");
    EXPECT_EQ(game.GetState(), GameState_DebugPaused);
    // Two toggles in one go come back to where they started.
    EXPECT_EQ(Run("TheSim:ToggleDebugPause() local first = TheSim:IsDebugPaused() TheSim:ToggleDebugPause() "
                  "return first, TheSim:IsDebugPaused()"),
              "false|true");
    Run("TheSim:ToggleDebugPause()");
    EXPECT_EQ(game.GetState(), GameState_Running);
    // A game that has not started is left alone.
    DestroyGame();
    // DestroyGame has ended the object behind the earlier reference, so from here on only the new
    // one may be used. This game is made but not started, and the pause must not move it out of
    // its constructed state.
    TestGame& unstarted = MakeGame();
    unstarted.SetDebugPause(true);
    EXPECT_EQ(unstarted.GetState(), GameState_Constructed);
}

TEST_F(PlatformServicesTest, PerfGraphToggle)
{
    TestGame& game = StartGame();
    EXPECT_FALSE(game.IsPerfGraphShown());
    game.TogglePerfGraph();
    EXPECT_TRUE(game.IsPerfGraphShown());
    // The scripts reach it only in a build without a version number.
    Run("TheSim:TogglePerfGraph()");
    // The graph is shown before the script's call. With version -1 the call toggles it off and
    // false is expected; with another version the call does nothing and the graph stays shown.
    EXPECT_EQ(game.IsPerfGraphShown(), BuildInfo::GetAppVersion() != -1);
}

TEST_F(PlatformServicesTest, WindowRowsReachTheEngine)
{
    TestGame& game = StartGame();
    const zarninternal::WindowState& window = zarninternal::GetWindowState();
    // Modes outside the range go to the nearest end, and a fraction is dropped, not rounded: 1.9
    // is stored as Fullscreen, not as the Always that 7 gives.
    const struct
    {
        const char* mode;
        int32_t stored;
    } modes[] = {
        {"7", MouseConstrainMode_Always}, {"-3", MouseConstrainMode_Never}, {"1.9", MouseConstrainMode_Fullscreen}};
    for (const auto& c : modes)
    {
        SCOPED_TRACE(c.mode);
        Run(std::string("TheSim:SetMouseConstrainMode(") + c.mode + ")");
        EXPECT_EQ(window.mouseConstrainMode, c.stored);
    }

    // Requests below 720 are raised to 720, while 1440 is above that floor and is kept as it is.
    Run("TheSim:SetMaxYResolution(600)");
    EXPECT_EQ(window.requestedMaxYResolution, 720);
    Run("TheSim:SetMaxYResolution(1440)");
    EXPECT_EQ(window.requestedMaxYResolution, 1440);
    // Nothing at all is no request: the cap stays and the script hears nothing of it.
    EXPECT_EQ(Run("TheSim:SetMaxYResolution(0) TheSim:SetMaxYResolution(-5) return 'ok'"), "ok");
    // Neither 0 nor -5 may be raised to the 720 floor as 600 was; the earlier 1440 has to survive
    // both.
    EXPECT_EQ(window.requestedMaxYResolution, 1440);
    EXPECT_EQ(CountLogLines("SetMaxYResolution: 0 is not a resolution"), 1u);
    // The expected value comes from the engine and not from the request above, so the row is
    // tested for passing on what the engine reports.
    EXPECT_EQ(Run("return TheSim:GetMaxYResolution()"), std::to_string(zarn::GetMaxYResolution()));
    EXPECT_EQ(Run("return TheSim:ShouldShowMaxYOption()"), zarn::ShouldShowMaxYOption() ? "true" : "false");

    // No controller is open: no glyph family and no name, and rumble goes nowhere.
    EXPECT_EQ(Run("TheSim:GamepadRumble(0, 0.5, 1) return TheSim:GetGamepadAppearance(0)"), "");

    EXPECT_EQ(Run("return TheSim:HasWindowFocus()"), "true");
    // Focus is held from the start, before any focus event. The handlers are called directly,
    // since no real window sends them here.
    game.OnFocusLost();
    EXPECT_EQ(Run("return TheSim:HasWindowFocus()"), "false");
    game.OnFocusGained();
    EXPECT_EQ(Run("return TheSim:HasWindowFocus()"), "true");

    // One script call has to show in three places: the game's flag, a frame interval stretched to
    // a thirtieth of a second, and the value scripts read back.
    Run("TheSim:SetNetbookMode(true)");
    EXPECT_TRUE(game.IsNetbookMode());
    EXPECT_FLOAT_EQ(game.GetFrameInterval(), 1.0f / 30.0f);
    EXPECT_EQ(Run("return TheSim:IsNetbookMode()"), "true");
}

// Follows a screenshot through its life: the request, the capture handed to the game, the script's
// callback, and the save that uses the capture up.
TEST_F(PlatformServicesTest, ScreenshotRequestAndTheLastCapture)
{
    // The directory is made first and then mounted, so that CACHE: paths given to the game end up
    // where the test can read the file back.
    std::filesystem::create_directories(mRoot.Path() / "cache" / "screenshots");
    zarn::MountDirectory((mRoot.Path() / "cache").c_str(), "CACHE", false);
    // The callback is registered by the start-up script and counts its calls, so a capture
    // announced twice would show as 2.
    WriteScript(std::string(kCountingScript) +
                "TheSim:SetScreenshotReadyFn(function(n) counts.shots = (counts.shots or 0) + 1 end)\n");
    TestGame& game = StartGame();

    Run("TheSim:RequestScreenshot(150)");
    EXPECT_TRUE(zarninternal::IsScreenshotRequested());
    // A quality of 150 is brought down to 100.
    EXPECT_EQ(zarninternal::GetScreenshotQuality(), 100);

    // The request alone supplies no image, so saving now must fail and say so in the log.
    EXPECT_FALSE(game.SaveLastScreenshotAsFile("CACHE:screenshots/none.jpg"));
    EXPECT_EQ(CountLogLines("[Screenshot] SaveLastScreenshotAsFile didn't have a recent screenshot."), 1u);

    ASSERT_TRUE(Frame());
    // INVALID_ID stands for a capture without an engine texture; the image bytes alone are enough
    // to save a file.
    game.OnScreenCapture(zarn::INVALID_ID, Image("JPEG-BYTES"));
    EXPECT_TRUE(game.HasScreenCapture());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ScriptCount("shots"), 1);

    EXPECT_TRUE(game.SaveLastScreenshotAsFile("CACHE:screenshots/shot.jpg"));
    EXPECT_EQ(ReadFile(mRoot.Path() / "cache" / "screenshots" / "shot.jpg"), "JPEG-BYTES");
    EXPECT_EQ(CountLogLines("[Screenshot] Wrote screenshot to file CACHE:screenshots/shot.jpg (10 bytes)"), 1u);
    // A capture is written once.
    EXPECT_FALSE(game.HasScreenCapture());

    game.OnScreenCapture(zarn::INVALID_ID, Image("AGAIN"));
    // The written screenshot is a file, so nothing can be made inside it.
    EXPECT_FALSE(game.SaveLastScreenshotAsFile("CACHE:screenshots/shot.jpg/inner.jpg"));
    EXPECT_EQ(
        CountLogLines("[Screenshot] Failed to open file CACHE:screenshots/shot.jpg/inner.jpg for writing screenshot."),
        1u);
    // A failed save uses up the capture just as a successful one does, so it cannot be tried again
    // with the same image.
    EXPECT_FALSE(game.HasScreenCapture());
}

// A disk that takes only part of the image (here a file-size limit below it, as a nearly full disk would):
// the save fails with a warning and leaves no torn file behind.
TEST_F(PlatformServicesTest, AScreenshotTheDiskTakesOnlyPartOfFailsAndLeavesNoFile)
{
    std::filesystem::create_directories(mRoot.Path() / "cache" / "screenshots");
    zarn::MountDirectory((mRoot.Path() / "cache").c_str(), "CACHE", false);
    TestGame& game = StartGame();
    // The limit is 8 MiB and the image twice that, 16777216 bytes, so the write starts well and
    // fails partway.
    constexpr rlim_t kLimit = 8u << 20;
    game.OnScreenCapture(zarn::INVALID_ID, Image(std::string(2 * kLimit, 'J')));

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // A soft limit may not exceed the hard one, so the hard limit must leave room for kLimit.
    ASSERT_TRUE(before.rlim_max == RLIM_INFINITY || before.rlim_max > kLimit);
    rlimit limited = before;
    // Only the soft limit is lowered, because a process without privileges could not raise its
    // hard limit again.
    limited.rlim_cur = kLimit;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the game can handle.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = game.SaveLastScreenshotAsFile("CACHE:screenshots/full.jpg");
    // The limit holds for the whole process, so it is lifted before the checks. That is why the
    // result is kept in a variable first.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "cache" / "screenshots" / "full.jpg"));
    EXPECT_FALSE(game.HasScreenCapture());
    size_t failed = 0;
    size_t wrote = 0;
    for (const std::string& line : LogLines())
    {
        // The number of bytes written before the failure is not fixed, so the line is matched by
        // its start and its end around that number.
        failed += line.rfind("[Screenshot] Failed writing screenshot to file CACHE:screenshots/full.jpg (", 0) == 0 &&
                  line.find(" of 16777216 bytes); the file was removed.") != std::string::npos;
        wrote += line.rfind("[Screenshot] Wrote screenshot to file CACHE:screenshots/full.jpg", 0) == 0;
    }
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(wrote, 0u);
}

// Hears the screenshot-ready events and the texture handle each carries.
class CaptureListener final : public SystemEventListener
{
public:
    bool OnSystemEvent(const SystemEvent& event) override
    {
        // The cast is only valid for screenshot-ready events, so the listener must be registered
        // for that event type alone.
        mTextures.push_back(static_cast<const ScreenCaptureSystemEvent&>(event).mTexture);
        return false;
    }

    // In order of arrival, one entry for each event; a failed capture adds
    // INVALID_RESOURCE_HANDLE.
    std::vector<int32_t> mTextures;
};

TEST_F(PlatformServicesTest, TheCapturedFrameIsTheScreenCaptureTextureUntilTheNextOrUntilCleared)
{
    // The engine textures of captures are made on the GPU layer, as in the program.
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    {
        TestGame& game = StartGame();
        // The dispatcher is given this object's address, so it has to live until DestroyGame at
        // the end of the block.
        CaptureListener listener;
        game.GetSystemEventDispatcher()->RegisterListener(&listener, SystemEvent_ScreenCaptureReady);
        TextureManager* textures = game.GetRenderer()->GetTextureManager();
        ASSERT_NE(textures, nullptr);
        // ASSERT_TRUE returns from the function it stands in, so a failed frame ends this lambda
        // and not the test.
        const auto frames = [&](int count) {
            for (int i = 0; i < count; ++i)
            {
                zarn::SetViewRect(0, 0, 1280, 720);
                ASSERT_TRUE(Frame());
            }
        };
        // Captures differ in size where the test checks width and height, so a handle still
        // showing the previous texture would be noticed.
        const auto capture = [](uint16_t width, uint16_t height) {
            return zarn::CreateTexture("Screenshot", width, height, bgfx::TextureFormat::BGRA8, 0);
        };

        const zarn::TextureID first = capture(40, 20);
        ASSERT_NE(first, zarn::INVALID_ID);
        game.OnScreenCapture(first, Image("FIRST"));
        const ResourceHandle handle = textures->FindHandle("screen_capture");
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
        // No frame has run since the capture, so the event must be sent from within
        // OnScreenCapture, with the handle already findable by name.
        EXPECT_EQ(listener.mTextures, std::vector<int32_t>{handle});
        const Texture* texture = textures->GetTexture(handle);
        ASSERT_NE(texture, nullptr);
        // The resource wraps the engine texture it was handed instead of copying it, so both carry
        // the same id.
        EXPECT_EQ(texture->GetTextureId(), static_cast<int32_t>(first));
        EXPECT_EQ(texture->GetWidth(), 40);
        EXPECT_EQ(texture->GetHeight(), 20);
        EXPECT_EQ(texture->GetFormat(), TextureFormat::BGRA8);
        EXPECT_EQ(texture->GetUsage(), TextureUsage::RenderTarget);

        // The next capture takes the name; the last one's engine texture goes once the frames that may still
        // draw it are over.
        const zarn::TextureID second = capture(30, 10);
        game.OnScreenCapture(second, Image("SECOND"));
        const ResourceHandle next = textures->FindHandle("screen_capture");
        ASSERT_NE(next, INVALID_RESOURCE_HANDLE);
        ASSERT_EQ(listener.mTextures.size(), 2u);
        EXPECT_EQ(listener.mTextures[1], next);
        EXPECT_EQ(textures->GetTexture(next)->GetTextureId(), static_cast<int32_t>(second));
        EXPECT_EQ(textures->GetTexture(next)->GetWidth(), 30);
        // Replaced but still alive: freeing it at once would pull it away from a frame that may
        // still use it. Two frames later it has to be gone.
        EXPECT_NE(zarninternal::FindTextureEntry(first), nullptr);
        frames(2);
        EXPECT_EQ(zarninternal::FindTextureEntry(first), nullptr);
        EXPECT_NE(zarninternal::FindTextureEntry(second), nullptr);

        // Writing the screenshot forgets the capture and its texture.
        EXPECT_TRUE(game.SaveLastScreenshotAsFile("LOGGING:shot.jpg"));
        // The name stops resolving at once, while the engine texture behind it again waits for two
        // frames.
        EXPECT_EQ(textures->FindHandle("screen_capture"), INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(game.GetScreenCaptureTexture(), INVALID_RESOURCE_HANDLE);
        frames(2);
        EXPECT_EQ(zarninternal::FindTextureEntry(second), nullptr);

        // A failed capture has neither: the listeners hear it with no texture, and the last capture is gone.
        const zarn::TextureID third = capture(8, 8);
        game.OnScreenCapture(third, Image("THIRD"));
        // A failed capture arrives as no texture and no image. It must not leave the third capture
        // in place as if that were the newest.
        game.OnScreenCapture(zarn::INVALID_ID, nullptr);
        EXPECT_EQ(listener.mTextures.back(), INVALID_RESOURCE_HANDLE);
        EXPECT_FALSE(game.HasScreenCapture());
        EXPECT_EQ(textures->FindHandle("screen_capture"), INVALID_RESOURCE_HANDLE);

        // A capture held at the game's end is given back with the renderer's textures, not left behind.
        const zarn::TextureID last = capture(8, 8);
        game.OnScreenCapture(last, Image("LAST"));
        // No frame has run since the third capture was dropped, so its release is still pending
        // while the last is still held. The game's end has to free both.
        DestroyGame();
        EXPECT_EQ(zarninternal::FindTextureEntry(third), nullptr);
        EXPECT_EQ(zarninternal::FindTextureEntry(last), nullptr);
    }
    // The GPU layer is closed only after the game has given its textures back, in the reverse of
    // the order they were started in.
    bgfx::shutdown();
    // The log is read after the shutdown so that messages written on the way down are included.
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("ORPHANED"), std::string::npos) << line;
}

// Cancelling drops the capture held in memory and deletes the profile and statistics files, but
// leaves other files in the log directory alone.
TEST_F(PlatformServicesTest, CancelledFeedbackForgetsItsMaterial)
{
    TestGame& game = StartGame();
    mRoot.Write("log/quorlan.prf", "profile");
    mRoot.Write("log/quorlan.perfstats", "stats");
    mRoot.Write("log/other.txt", "kept");
    game.OnScreenCapture(zarn::INVALID_ID, Image("JPEG"));

    Run("TheSim:CancelFeedback()");
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "log" / "quorlan.prf"));
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "log" / "quorlan.perfstats"));
    EXPECT_TRUE(std::filesystem::exists(mRoot.Path() / "log" / "other.txt"));
    // The save fails for want of a capture, not because of its path: the log line checked next is
    // the one for a missing screenshot.
    EXPECT_FALSE(game.SaveLastScreenshotAsFile("LOGGING:shot.jpg"));
    EXPECT_EQ(CountLogLines("[Screenshot] SaveLastScreenshotAsFile didn't have a recent screenshot."), 1u);
    // Nothing left to cancel is no trouble.
    EXPECT_EQ(Run("TheSim:CancelFeedback() return 'ok'"), "ok");
}

TEST_F(PlatformServicesTest, FeedbackForADisabledBuildTypeSendsNothing)
{
    StartGame();
    // The build type is the last argument. For 'retail' the call gives the script nothing back,
    // which Run shows as an empty string.
    EXPECT_EQ(Run("return TheSim:CreateFeedback('t', 'd', 'x', 'c', 's', 'i', 2, true, true, true, true, true, true, "
                  "'retail')"),
              "");
    EXPECT_EQ(CountLogLines("Feedback disabled for Build Type 'retail'"), 1u);
    EXPECT_EQ(CountLogLines("Post Feedback: Sending:"), 0u);
    // Without a build type the report is made and its archive's path comes back.
    const std::string path = Run("return TheSim:CreateFeedback('t', 'it broke', 'x', 'c', 's', 'i')");
    // Only the archive's name is looked for, since the directory before it depends on where the
    // test runs.
    EXPECT_NE(path.find("feedback_1.zip"), std::string::npos) << path;
    EXPECT_EQ(CountLogLines("Post Feedback: Sending:"), 1u);
}

TEST_F(PlatformServicesTest, DataCollectionFollowsTheNetworkGame)
{
    StartGame();
    // Both managers are globals that exist once a game has started; the second is dereferenced
    // below.
    ASSERT_NE(gAccountManager, nullptr);
    ASSERT_NE(gNetworkManager, nullptr);
    // The setting is on, yet collection counts as disabled because no network game is running. It
    // takes both: entering a game enables it, and turning the setting off disables it again inside
    // that game.
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting(), TheSim:IsDataCollectionDisabled()"), "true|true");
    zarntest::EnterRecordedGame(*gNetworkManager);
    EXPECT_EQ(Run("return TheSim:IsDataCollectionDisabled()"), "false");
    Run("TheSim:SetDataCollectionSetting(false)");
    EXPECT_EQ(Run("return TheSim:IsDataCollectionDisabled()"), "true");
    gNetworkManager->EndGame();
}

TEST_F(PlatformServicesTest, TheGameOwnsTheQueryRegistryAndItsSimulationsCancelTheirQueries)
{
    TestGame& game = StartGame();
    ASSERT_NE(gLuaQueryCallbackRegistry, nullptr);
    // The query is registered for the running simulation and never answered, so it is still open
    // when the game ends.
    const uint64_t handle = gLuaQueryCallbackRegistry->Register(game.GetSimulation(), 1);
    DestroyGame();
    // Exactly one cancel line for this handle, and a null global afterwards: the open query has to
    // be cancelled before the registry itself goes.
    EXPECT_EQ(CountLogLines("Cancelling LuaQueryCallback handle [" + std::to_string(handle) + "]"), 1u);
    EXPECT_EQ(gLuaQueryCallbackRegistry, nullptr);
}

} // namespace
} // namespace gametest
