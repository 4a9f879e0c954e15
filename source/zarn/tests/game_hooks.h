#pragma once
// The game's side of the engine's hooks for the engine tests: every call is recorded for the test to read,
// and the quit question is answered as the test wants.

#include "zarn/engine_ids.h"
#include "zarn/input_event.h"
#include "zarn/window_rect.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hooktest
{

struct Screenshot
{
    zarn::TextureID texture;
    zarn::StreamPtr jpeg;
};

struct RecordedHooks
{
    // Texture references handed over stay with the test to release.
    std::vector<Screenshot> screenshots;
    std::vector<InputEvent> inputEvents;
    std::vector<int32_t> windowNotifications;
    std::vector<WindowRect> videoModes;
    std::vector<std::string> droppedFiles;
    int focusChanges = 0;
    int quitQuestions = 0;
    bool allowQuit = true;
};

RecordedHooks& Hooks();
// Forgets every recorded call; the game allows quitting again.
void ResetHooks();

// The recorded input events of one type.
std::vector<InputEvent> EventsOfType(InputEventType type);

} // namespace hooktest
