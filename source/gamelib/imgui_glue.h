#pragma once
// The game's side of the developer windows: the Dear ImGui context, its frame around the game's frame, and
// the input it may take before the game sees it. Drawing through the graphics back end is not here yet:
// a frame is built and ended, nothing is submitted.
//
// Dear ImGui aborts on an unbalanced frame, so every operation here keeps the frame balanced: a new frame
// closes one left open, and render and shutdown do nothing a closed frame would object to.

#include <cstdint>

struct ImGuiIO;
struct InputEvent;

// Creates the context; null when one exists already.
ImGuiIO* ImGui_Init();
// True when the developer windows took the event and the game must not pass it on.
bool ImGui_ProcessInputEvent(const InputEvent& event);
void ImGui_NewFrame(float dt, int32_t width, int32_t height);
// Ends the frame and draws it.
void ImGui_Render();
// Ends the frame without drawing it (a frame whose render is skipped).
void ImGui_EndFrameWithoutDrawing();
// Closes whatever a failed script left open (windows, tables, stacks) before the frame ends.
void ImGui_RecoverFromScriptError();
void ImGui_Shutdown();
void ImGui_ToggleBGFXStatsDisplay();
bool ImGui_IsBGFXStatsDisplayShown();
bool ImGui_IsFrameOpen();
