/*
 * Plays the game's part behind the engine's CB_ callbacks. The engine calls them, they append to
 * or count in the one record behind Hooks(), and the tests read that record afterwards. The two
 * profiling callbacks keep nothing. The record lasts as long as the process, so ResetHooks() must
 * run between tests to keep one test's calls out of the next.
 */
#include "game_hooks.h"

#include "zarn/game_callbacks.h"

namespace hooktest
{

RecordedHooks& Hooks()
{
    static RecordedHooks hooks;
    return hooks;
}

void ResetHooks()
{
    Hooks() = RecordedHooks{};
}

std::vector<InputEvent> EventsOfType(InputEventType type)
{
    std::vector<InputEvent> events;
    for (const InputEvent& event : Hooks().inputEvents)
    {
        if (event.GetType() == type)
            events.push_back(event);
    }
    return events;
}

} // namespace hooktest

namespace zarn
{

bool CB_QuitRequested()
{
    ++hooktest::Hooks().quitQuestions;
    // The test sets the answer beforehand; after a reset it is yes.
    return hooktest::Hooks().allowQuit;
}

void CB_InputEvent(const InputEvent& event)
{
    hooktest::Hooks().inputEvents.push_back(event);
}

void CB_WindowEvent(int32_t notification)
{
    hooktest::Hooks().windowNotifications.push_back(notification);
}

void CB_FocusChanged()
{
    ++hooktest::Hooks().focusChanges;
}

void CB_FileDropped(const char* path)
{
    hooktest::Hooks().droppedFiles.emplace_back(path);
}

void CB_VideoModeChanged(const WindowRect& geometry)
{
    hooktest::Hooks().videoModes.push_back(geometry);
}

void CB_ProfilePush(const char* /*name*/, uint32_t /*colour*/, const char* /*file*/, uint32_t /*line*/) {}

void CB_ProfilePop() {}

void CB_ScreenshotTaken(TextureID texture, StreamPtr jpeg)
{
    hooktest::Hooks().screenshots.push_back({texture, std::move(jpeg)});
}

} // namespace zarn
