#include "gamelib/imgui_glue.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace
{
bool sFrameOpen = false;
bool sShowStats = false;
} // namespace

ImGuiIO* ImGui_Init()
{
    if (ImGui::GetCurrentContext() != nullptr)
        return nullptr;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The developer windows keep no layout file in the game's working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // A frame cannot start before the font atlas is built.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    sFrameOpen = false;
    return &io;
}

bool ImGui_ProcessInputEvent(const InputEvent& /*event*/)
{
    // Nothing captures input until the windows have their input mapping.
    return false;
}

void ImGui_NewFrame(float dt, int32_t width, int32_t height)
{
    if (ImGui::GetCurrentContext() == nullptr)
        return;
    if (sFrameOpen)
        ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    // A frame needs a positive time step and a size of at least one pixel.
    io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
    io.DisplaySize =
        ImVec2(width > 0 ? static_cast<float>(width) : 1.0f, height > 0 ? static_cast<float>(height) : 1.0f);
    ImGui::NewFrame();
    sFrameOpen = true;
}

void ImGui_Render()
{
    if (ImGui::GetCurrentContext() == nullptr || !sFrameOpen)
        return;
    ImGui::Render();
    sFrameOpen = false;
}

void ImGui_EndFrameWithoutDrawing()
{
    ImGui_Render();
}

void ImGui_RecoverFromScriptError()
{
    if (ImGui::GetCurrentContext() == nullptr || !sFrameOpen)
        return;
    ImGui::ErrorCheckEndFrameRecover(nullptr);
}

void ImGui_Shutdown()
{
    if (ImGui::GetCurrentContext() == nullptr)
        return;
    if (sFrameOpen)
        ImGui::EndFrame();
    sFrameOpen = false;
    ImGui::DestroyContext();
}

void ImGui_ToggleBGFXStatsDisplay()
{
    sShowStats = !sShowStats;
}

bool ImGui_IsBGFXStatsDisplayShown()
{
    return sShowStats;
}

bool ImGui_IsFrameOpen()
{
    return sFrameOpen;
}
