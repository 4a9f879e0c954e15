// Dear ImGui aborts the process on an unbalanced frame: the glue keeps every order of calls balanced.

#include "gamelib/imgui_glue.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace
{

TEST(ImGuiGlue, EveryOrderOfFrameCallsStaysBalanced)
{
    ASSERT_NE(ImGui_Init(), nullptr);
    EXPECT_EQ(ImGui_Init(), nullptr) << "one context at a time";

    ImGui_Render(); // no frame open
    ImGui_NewFrame(0.0f, 0, 0);
    EXPECT_TRUE(ImGui_IsFrameOpen());
    ImGui_NewFrame(1.0f / 60.0f, 640, 360); // the last frame was never rendered
    ImGui::Begin("left open by a script");
    ImGui_RecoverFromScriptError();
    ImGui_Render();
    EXPECT_FALSE(ImGui_IsFrameOpen());
    ImGui_EndFrameWithoutDrawing();

    ImGui_NewFrame(1.0f / 60.0f, 640, 360);
    ImGui_Shutdown(); // with a frame open
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    ImGui_Shutdown();
    ImGui_NewFrame(1.0f / 60.0f, 640, 360);
    EXPECT_FALSE(ImGui_IsFrameOpen());
}

} // namespace
