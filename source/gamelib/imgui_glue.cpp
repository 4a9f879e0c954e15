/*
 * Connects the engine to one ImGui context: it feeds in input, opens and closes frames and keeps a
 * few display and input switches. ImGui_Init comes first, since input and frame calls do nothing
 * without a context; each ImGui_NewFrame is then paired with ImGui_Render or
 * ImGui_EndFrameWithoutDrawing. sGlueFrameOpen tracks that pairing, so an unfinished frame is
 * closed by the next ImGui_NewFrame or by ImGui_Shutdown. The state is file-wide and has no lock,
 * so calls must not overlap across threads.
 */
#include "gamelib/imgui_glue.h"

#include "gamelib/imgui_stats_window.h"

#include "util/logger.h"
#include "zarn/clipboard.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"
#include "zarn/input_event.h"
#include "zarn/text_input.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{

constexpr bgfx::ViewId kImGuiView = 63;

bool sGlueFrameOpen = false;
bool sShowBgfxStats = false;
bool sInputPassthrough = false;
// The last request passed to the engine, so that text input is started or stopped on a change and
// not every frame.
bool sLastTextInputRequest = false;
// Covers one frame end only: RecoverBeforeEndOfFrame clears it after use.
bool sQuietRecovery = false;
ImGuiFrameEndHook sFrameEndHook = nullptr;
void* sFrameEndOwner = nullptr;
float sDisplayScale = 1.0f;
// Owns the text ImGui_GetClipboardText returns; that pointer holds until the next call.
std::string sGlueClipboard;

// A scale that cannot divide (zero, negative, not finite) counts as 1.
float UsableScale()
{
    return std::isfinite(sDisplayScale) && sDisplayScale > 0.0f ? sDisplayScale : 1.0f;
}

void LogLeftOpen(void* /*userData*/, const char* format, ...)
{
    // Longer messages are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogPrintf(LogLevel_Warning, LogChannel_General, "[ImGui] %s", text);
}

// Closes what was left open, so that ending the frame finds it balanced.
void RecoverBeforeEndOfFrame()
{
    // The hook runs before ImGui's own recovery, so its owner can still close its own items while
    // the ImGui stacks are as the callers left them.
    if (sFrameEndHook != nullptr)
        sFrameEndHook(sFrameEndOwner, sQuietRecovery);
    ImGui::ErrorCheckEndFrameRecover(sQuietRecovery ? nullptr : &LogLeftOpen, nullptr);
    sQuietRecovery = false;
}

bool HasContext()
{
    return ImGui::GetCurrentContext() != nullptr;
}

// Converts to the logical units of DisplaySize: at scale 2, engine x 300 becomes 150. Without this
// the pointer would miss the widgets.
void SendMousePosition(const InputEvent& event)
{
    const float scale = UsableScale();
    ImGuiCompat::AddMousePosEvent(float(event.GetMouseX()) / scale, float(event.GetMouseY()) / scale);
}

// Engine buttons 0 left, 1 middle, 2 right; ImGui's 0 left, 1 right, 2 middle.
int ImGuiButton(int32_t engineButton)
{
    switch (engineButton)
    {
    case 0:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    default:
        return -1;
    }
}

} // namespace

ImGuiIO* ImGui_Init()
{
    // Null therefore means that a context already existed; it is left as it was.
    if (HasContext())
        return nullptr;
    zarn::ImguiCreate(18.0f, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = &ImGui_GetClipboardText;
    io.SetClipboardTextFn = &ImGui_SetClipboardText;
    io.ClipboardUserData = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = false;
    sGlueFrameOpen = false;
    sLastTextInputRequest = false;
    return &io;
}

// True tells the caller that ImGui wants the event for itself. Passthrough hands keys and text
// back to the game but does not affect the mouse.
bool ImGui_ProcessInputEvent(const InputEvent& event)
{
    if (!HasContext())
        return false;
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.GetType())
    {
    case InputEventType::KeyboardKeyDown:
    case InputEventType::KeyboardKeyRepeat:
        zarn::ImguiKeyEvent(event.GetKey(), true);
        return io.WantCaptureKeyboard && !sInputPassthrough;
    case InputEventType::KeyboardKeyUp:
        zarn::ImguiKeyEvent(event.GetKey(), false);
        // A release is never claimed, so a key the game saw go down before ImGui took the keyboard
        // does not stay held.
        return false;
    case InputEventType::TextInputEvent:
        ImGuiCompat::AddInputCharactersUTF8(event.GetText());
        return io.WantTextInput && !sInputPassthrough;
    case InputEventType::MouseMove:
        SendMousePosition(event);
        return io.WantCaptureMouse;
    case InputEventType::MouseWheel:
        ImGuiCompat::AddMouseWheelEvent(0.0f, float(event.GetWheelDelta()));
        return io.WantCaptureMouse;
    case InputEventType::MouseButtonDown:
    case InputEventType::MouseButtonUp:
    {
        SendMousePosition(event);
        const int button = ImGuiButton(event.GetMouseButton());
        // Buttons beyond the three known ones map to -1 and are not sent, though their position
        // is.
        if (button >= 0)
            ImGuiCompat::AddMouseButtonEvent(button, event.GetType() == InputEventType::MouseButtonDown);
        return io.WantCaptureMouse;
    }
    case InputEventType::GamepadButtonDown:
    case InputEventType::GamepadButtonRepeat:
        zarn::ImguiGamepadEvent(event.GetGamepadButton(), true);
        return false;
    case InputEventType::GamepadButtonUp:
        zarn::ImguiGamepadEvent(event.GetGamepadButton(), false);
        return false;
    default:
        return false;
    }
}

void ImGui_NewFrame(float dt, int32_t width, int32_t height)
{
    if (!HasContext())
        return;
    if (sGlueFrameOpen)
    {
        // The last frame was never rendered.
        RecoverBeforeEndOfFrame();
        ImGui::EndFrame();
        sGlueFrameOpen = false;
    }
    ImGuiIO& io = ImGui::GetIO();
    const float scale = UsableScale();
    // At scale 1.5 a 1000 x 700 window gives a display of 666 x 466 units.
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    // Whole logical units; a minimised window is 0 x 0 and draws nothing.
    io.DisplaySize = ImVec2(std::trunc(float(width > 0 ? width : 0) / scale),
                            std::trunc(float(height > 0 ? height : 0) / scale));
    // ImGui needs time to pass.
    io.DeltaTime = dt > 0.0f && std::isfinite(dt) ? dt : 1.0f / 60.0f;
    if (io.WantTextInput != sLastTextInputRequest)
    {
        if (io.WantTextInput)
            zarn::StartTextInput();
        else
            zarn::StopTextInput();
        sLastTextInputRequest = io.WantTextInput;
    }
    zarn::ImguiBeginFrame(kImGuiView);
    sGlueFrameOpen = true;
    // Has to follow ImguiBeginFrame, as ImGui windows can only be submitted inside an open frame.
    ImGui_ShowBgfxStats();
}

void ImGui_Render()
{
    if (!HasContext() || !sGlueFrameOpen)
        return;
    RecoverBeforeEndOfFrame();
    zarn::ImguiEndFrame();
    sGlueFrameOpen = false;
}

void ImGui_EndFrameWithoutDrawing()
{
    if (!HasContext() || !sGlueFrameOpen)
        return;
    RecoverBeforeEndOfFrame();
    // Completes ImGui's frame and its draw data, but nothing here passes that data on to be drawn.
    ImGui::Render();
    sGlueFrameOpen = false;
}

void ImGui_RecoverFromScriptError()
{
    // The script's error was reported already; what it left open is closed quietly at the frame's end.
    sQuietRecovery = true;
}

void ImGui_Shutdown()
{
    // Reset ahead of the context check, so it happens even when ImGui was never started. The
    // scale, the stats switch and the frame-end hook keep their values.
    sInputPassthrough = false;
    if (!HasContext())
        return;
    if (sGlueFrameOpen)
    {
        RecoverBeforeEndOfFrame();
        ImGui::EndFrame();
    }
    sGlueFrameOpen = false;
    sLastTextInputRequest = false;
    zarn::ImguiDestroy();
}

void ImGui_SetFrameEndHook(ImGuiFrameEndHook hook, void* owner)
{
    sFrameEndHook = hook;
    sFrameEndOwner = owner;
}

void ImGui_ClearFrameEndHook(void* owner)
{
    // A late clear must not remove a newer hook: if A sets one, B replaces it and A then clears,
    // B's stays.
    if (sFrameEndOwner != owner)
        return;
    sFrameEndHook = nullptr;
    sFrameEndOwner = nullptr;
}

bool ImGui_IsFrameOpen()
{
    return sGlueFrameOpen;
}

void ImGui_ToggleBGFXStatsDisplay()
{
    sShowBgfxStats = !sShowBgfxStats;
}

bool ImGui_IsBGFXStatsDisplayShown()
{
    return sShowBgfxStats;
}

// Points at the static itself, so a widget can flip the switch directly and the pointer never
// expires.
bool* ImGui_BGFXStatsDisplayFlag()
{
    return &sShowBgfxStats;
}

float ImGui_GetDisplayScale()
{
    return sDisplayScale;
}

void ImGui_SetDisplayScale(float scale)
{
    // Stored unfiltered: after setting 0 the getter returns 0, while UsableScale makes frames and
    // mouse positions use 1.
    sDisplayScale = scale;
}

bool ImGui_GetInputPassthrough()
{
    return sInputPassthrough;
}

void ImGui_SetInputPassthrough(bool passthrough)
{
    sInputPassthrough = passthrough;
}

const char* ImGui_GetClipboardText(void* /*userData*/)
{
    sGlueClipboard = zarn::GetClipboardText();
    if (sGlueClipboard.size() > kImGuiClipboardLimit)
    {
        // If the limit falls inside a three-byte character, the loop steps back to its lead byte
        // and resize drops the whole character, so the text stays valid UTF-8.
        size_t cut = kImGuiClipboardLimit;
        // Back to the first byte of a character.
        while (cut > 0 && (static_cast<unsigned char>(sGlueClipboard[cut]) & 0xC0) == 0x80)
            --cut;
        sGlueClipboard.resize(cut);
    }
    return sGlueClipboard.c_str();
}

void ImGui_SetClipboardText(void* /*userData*/, const char* text)
{
    zarn::SetClipboardText(text);
}
