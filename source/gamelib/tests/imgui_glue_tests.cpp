// The game's ImGui glue over the back end: frames that stay balanced whatever is left open, input offered to
// ImGui before the game, the display scale, and the statistics window.

#include "gamelib/imgui_glue.h"
#include "gamelib/imgui_stats_window.h"

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/tests/gfx_test_support.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "support/test_support.h"
#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace
{

class ImGuiGlueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        init.callback = &mCallback;
        ASSERT_TRUE(bgfx::init(init));
        gLogger = &mLogger;
        ImGui_SetDisplayScale(1.0f);
        ImGui_SetInputPassthrough(false);
        ASSERT_NE(ImGui_Init(), nullptr);
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        ImGui_Shutdown();
        if (ImGui_IsBGFXStatsDisplayShown())
            ImGui_ToggleBGFXStatsDisplay();
        ImGui_SetDisplayScale(1.0f);
        bgfx::shutdown();
        gLogger = nullptr;
    }

    // The glue's frame as the game runs it: events, the frame's start, the scripts' windows, the render.
    void Frame(const std::function<void()>& windows = [] {}, int32_t width = 640, int32_t height = 360)
    {
        ImGui_NewFrame(1.0f / 60.0f, width, height);
        windows();
        ImGui_Render();
        bgfx::frame();
    }

    static void Window(const char* name, ImVec2 position, ImVec2 size, const std::function<void()>& contents = [] {})
    {
        ImGui::SetNextWindowPos(position);
        ImGui::SetNextWindowSize(size);
        ImGui::Begin(name);
        contents();
        ImGui::End();
    }

    gfxtest::cTestCallback mCallback;
    cLogger mLogger;
};

TEST_F(ImGuiGlueTest, EveryOrderOfFrameCallsStaysBalanced)
{
    EXPECT_EQ(ImGui_Init(), nullptr) << "one context at a time";
    ImGui_Render(); // no frame open
    ImGui_EndFrameWithoutDrawing();
    ImGui_NewFrame(0.0f, 0, 0);
    EXPECT_TRUE(ImGui_IsFrameOpen());
    ImGui_NewFrame(1.0f / 60.0f, 640, 360); // the last frame was never rendered
    // What a script leaves open is closed at the frame's end, and said in the log.
    testing::internal::CaptureStdout();
    ImGui::Begin("left open by a script");
    ImGui::PushStyleColor(ImGuiCol_Text, 0xFFFFFFFF);
    ImGui::BeginGroup();
    ImGui::PushID("id");
    ImGui_Render();
    EXPECT_FALSE(ImGui_IsFrameOpen());
    const std::string repaired = testing::internal::GetCapturedStdout();
    for (const char* line : {"[ImGui] Recovered from missing EndGroup() in 'left open by a script'",
                             "[ImGui] Recovered from missing PopID() in 'left open by a script'",
                             "[ImGui] Recovered from missing PopStyleColor() in 'left open by a script'",
                             "[ImGui] Recovered from missing End() for 'left open by a script'"})
        EXPECT_NE(repaired.find(line), std::string::npos) << line << "\n" << repaired;

    // After a script error the same repair is quiet.
    testing::internal::CaptureStdout();
    ImGui_NewFrame(1.0f / 60.0f, 640, 360);
    ImGui::Begin("left open by a failed script");
    ImGui::BeginChild("child");
    ImGui_RecoverFromScriptError();
    ImGui_EndFrameWithoutDrawing();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("[ImGui] "), std::string::npos);

    ImGui_NewFrame(1.0f / 60.0f, 640, 360);
    ImGui::Begin("open at shutdown");
    ImGui_Shutdown();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    ImGui_Shutdown();
    ImGui_NewFrame(1.0f / 60.0f, 640, 360);
    EXPECT_FALSE(ImGui_IsFrameOpen());
    InputEvent key = InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_A, 0);
    EXPECT_FALSE(ImGui_ProcessInputEvent(key)) << "nothing takes input without a context";
    ASSERT_NE(ImGui_Init(), nullptr);
}

TEST_F(ImGuiGlueTest, TheDisplayScaleDividesTheWindowAndTheMouse)
{
    ImGui_SetDisplayScale(2.0f);
    ImGui_ProcessInputEvent(InputEvent::MakeMouseMove(100, 50));
    ImGui_NewFrame(1.0f / 60.0f, 1920, 1080);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.DisplaySize.x, 960.0f);
    EXPECT_EQ(io.DisplaySize.y, 540.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.y, 2.0f);
    EXPECT_EQ(io.MousePos.x, 50.0f);
    EXPECT_EQ(io.MousePos.y, 25.0f);
    ImGui_Render();

    // Sizes are whole logical units, and a scale that cannot divide counts as 1.
    ImGui_SetDisplayScale(1.5f);
    Frame([] {}, 1001, 7);
    EXPECT_EQ(io.DisplaySize.x, 667.0f);
    EXPECT_EQ(io.DisplaySize.y, 4.0f);
    ImGui_SetDisplayScale(0.0f);
    Frame([] {}, 800, 600);
    EXPECT_EQ(io.DisplaySize.x, 800.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0f);
}

TEST_F(ImGuiGlueTest, KeysAreTakenOnlyWhileImGuiWantsThemAndClicksOverAWindowAlways)
{
    const InputEvent keyDown = InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_A, 0);
    const InputEvent keyUp = InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_A, 0);
    const InputEvent text = InputEvent::MakeText(InputEventType::TextInputEvent, 1, "a");
    EXPECT_FALSE(ImGui_ProcessInputEvent(keyDown));
    EXPECT_FALSE(ImGui_ProcessInputEvent(text));
    EXPECT_FALSE(ImGui_ProcessInputEvent(keyUp));

    char buffer[32] = {};
    bool focus = true;
    const auto field = [&]
    {
        Window("field", ImVec2(10, 10), ImVec2(200, 100),
               [&]
               {
                   if (focus)
                       ImGui::SetKeyboardFocusHere();
                   focus = false;
                   ImGui::InputText("##text", buffer, sizeof(buffer));
               });
    };
    // The focus request takes a frame, and ImGui's capture flags follow a frame later.
    for (int i = 0; i < 3; ++i)
        Frame(field);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
    EXPECT_TRUE(ImGui_ProcessInputEvent(keyDown));
    EXPECT_TRUE(ImGui_ProcessInputEvent(text));
    EXPECT_FALSE(ImGui_ProcessInputEvent(keyUp)) << "a release is never taken";
    Frame(field);
    EXPECT_STREQ(buffer, "a");
    // The platform's text input follows ImGui's wish and is switched only when the wish changes: stopped behind
    // the glue's back, it stays stopped while the field keeps the keyboard.
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_StopTextInput();
    Frame(field);
    Frame(field);
    EXPECT_FALSE(SDL_IsTextInputActive());
    SDL_StartTextInput();

    ImGui_SetInputPassthrough(true);
    EXPECT_FALSE(ImGui_ProcessInputEvent(keyDown)) << "passthrough: the game sees the key as well";
    EXPECT_FALSE(ImGui_ProcessInputEvent(text));
    ImGui_ProcessInputEvent(keyUp);
    // The release left from before waits a frame in front of them: a key changes once a frame.
    Frame(field);
    Frame(field);
    EXPECT_STREQ(buffer, "aa") << "and so does ImGui";
    Frame(field);

    // The mouse over a window is taken, passthrough or not; gamepad buttons never are.
    EXPECT_FALSE(ImGui_ProcessInputEvent(InputEvent::MakeMouseMove(50, 50)));
    Frame(field);
    EXPECT_TRUE(ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 50, 50, 0)));
    EXPECT_TRUE(ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, 50, 50, 0)));
    EXPECT_TRUE(ImGui_ProcessInputEvent(InputEvent::MakeMouseWheel(1)));
    EXPECT_FALSE(ImGui_ProcessInputEvent(InputEvent::MakeGamepadButton(InputEventType::GamepadButtonDown, 0, 3)));
    ImGui_SetInputPassthrough(false);
    // The press and the release take a frame each.
    Frame(field);
    Frame(field);
    // The flags are those of the frame before, when the mouse was over the window.
    EXPECT_TRUE(ImGui_ProcessInputEvent(InputEvent::MakeMouseMove(600, 300)));
    Frame(field);
    EXPECT_FALSE(ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 600, 300, 0)));
    // The click beside the field takes the keyboard from it and the platform's text input stops: the field lets
    // go in the frame of the click, ImGui's wish follows at the next frame's start, the glue sees it one later.
    for (int i = 0; i < 3; ++i)
        Frame(field);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(SDL_IsTextInputActive());
    Frame(field);
    EXPECT_FALSE(SDL_IsTextInputActive());
    ImGui_Shutdown();
    EXPECT_FALSE(ImGui_GetInputPassthrough());
    ImGui_SetInputPassthrough(true);
    ImGui_Shutdown();
    EXPECT_FALSE(ImGui_GetInputPassthrough()) << "shutdown clears passthrough";
    ASSERT_NE(ImGui_Init(), nullptr);
}

TEST_F(ImGuiGlueTest, MouseButtonsAreMappedAndOthersSendOnlyThePosition)
{
    struct Case
    {
        int32_t engine;
        int imgui; // -1: no button
    };
    const Case cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, -1}};
    int32_t x = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.engine);
        x += 10;
        ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, x, 20, c.engine));
        Frame();
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_EQ(io.MousePos.x, float(x));
        for (int button = 0; button < 5; ++button)
            EXPECT_EQ(io.MouseDown[button], button == c.imgui) << button;
        ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, x, 20, c.engine));
        Frame();
    }
}

TEST_F(ImGuiGlueTest, TheStatisticsWindowFollowsItsToggleAndItsCloseButton)
{
    const auto statsWindow = [] { return ImGui::FindWindowByName("\xef\x82\x80 BGFX Stats"); };
    // The history is the process's: it holds the frames of every earlier showing.
    const int32_t historyBefore = ImGui_GetFrameTimeHistory().next;
    ImGui_ToggleBGFXStatsDisplay();
    ImGui_ToggleBGFXStatsDisplay();
    Frame();
    EXPECT_EQ(statsWindow(), nullptr) << "two toggles leave it hidden";
    ImGui_ToggleBGFXStatsDisplay();
    Frame();
    Frame();
    ImGuiWindow* window = statsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    EXPECT_EQ(window->Size.x, 300.0f);
    EXPECT_EQ(window->Size.y, 600.0f);
    EXPECT_EQ(ImGui_GetFrameTimeHistory().next, (historyBefore + 2) % FrameTimeHistory::kSamples);
    // Its close button clears the flag; the next toggle shows it again.
    *ImGui_BGFXStatsDisplayFlag() = false;
    Frame();
    EXPECT_FALSE(ImGui_IsBGFXStatsDisplayShown());
    EXPECT_FALSE(statsWindow()->Active);
    ImGui_ToggleBGFXStatsDisplay();
    Frame();
    EXPECT_TRUE(statsWindow()->Active);
}

// ImGui reads the platform clipboard through the glue, at most 1 MiB of it, cut before a split character.
TEST(ImGuiGlueClipboard, TextHandedToImGuiIsBounded)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << SDL_GetError();
    std::string text(kImGuiClipboardLimit - 1, 'a');
    text += "\xe2\x82\xac and more"; // a three-byte character across the limit
    SDL_SetClipboardText(text.c_str());
    const std::string read = ImGui_GetClipboardText(nullptr);
    EXPECT_EQ(read.size(), size_t(kImGuiClipboardLimit - 1));
    SDL_SetClipboardText("short");
    EXPECT_STREQ(ImGui_GetClipboardText(nullptr), "short");
    ImGui_SetClipboardText(nullptr, "written");
    char* back = SDL_GetClipboardText();
    EXPECT_STREQ(back, "written");
    SDL_free(back);
    // SDL's video stays up for the process, as the OpenGL tests keep it.
}

TEST(FrameTimeHistory, IsARingOfAHundredSamples)
{
    FrameTimeHistory history;
    for (int i = 0; i < 99; ++i)
        history.Push(float(i));
    EXPECT_EQ(history.next, 99);
    history.Push(99.0f);
    EXPECT_EQ(history.next, 0);
    history.Push(100.0f);
    EXPECT_EQ(history.next, 1);
    EXPECT_EQ(history.samples[0], 100.0f);
    EXPECT_EQ(history.samples[99], 99.0f);
}

// The statistics window in a real frame: drawn over the cleared view, and gone after a second toggle.
TEST(ImGuiGlueGl, TheStatisticsWindowIsSeenAndGoneAfterASecondToggle)
{
    gfxtest::cTestCallback callback;
    const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl("imgui glue", 640, 480, &callback);
    if (gl.skip)
    {
        if (gl.window != nullptr)
            SDL_DestroyWindow(gl.window);
        GTEST_SKIP() << gl.problem;
    }
    ASSERT_TRUE(gl.started) << gl.problem;
    ASSERT_NE(ImGui_Init(), nullptr);
    bgfx::setViewClear(63, BGFX_CLEAR_COLOR, 0x204060ff);
    const auto shot = [&]
    {
        ImGui_NewFrame(1.0f / 60.0f, 640, 480);
        ImGui_Render();
        bgfx::touch(63);
        bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "imgui");
        bgfx::frame();
        return callback.mScreenShots.back();
    };
    // Pixels that differ from the clear colour within the window's 300 x 600 area (ImGui places it at 60, 60).
    const auto covered = [](const gfxtest::Image& image)
    {
        int count = 0;
        for (uint32_t y = 70; y < 470; y += 4)
            for (uint32_t x = 70; x < 350; x += 4)
            {
                const uint8_t* p = image.At(x, y);
                if (!(p[0] == 0x60 && p[1] == 0x40 && p[2] == 0x20))
                    ++count;
            }
        return count;
    };
    ImGui_ToggleBGFXStatsDisplay();
    shot();
    const gfxtest::Image shown = shot();
    ImGui_ToggleBGFXStatsDisplay();
    const gfxtest::Image hidden = shot();
    EXPECT_GT(covered(shown), 5000) << "the window covers most of its area";
    EXPECT_EQ(covered(hidden), 0);
    ImGui_Shutdown();
    bgfx::shutdown();
    SDL_DestroyWindow(gl.window);
}

} // namespace
