// Input through SDL's own event queue: what the pump makes of keys, text compositions, the mouse and
// dropped files.

#include "window_fixture.h"
#include "zarn/controller_inputs.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The Push helpers only put events on SDL's queue; nothing reaches the engine until PumpEvents()
// runs. A test can therefore queue a whole sequence, pump once and compare what the game's hook
// recorded.
class EventPumpTest : public WindowTest
{
protected:
    // Only the scancode and the modifiers are filled in. The keycode in keysym.sym stays zero, so
    // the keys the tests expect have to be derived from the scancode. SDL_PushEvent copies the
    // event into the queue, which is why a local is enough.
    static void PushKey(bool down, SDL_Scancode scancode, uint16_t modifiers = KMOD_NONE, bool repeat = false)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    }

    static void PushTextEditing(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTEDITING;
        // The event was zeroed, so copying at most size - 1 bytes leaves a terminator even when
        // the text is cut short.
        std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
        event.edit.length = static_cast<Sint32>(std::strlen(text));
        SDL_PushEvent(&event);
    }

    static void PushTextInput(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    }

    // Returns a copy, so a test's list does not change if more events are pumped later.
    static std::vector<InputEvent> Recorded() { return hooktest::Hooks().inputEvents; }
};

// The first four fields describe the SDL event to push, the last three what the recorded engine
// event must hold.
struct KeyCase
{
    bool down;
    bool repeat;
    SDL_Scancode scancode;
    uint16_t modifiers;
    InputEventType type;
    int32_t key;
    int32_t expectedModifiers;
};

TEST_F(EventPumpTest, KeysBecomeKeyEventsInSdlOrder)
{
    // The engine has its own modifier bits: KMOD_LSHIFT is 0x0001 in SDL and arrives as 0x10,
    // KMOD_RALT is 0x0200 and arrives as 0x02. Left control with right shift sets two bits at
    // once, giving 0x24. F5 is written as Key_F1 + 4 because the function key codes are
    // consecutive.
    const KeyCase cases[] = {
        {true, false, SDL_SCANCODE_A, KMOD_NONE, InputEventType::KeyboardKeyDown, Key_A, 0},
        {true, true, SDL_SCANCODE_A, KMOD_LSHIFT, InputEventType::KeyboardKeyRepeat, Key_A, 0x10},
        {false, false, SDL_SCANCODE_A, KMOD_NONE, InputEventType::KeyboardKeyUp, Key_A, 0},
        {true, false, SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_RSHIFT, InputEventType::KeyboardKeyDown, Key_F1 + 4, 0x24},
        {true, false, SDL_SCANCODE_KP_ENTER, KMOD_RALT, InputEventType::KeyboardKeyDown, Key_KeypadEnter, 0x02},
        {false, false, SDL_SCANCODE_ESCAPE, KMOD_RGUI, InputEventType::KeyboardKeyUp, Key_Escape, 0x80},
    };
    // All six are queued before the single pump, so the comparison by index below also checks that
    // their order is kept.
    for (const KeyCase& c : cases)
        PushKey(c.down, c.scancode, c.modifiers, c.repeat);
    PumpEvents();

    const std::vector<InputEvent> events = Recorded();
    // Fatal on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(events.size(), std::size(cases));
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].GetType(), cases[i].type) << "event " << i;
        EXPECT_EQ(events[i].GetKey(), cases[i].key) << "event " << i;
        EXPECT_EQ(events[i].GetModifiers(), cases[i].expectedModifiers) << "event " << i;
    }
}

TEST_F(EventPumpTest, AKeyWithoutACodeIsOnlyReportedWhenReleased)
{
    // Four events go in and one comes out. The press and the repeat of scancode 100 vanish, its
    // release arrives as Key_None, and the press of 300 vanishes too.
    PushKey(true, static_cast<SDL_Scancode>(100));
    PushKey(true, static_cast<SDL_Scancode>(100), KMOD_NONE, true);
    PushKey(false, static_cast<SDL_Scancode>(100));
    PushKey(true, static_cast<SDL_Scancode>(300)); // above the table
    PumpEvents();

    const std::vector<InputEvent> events = Recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetType(), InputEventType::KeyboardKeyUp);
    EXPECT_EQ(events[0].GetKey(), Key_None);
}

TEST_F(EventPumpTest, EditingKeysBelongToAnOpenCompositionUntilItIsCommitted)
{
    // Pressed and released while composing, these eight keys make sixteen events, none of which
    // may reach the game: they steer the composition and would otherwise also edit the game's own
    // text.
    const SDL_Scancode editingKeys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_TAB,   SDL_SCANCODE_BACKSPACE,
                                        SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,  SDL_SCANCODE_LEFT,
                                        SDL_SCANCODE_RIGHT,  SDL_SCANCODE_DELETE};
    PushTextEditing("ka");
    for (SDL_Scancode scancode : editingKeys)
    {
        PushKey(true, scancode);
        PushKey(false, scancode);
    }
    // Other keys still go through while composing.
    PushKey(true, SDL_SCANCODE_ESCAPE);
    // Three UTF-8 bytes for a single character. Committing closes the composition, so the
    // Backspace press and the Left release queued after it are ordinary keys again.
    PushTextInput("\xE3\x81\x8B"); // the committed text
    PushKey(true, SDL_SCANCODE_BACKSPACE);
    PushKey(false, SDL_SCANCODE_LEFT);
    PumpEvents();

    const std::vector<InputEvent> events = Recorded();
    // Of 21 queued events five remain: the edit, Escape, the committed text, Backspace and the
    // release of Left. That release is passed on although no press of Left was ever reported.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].GetType(), InputEventType::TextEditEvent);
    EXPECT_STREQ(events[0].GetText(), "ka");
    EXPECT_EQ(events[1].GetType(), InputEventType::KeyboardKeyDown);
    EXPECT_EQ(events[1].GetKey(), Key_Escape);
    EXPECT_EQ(events[2].GetType(), InputEventType::TextInputEvent);
    EXPECT_STREQ(events[2].GetText(), "\xE3\x81\x8B");
    EXPECT_EQ(events[3].GetType(), InputEventType::KeyboardKeyDown);
    EXPECT_EQ(events[3].GetKey(), Key_Backspace);
    EXPECT_EQ(events[4].GetType(), InputEventType::KeyboardKeyUp);
    EXPECT_EQ(events[4].GetKey(), Key_Left);
    EXPECT_FALSE(zarninternal::IsTextEditing());
}

TEST_F(EventPumpTest, ACancelledCompositionIsReportedAndEndsComposing)
{
    PushTextEditing("ni");
    PushTextEditing("");
    PushKey(true, SDL_SCANCODE_BACKSPACE);
    PumpEvents();

    const std::vector<InputEvent> events = Recorded();
    // Both edits reach the game, the cancelling one included, so it can take the unfinished text
    // off the screen. Backspace then arrives as a normal key, where an open composition would have
    // swallowed it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].GetType(), InputEventType::TextEditEvent);
    EXPECT_STREQ(events[1].GetText(), "");
    EXPECT_EQ(events[2].GetType(), InputEventType::KeyboardKeyDown);
    EXPECT_EQ(events[2].GetKey(), Key_Backspace);
}

TEST_F(EventPumpTest, MousePositionsArriveInRenderTargetCoordinates)
{
    // A 1280 x 720 window showing a 2560 x 1440 render target (a high-DPI display).
    zarninternal::GetWindowState().windowed.width = 2560;
    zarninternal::GetWindowState().windowed.height = 1440;

    // Both axes scale by 2: the motion to (640, 360) must arrive as (1280, 720), the presses at
    // (1, 719) as (2, 1438) and the release at (100, 50) as (200, 100).
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(mWindow);
    motion.motion.x = 640;
    motion.motion.y = 360;
    SDL_PushEvent(&motion);
    const uint8_t buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2};
    for (uint8_t button : buttons)
    {
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.windowID = SDL_GetWindowID(mWindow);
        press.button.button = button;
        press.button.state = SDL_PRESSED;
        press.button.x = 1;
        press.button.y = 719;
        SDL_PushEvent(&press);
    }
    SDL_Event release{};
    release.type = SDL_MOUSEBUTTONUP;
    release.button.windowID = SDL_GetWindowID(mWindow);
    release.button.button = SDL_BUTTON_RIGHT;
    release.button.x = 100;
    release.button.y = 50;
    SDL_PushEvent(&release);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(mWindow);
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);
    PumpEvents();

    const std::vector<InputEvent> events = Recorded();
    ASSERT_EQ(events.size(), 6u) << "the fourth and fifth buttons produce nothing";
    EXPECT_EQ(events[0].GetType(), InputEventType::MouseMove);
    EXPECT_EQ(events[0].GetMouseX(), 1280);
    EXPECT_EQ(events[0].GetMouseY(), 720);
    // SDL numbers its buttons from 1 as left, middle, right; the engine counts from 0 in the same
    // order, so the loop index is the expected button.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(events[1 + i].GetType(), InputEventType::MouseButtonDown);
        EXPECT_EQ(events[1 + i].GetMouseButton(), i);
        EXPECT_EQ(events[1 + i].GetMouseX(), 2);
        EXPECT_EQ(events[1 + i].GetMouseY(), 1438);
    }
    EXPECT_EQ(events[4].GetType(), InputEventType::MouseButtonUp);
    EXPECT_EQ(events[4].GetMouseButton(), MouseButton_Right);
    EXPECT_EQ(events[4].GetMouseX(), 200);
    EXPECT_EQ(events[4].GetMouseY(), 100);
    EXPECT_EQ(events[5].GetType(), InputEventType::MouseWheel);
    // The wheel delta is a step count, not a position: it keeps its sign and is not scaled.
    EXPECT_EQ(events[5].GetWheelDelta(), -2);
}

TEST_F(EventPumpTest, AWindowWithoutAreaLeavesPositionsUnscaledInsteadOfDividingByZero)
{
    struct Case
    {
        int32_t value;
        int32_t renderExtent;
        int32_t windowExtent;
        int32_t expected;
    };
    // The result is value * renderExtent / windowExtent, rounded down for these inputs: 359 * 1080
    // / 720 is 538.5 and gives 538. Dividing 1080 by 720 first would give 1 and leave 359. A
    // window extent of 0 or -1 returns the value as it came.
    const Case cases[] = {
        {640, 2560, 1280, 1280},
        {359, 1080, 720, 538},
        {100, 1920, 0, 100},
        {100, 1920, -1, 100},
        // Multiplied before it is divided, in a width that cannot overflow.
        {30000, 30000, 1, 900000000},
        {1, 3, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zarninternal::ScaleWindowCoordinate(c.value, c.renderExtent, c.windowExtent), c.expected)
            << c.value << " * " << c.renderExtent << " / " << c.windowExtent;
}

// A drop event carrying a copy of the text, as SDL makes it (the receiver frees it).
void PushDrop(uint32_t type, const char* text, SDL_Window* window)
{
    SDL_Event drop{};
    drop.type = type;
    const size_t size = std::strlen(text) + 1;
    // Allocated with SDL_malloc because the receiver of a drop event releases the text with
    // SDL_free; memory from new or a string's buffer would not match. The size includes the
    // terminator.
    drop.drop.file = static_cast<char*>(SDL_malloc(size));
    std::memcpy(drop.drop.file, text, size);
    drop.drop.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&drop);
}

TEST_F(EventPumpTest, ADroppedFileReachesTheGame)
{
    const char path[] = "/home/player/mods/my mod.zip";
    PushDrop(SDL_DROPFILE, path, mWindow);
    PumpEvents();
    ASSERT_EQ(hooktest::Hooks().droppedFiles.size(), 1u);
    // The hook stored the path as a std::string, so it can still be read after the pump has
    // released SDL's copy. The space in the path must survive too.
    EXPECT_EQ(hooktest::Hooks().droppedFiles[0], path);
}

// Dropped text is ignored; its copy must still be freed (the leak check of the sanitizer build sees it).
TEST_F(EventPumpTest, DroppedTextIsIgnoredAndFreed)
{
    PushDrop(SDL_DROPTEXT, "some dragged words, kept by no one", mWindow);
    PumpEvents();
    EXPECT_TRUE(hooktest::Hooks().droppedFiles.empty());
}

TEST_F(EventPumpTest, ControllerDeviceEventsAskTheControllersToLookAgain)
{
    SdlControllerInputs controllers;
    zarninternal::SetControllerInputs(&controllers);
    // A newly set controller object scans on the first pump without any device event. That scan
    // has to be over before the log is cleared, or the check for silence below would find its
    // message.
    PumpEvents(); // the first scan
    zarntest::ClearCapturedLog();
    PumpEvents();
    EXPECT_FALSE(LogHas("Considering")) << "no scan without a device change";

    for (uint32_t type : {SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED, SDL_CONTROLLERDEVICEREMAPPED})
    {
        // Cleared for each event type, so one type's scan cannot satisfy the check of the next.
        zarntest::ClearCapturedLog();
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
        PumpEvents();
        EXPECT_TRUE(LogHas("[zarn input] Considering 0 potential Game Controllers..."))
            << "event 0x" << std::hex << type;
    }
    // The engine holds a plain pointer to the local object, so it must be reset before the object
    // is destroyed at the end of the test.
    zarninternal::SetControllerInputs(nullptr);
}

} // namespace
