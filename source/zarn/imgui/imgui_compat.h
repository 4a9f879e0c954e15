#pragma once
// Dear ImGui as Debian builds it (1.86), reached through the names of the later interface the developer tools are
// written to. Everything that differs between the two lives here:
// - named keys and modifiers: 1.86 knows only io.KeysDown[512] plus a key map for a few keys, so the keys below
//   are our own indices into io.KeysDown, and the modifiers set io.KeyCtrl/KeyShift/KeyAlt/KeySuper;
// - the input queue: 1.86 reads the input state once per frame, so events are queued here and applied before each
//   new frame, a key or button that changes twice waiting for the next frame (a press and a release within one
//   frame then still count as a click);
// - SeparatorText and the ImageButton that takes its own identifier;
// - SetNextItemAllowOverlap, which 1.86 does not have: nothing is done; SetNextFrameWantCaptureMouse, which
//   1.86 calls CaptureMouseFromApp.
// Debian builds ImGui with its assertions on, and a failed one aborts the process: callers keep every begin/end
// and push/pop balanced.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ImGuiCompat
{

// Keys, as indices into io.KeysDown. 0 is no key.
enum Key : int
{
    Key_None = 0,
    Key_Tab,
    Key_LeftArrow,
    Key_RightArrow,
    Key_UpArrow,
    Key_DownArrow,
    Key_PageUp,
    Key_PageDown,
    Key_Home,
    Key_End,
    Key_Insert,
    Key_Delete,
    Key_Backspace,
    Key_Space,
    Key_Enter,
    Key_Escape,
    Key_PrintScreen,
    Key_Apostrophe,
    Key_Comma,
    Key_Minus,
    Key_Period,
    Key_Slash,
    Key_Semicolon,
    Key_Equal,
    Key_LeftBracket,
    Key_Backslash,
    Key_RightBracket,
    Key_GraveAccent,
    Key_0, // to Key_9
    Key_9 = Key_0 + 9,
    Key_A, // to Key_Z
    Key_Z = Key_A + 25,
    Key_F1, // to Key_F12
    Key_F12 = Key_F1 + 11,
    Key_Keypad0, // to Key_Keypad9
    Key_Keypad9 = Key_Keypad0 + 9,
    Key_GamepadStart,
    Key_GamepadBack,
    Key_GamepadFaceLeft,
    Key_GamepadFaceRight,
    Key_GamepadFaceUp,
    Key_GamepadFaceDown,
    Key_GamepadDpadLeft,
    Key_GamepadDpadRight,
    Key_GamepadDpadUp,
    Key_GamepadDpadDown,
    Key_GamepadL1,
    Key_GamepadR1,
    Key_GamepadL2,
    Key_GamepadR2,
    Key_GamepadL3,
    Key_GamepadR3,
    Key_GamepadLStickLeft,
    Key_GamepadLStickRight,
    Key_GamepadLStickUp,
    Key_GamepadLStickDown,
    Key_GamepadRStickLeft,
    Key_GamepadRStickRight,
    Key_GamepadRStickUp,
    Key_GamepadRStickDown,
    Key_Count
};
static_assert(Key_Count <= 512, "keys index io.KeysDown");

// Modifiers: values outside the key range, as the later interface keeps them.
enum Mod : int
{
    Mod_Ctrl = 1 << 12,
    Mod_Shift = 1 << 13,
    Mod_Alt = 1 << 14,
    Mod_Super = 1 << 15,
};

inline bool IsModifier(int key)
{
    return key == Mod_Ctrl || key == Mod_Shift || key == Mod_Alt || key == Mod_Super;
}

// The key map 1.86 reads for its own navigation and text editing.
inline void ConfigureKeyMap(ImGuiIO& io)
{
    io.KeyMap[ImGuiKey_Tab] = Key_Tab;
    io.KeyMap[ImGuiKey_LeftArrow] = Key_LeftArrow;
    io.KeyMap[ImGuiKey_RightArrow] = Key_RightArrow;
    io.KeyMap[ImGuiKey_UpArrow] = Key_UpArrow;
    io.KeyMap[ImGuiKey_DownArrow] = Key_DownArrow;
    io.KeyMap[ImGuiKey_PageUp] = Key_PageUp;
    io.KeyMap[ImGuiKey_PageDown] = Key_PageDown;
    io.KeyMap[ImGuiKey_Home] = Key_Home;
    io.KeyMap[ImGuiKey_End] = Key_End;
    io.KeyMap[ImGuiKey_Insert] = Key_Insert;
    io.KeyMap[ImGuiKey_Delete] = Key_Delete;
    io.KeyMap[ImGuiKey_Backspace] = Key_Backspace;
    io.KeyMap[ImGuiKey_Space] = Key_Space;
    io.KeyMap[ImGuiKey_Enter] = Key_Enter;
    io.KeyMap[ImGuiKey_Escape] = Key_Escape;
    // Keypad Enter arrives as Enter already.
    io.KeyMap[ImGuiKey_KeyPadEnter] = Key_Enter;
    io.KeyMap[ImGuiKey_A] = Key_A;
    io.KeyMap[ImGuiKey_C] = Key_A + ('C' - 'A');
    io.KeyMap[ImGuiKey_V] = Key_A + ('V' - 'A');
    io.KeyMap[ImGuiKey_X] = Key_A + ('X' - 'A');
    io.KeyMap[ImGuiKey_Y] = Key_A + ('Y' - 'A');
    io.KeyMap[ImGuiKey_Z] = Key_Z;
}

// The queue of input events between two frames.
struct QueuedInput
{
    enum Kind : uint8_t
    {
        KeyEvent,
        MousePos,
        MouseButton,
        MouseWheel,
        Text,
    };
    Kind kind = KeyEvent;
    bool down = false;
    int index = 0; // key, modifier or mouse button
    float x = 0.0f;
    float y = 0.0f;
    char text[32] = {};
};

// Events beyond this many between two frames are dropped.
constexpr size_t kMaxQueuedInputs = 1024;

inline std::vector<QueuedInput>& InputQueue()
{
    static std::vector<QueuedInput> sQueue;
    return sQueue;
}

inline void Enqueue(const QueuedInput& input)
{
    std::vector<QueuedInput>& queue = InputQueue();
    if (queue.size() < kMaxQueuedInputs)
        queue.push_back(input);
}

// A key of the enumeration above or a modifier; anything else is ignored.
inline void AddKeyEvent(int key, bool down)
{
    if (!IsModifier(key) && (key <= Key_None || key >= Key_Count))
        return;
    QueuedInput input;
    input.kind = QueuedInput::KeyEvent;
    input.index = key;
    input.down = down;
    Enqueue(input);
}

inline void AddMousePosEvent(float x, float y)
{
    QueuedInput input;
    input.kind = QueuedInput::MousePos;
    input.x = x;
    input.y = y;
    Enqueue(input);
}

inline void AddMouseButtonEvent(int button, bool down)
{
    if (button < 0 || button >= IM_ARRAYSIZE(ImGuiIO::MouseDown))
        return;
    QueuedInput input;
    input.kind = QueuedInput::MouseButton;
    input.index = button;
    input.down = down;
    Enqueue(input);
}

inline void AddMouseWheelEvent(float horizontal, float vertical)
{
    QueuedInput input;
    input.kind = QueuedInput::MouseWheel;
    input.x = horizontal;
    input.y = vertical;
    Enqueue(input);
}

// At most 31 bytes of UTF-8 a call.
inline void AddInputCharactersUTF8(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    QueuedInput input;
    input.kind = QueuedInput::Text;
    std::strncpy(input.text, text, sizeof(input.text) - 1);
    Enqueue(input);
}

inline bool* ModifierFlag(ImGuiIO& io, int modifier)
{
    switch (modifier)
    {
    case Mod_Ctrl:
        return &io.KeyCtrl;
    case Mod_Shift:
        return &io.KeyShift;
    case Mod_Alt:
        return &io.KeyAlt;
    default:
        return &io.KeySuper;
    }
}

// Applies the queued events in order until one would change a key, modifier or button a second time (or move the
// mouse after a button changed); it and the rest wait for the next frame.
inline void ApplyQueuedInput(ImGuiIO& io)
{
    std::vector<QueuedInput>& queue = InputQueue();
    bool keyChanged[Key_Count] = {};
    bool modifierChanged[4] = {};
    bool buttonChanged[IM_ARRAYSIZE(ImGuiIO::MouseDown)] = {};
    bool anyButtonChanged = false;
    size_t applied = 0;
    for (; applied < queue.size(); ++applied)
    {
        const QueuedInput& input = queue[applied];
        if (input.kind == QueuedInput::KeyEvent && IsModifier(input.index))
        {
            bool* flag = ModifierFlag(io, input.index);
            const int slot = input.index == Mod_Ctrl ? 0 : input.index == Mod_Shift ? 1 : input.index == Mod_Alt ? 2 : 3;
            if (*flag != input.down)
            {
                if (modifierChanged[slot])
                    break;
                modifierChanged[slot] = true;
            }
            *flag = input.down;
        }
        else if (input.kind == QueuedInput::KeyEvent)
        {
            if (io.KeysDown[input.index] != input.down)
            {
                if (keyChanged[input.index])
                    break;
                keyChanged[input.index] = true;
            }
            io.KeysDown[input.index] = input.down;
        }
        else if (input.kind == QueuedInput::MouseButton)
        {
            if (io.MouseDown[input.index] != input.down)
            {
                if (buttonChanged[input.index])
                    break;
                buttonChanged[input.index] = true;
                anyButtonChanged = true;
            }
            io.MouseDown[input.index] = input.down;
        }
        else if (input.kind == QueuedInput::MousePos)
        {
            if (anyButtonChanged && (io.MousePos.x != input.x || io.MousePos.y != input.y))
                break;
            io.MousePos = ImVec2(input.x, input.y);
        }
        else if (input.kind == QueuedInput::MouseWheel)
        {
            io.MouseWheelH += input.x;
            io.MouseWheel += input.y;
        }
        else
        {
            io.AddInputCharactersUTF8(input.text);
        }
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(applied));
}

inline void ClearQueuedInput()
{
    InputQueue().clear();
}

inline bool IsKeyDown(Key key)
{
    return ImGui::IsKeyDown(key);
}

inline bool IsKeyPressed(Key key, bool repeat = true)
{
    return ImGui::IsKeyPressed(key, repeat);
}

// A label between two horizontal lines, as the later interface draws it (text 20 pixels from the left edge).
inline void SeparatorText(const char* label)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 padding(20.0f, 3.0f);
    const float border = 3.0f;
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 position = window->DC.CursorPos;
    const float width = ImMax(ImGui::GetContentRegionAvail().x, labelSize.x + padding.x * 2.0f);
    const float height = ImMax(labelSize.y + padding.y * 2.0f, border);
    const ImRect box(position, ImVec2(position.x + width, position.y + height));
    ImGui::ItemSize(ImVec2(0.0f, height), 0.0f);
    if (!ImGui::ItemAdd(box, 0))
        return;
    const float middle = ImFloor(position.y + height * 0.5f);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float labelX = position.x + padding.x;
    const float spacing = style.ItemSpacing.x;
    if (labelX - spacing > box.Min.x)
        window->DrawList->AddLine(ImVec2(box.Min.x, middle), ImVec2(labelX - spacing, middle), colour, border);
    if (labelX + labelSize.x + spacing < box.Max.x)
        window->DrawList->AddLine(ImVec2(labelX + labelSize.x + spacing, middle), ImVec2(box.Max.x, middle), colour,
                                  border);
    ImGui::RenderTextEllipsis(window->DrawList, ImVec2(labelX, position.y + padding.y),
                              ImVec2(box.Max.x, box.Max.y), box.Max.x, box.Max.x, label, nullptr, &labelSize);
}

// The image button named by its own identifier; 1.86 names it by its texture, so the identifier is pushed around it.
inline bool ImageButton(const char* id, ImTextureID texture, const ImVec2& size, const ImVec2& uv0, const ImVec2& uv1,
                        const ImVec4& background, const ImVec4& tint)
{
    ImGui::PushID(id);
    const bool pressed = ImGui::ImageButton(texture, size, uv0, uv1, -1, background, tint);
    ImGui::PopID();
    return pressed;
}

inline void SetNextItemAllowOverlap() {}

inline void SetNextFrameWantCaptureMouse(bool capture)
{
    ImGui::CaptureMouseFromApp(capture);
}

} // namespace ImGuiCompat
