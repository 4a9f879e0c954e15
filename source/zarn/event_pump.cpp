/*
 * Turns SDL's events into calls on the game, once per frame. PumpEvents drains the queue through
 * HandleEvent, which sends keys, text and mouse input to CB_InputEvent and the rest to window,
 * controller, quit and drop handling. Then come the controllers, the foreground check, video-mode
 * work and the mouse grab, and last the view size. Two values last between frames: the foreground
 * state and whether a text composition is open.
 */
#include "zarn/event_pump.h"

#include "zarn/controller_inputs.h"
#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"
#include "zarn/quit_request.h"
#include "zarn/video_mode.h"
#include "zarn/views.h"
#include "zarn/window_events.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <cstring>

namespace
{

int32_t sForegroundState = ForegroundState_Unknown;
// Set by a non-empty editing event, cleared by an empty one or by committed text; HandleKey reads
// it to hold back composition keys.
bool sTextEditing = false;

// Keys that edit an open composition rather than the game's text.
bool IsCompositionKey(int32_t key)
{
    switch (key)
    {
    case Key_Return:
    case Key_Tab:
    case Key_Backspace:
    case Key_Up:
    case Key_Down:
    case Key_Left:
    case Key_Right:
    case Key_Delete:
        return true;
    default:
        return false;
    }
}

// While a composition is open, both press and release of its editing keys are dropped. Otherwise a
// press is sent as a repeat when SDL marks it so, and a release is sent even when its code is
// Key_None.
void HandleKey(const SDL_KeyboardEvent& key, bool down)
{
    const int32_t code = zarn::KeyCodeFromScancode(key.keysym.scancode);
    if (sTextEditing && IsCompositionKey(code))
        return;
    // A key without a code still reports its release, so nothing the game saw pressed stays held.
    if (down && code == Key_None)
        return;
    const InputEventType type = !down             ? InputEventType::KeyboardKeyUp
                                : key.repeat != 0 ? InputEventType::KeyboardKeyRepeat
                                                  : InputEventType::KeyboardKeyDown;
    zarn::CB_InputEvent(InputEvent::MakeKey(type, code, zarn::KeyModifiersFromSdl(key.keysym.mod)));
}

void HandleTextEditing(const SDL_TextEditingEvent& editing)
{
    // The length is bounded by the array, so the text is not read past its end even if it fills
    // the array.
    const size_t length = strnlen(editing.text, sizeof(editing.text));
    zarn::CB_InputEvent(
        InputEvent::MakeText(InputEventType::TextEditEvent, static_cast<int32_t>(length), editing.text));
    // Updated after the callback: a game that asks IsTextEditing from inside it still gets the
    // state before this event. An empty text means the composition has ended.
    sTextEditing = length != 0;
}

void HandleTextInput(const SDL_TextInputEvent& input)
{
    // Committed text ends the composition. The flag is cleared before the callback here, so
    // editing keys reach the game again from the next event on.
    sTextEditing = false;
    const size_t length = strnlen(input.text, sizeof(input.text));
    zarn::CB_InputEvent(InputEvent::MakeText(InputEventType::TextInputEvent, static_cast<int32_t>(length), input.text));
}

// Buttons other than left, middle and right are dropped for both press and release. The position
// is converted from window to render coordinates before the game sees it.
void HandleMouseButton(const SDL_MouseButtonEvent& button, bool down)
{
    int32_t engineButton = 0;
    switch (button.button)
    {
    case SDL_BUTTON_LEFT:
        engineButton = MouseButton_Left;
        break;
    case SDL_BUTTON_MIDDLE:
        engineButton = MouseButton_Middle;
        break;
    case SDL_BUTTON_RIGHT:
        engineButton = MouseButton_Right;
        break;
    default:
        return;
    }
    int32_t x = button.x;
    int32_t y = button.y;
    zarn::WindowToRenderCoords(x, y);
    zarn::CB_InputEvent(InputEvent::MakeMouseButton(
        down ? InputEventType::MouseButtonDown : InputEventType::MouseButtonUp, x, y, engineButton));
}

void HandleEvent(SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_QUIT:
        // The game may refuse; the event is then used up and the program runs on.
        if (zarn::CB_QuitRequested())
            RequestQuit();
        break;
    case SDL_WINDOWEVENT:
        zarninternal::HandleWindowEvent(event);
        break;
    case SDL_KEYDOWN:
        HandleKey(event.key, true);
        break;
    case SDL_KEYUP:
        HandleKey(event.key, false);
        break;
    case SDL_TEXTEDITING:
        HandleTextEditing(event.edit);
        break;
    case SDL_TEXTINPUT:
        HandleTextInput(event.text);
        break;
    case SDL_MOUSEMOTION:
    {
        int32_t x = event.motion.x;
        int32_t y = event.motion.y;
        zarn::WindowToRenderCoords(x, y);
        zarn::CB_InputEvent(InputEvent::MakeMouseMove(x, y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        HandleMouseButton(event.button, true);
        break;
    case SDL_MOUSEBUTTONUP:
        HandleMouseButton(event.button, false);
        break;
    case SDL_MOUSEWHEEL:
        // Only vertical wheel movement is passed on.
        zarn::CB_InputEvent(InputEvent::MakeMouseWheel(event.wheel.y));
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
        // The controllers' own Update runs later, after the queue has been drained.
        if (SdlControllerInputs* controllers = zarninternal::GetControllerInputs())
            controllers->RequestRescan();
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr)
            zarn::CB_FileDropped(event.drop.file);
        // SDL leaves the string to the receiver, so it is freed after the callback and the game
        // must copy a path it wants to keep.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPTEXT:
        // Dragged text is not used, but SDL hands over its copy like a file name's.
        SDL_free(event.drop.file);
        break;
    default:
        break;
    }
}

// Only a hidden or minimised window counts as background; losing keyboard focus alone does not.
// The first check moves from Unknown to a real state without a callback, as neither branch matches
// Unknown. Without a window the state stays as it was.
void TrackForeground()
{
    SDL_Window* window = zarninternal::GetMainWindow();
    if (window == nullptr)
        return;
    const uint32_t flags = SDL_GetWindowFlags(window);
    const int32_t state = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0 ? ForegroundState_Background
                                                                                    : ForegroundState_Foreground;
    if (state != sForegroundState)
    {
        if (sForegroundState == ForegroundState_Foreground)
        {
            zarn::LogPrint("Entering Background\n");
            // The stored state changes only at the end of the function, so GetForegroundState
            // called from this callback still returns Foreground.
            zarn::CB_FocusChanged();
            zarninternal::GetWindowState().videoDirty = true;
        }
        else if (sForegroundState == ForegroundState_Background)
        {
            zarn::LogPrint("Entering Foreground\n");
            // Here the video state is marked dirty before the game is told, the reverse of the
            // order on entering the background.
            zarninternal::GetWindowState().videoDirty = true;
            zarn::CB_FocusChanged();
        }
    }
    sForegroundState = state;
}

} // namespace

void PumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HandleEvent(event);

    if (SdlControllerInputs* controllers = zarninternal::GetControllerInputs())
        controllers->Update();

    // Runs before UpdateVideoMode, so a change of state that marks the video dirty is there for it
    // in the same frame.
    TrackForeground();
    zarninternal::UpdateVideoMode();
    zarninternal::UpdateMouseGrab();

    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    // The size is read after the video-mode work, so view 0 gets the size that holds after any
    // change.
    zarn::GetWindowSize(renderWidth, renderHeight);
    zarn::SetViewRect(0, 0, static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight));
}

namespace zarn
{

// Converts both values in place, each axis by its own ratio; without a main window they stay as
// they are.
void WindowToRenderCoords(int32_t& x, int32_t& y)
{
    SDL_Window* window = zarninternal::GetMainWindow();
    if (window == nullptr)
        return;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    GetWindowSize(renderWidth, renderHeight);
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    x = zarninternal::ScaleWindowCoordinate(x, renderWidth, windowWidth);
    y = zarninternal::ScaleWindowCoordinate(y, renderHeight, windowHeight);
}

} // namespace zarn

namespace zarninternal
{

int32_t GetForegroundState()
{
    return sForegroundState;
}

bool IsTextEditing()
{
    return sTextEditing;
}

// With the state Unknown again, the next pump reports no background or foreground change.
void ResetEventPump()
{
    sForegroundState = ForegroundState_Unknown;
    sTextEditing = false;
}

// With a window 1920 wide and a render width of 1280, 960 becomes 960 * 1280 / 1920 = 640;
// dividing first would give 0. Fractions are cut towards zero, so 5 becomes 3.
int32_t ScaleWindowCoordinate(int32_t value, int32_t renderExtent, int32_t windowExtent)
{
    if (windowExtent <= 0)
        return value;
    // Multiplied first, in 64 bits, so that no precision is lost and nothing overflows.
    return static_cast<int32_t>(static_cast<int64_t>(value) * renderExtent / windowExtent);
}

} // namespace zarninternal
