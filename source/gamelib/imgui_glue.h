#pragma once
// The game's side of the developer windows, between the game object and the engine's ImGui back end
// (zarn/imgui/zarn_imgui.h): it creates and destroys the back end with the game, offers every queued input event
// to ImGui before the game sees it, opens each frame with the display size, scale and frame time, switches the
// platform's text input as ImGui asks, closes and draws the frame, and draws the BGFX statistics window.
// Main thread only.
//
// Dear ImGui aborts the process on an unbalanced frame, so every order of calls here stays balanced: a new frame
// closes one left open, and before a frame ends whatever the scripts left open (windows, tables, tree nodes,
// groups, ID, style and clip stacks) is closed and logged.

#include <cstdint>

struct ImGuiIO;
struct InputEvent;

// Creates the back end with font size 18; null when a context exists already.
ImGuiIO* ImGui_Init();
// True when the developer windows took the event and the game must not pass it on.
bool ImGui_ProcessInputEvent(const InputEvent& event);
void ImGui_NewFrame(float dt, int32_t width, int32_t height);
// Ends the frame and draws it.
void ImGui_Render();
// Ends the frame without drawing it (a frame whose render is skipped).
void ImGui_EndFrameWithoutDrawing();
// After a script error: the frame's end closes what the script left open without logging each piece.
void ImGui_RecoverFromScriptError();
// Called at each frame's end before ImGui's own recovery, quiet after a script error: the scripts' binder closes
// what they opened scope by scope, which ImGui cannot do for a window begun again inside itself (its recovery
// pops that window's whole ID stack at the inner Begin and then finds the inner Begin's stack short). One hook;
// clearing it with another owner's pointer does nothing.
using ImGuiFrameEndHook = void (*)(void* owner, bool quiet);
void ImGui_SetFrameEndHook(ImGuiFrameEndHook hook, void* owner);
void ImGui_ClearFrameEndHook(void* owner);
void ImGui_Shutdown();
bool ImGui_IsFrameOpen();

void ImGui_ToggleBGFXStatsDisplay();
bool ImGui_IsBGFXStatsDisplayShown();
// Draws the statistics window into the open frame while it is shown.
void ImGui_ShowBgfxStats();

// The display scale divides the window into ImGui's logical units; stored as given.
float ImGui_GetDisplayScale();
void ImGui_SetDisplayScale(float scale);
// While on, keyboard and text events reach the game as well as ImGui.
bool ImGui_GetInputPassthrough();
void ImGui_SetInputPassthrough(bool passthrough);

// ImGui's clipboard callbacks; the text handed to ImGui is at most kImGuiClipboardLimit bytes, cut at a
// character boundary.
constexpr uint32_t kImGuiClipboardLimit = 1u << 20;
const char* ImGui_GetClipboardText(void* userData);
void ImGui_SetClipboardText(void* userData, const char* text);
