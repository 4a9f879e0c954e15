#pragma once
// SDL's window events: the geometry they change (moves, resizes held to the window's aspect limits) and the
// notification codes the game receives through zarn::CB_WindowEvent. Main thread only.

#include <cstdint>

union SDL_Event;

enum WindowNotification : int32_t
{
    WindowNotification_Shown = 5,
    WindowNotification_Hidden = 6,
    WindowNotification_Exposed = 7,
    WindowNotification_Moved = 8,
    WindowNotification_Minimized = 9,
    WindowNotification_Maximized = 10,
    WindowNotification_Restored = 11,
    WindowNotification_MouseEntered = 12,
    WindowNotification_MouseLeft = 13,
    WindowNotification_FocusGained = 14,
    WindowNotification_FocusLost = 15,
    WindowNotification_Close = 16,
};

namespace zarninternal
{

// One SDL window event (the event pump's SDL_WINDOWEVENT).
void HandleWindowEvent(const SDL_Event& event);

// The size a resized window is corrected to so that its aspect stays within the limits, judged against the
// size seen at the previous resize (the side the user dragged decides). False when the size is within the
// limits, or has no area to judge.
bool CorrectWindowAspect(int32_t width, int32_t height, int32_t lastSeenWidth, int32_t lastSeenHeight, float minAspect,
                         float maxAspect, int32_t& correctedWidth, int32_t& correctedHeight);

} // namespace zarninternal
