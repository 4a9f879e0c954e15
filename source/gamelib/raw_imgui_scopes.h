#pragma once
// What the scripts have opened in ImGui through "RawImgui" this frame: the begin/end scopes in order, and in each
// scope the pushes the scripts made (IDs, item widths, text wrap positions, clip rectangles, the window's
// draw-list clip rectangles, old-style columns begun in a table). Debian's ImGui aborts on an unbalanced stack,
// so the methods ask here first: an end or pop without its begin or push is refused (the method raises a Lua
// error), and an end that skips scopes opened after its begin closes those first, with a warning. Style colours
// and variables are global in ImGui and checked against its own stacks.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ImGuiWindow;

enum class ImguiScope : uint8_t
{
    Window,
    Child,
    Tooltip,
    Popup,
    Menu,
    MenuBar,
    MainMenuBar,
    TabBar,
    TabItem,
    Tree,
    Table,
    Group,
    Disabled,
};

enum class ImguiPush : uint8_t
{
    Id,
    ItemWidth,
    TextWrapPos,
    ClipRect,
    WindowDrawClipRect,
    // Old-style columns begun inside a table: on or off, not a stack.
    Columns,
    Count
};

class ImguiScopeTracker
{
public:
    // Forgets what an earlier frame left (the frame's end closed it).
    void Sync();
    // After the ImGui call that opened it.
    void Open(ImguiScope scope);
    // Whether a scope of that kind is open.
    bool IsOpen(ImguiScope scope) const;
    // Whether the innermost scope is of that kind.
    bool IsInnermost(ImguiScope scope) const;
    // Whether a scope of the first kind was opened after the last one of the second kind, and is still open.
    bool IsOpenInside(ImguiScope scope, ImguiScope outer) const;
    // Closes, innermost first, the scopes opened after the last scope of that kind and what they and it still
    // have pushed, then ends that scope itself. False when no scope of that kind is open (nothing is done).
    bool Close(ImguiScope scope);
    // At the frame's end: closes every scope of this frame still open, innermost first, with what each pushed.
    void CloseAll(bool warn);
    void Pushed(ImguiPush push);
    // Whether the innermost scope (or the frame) has a push of that kind left to pop; counts the pop when it has.
    bool Pop(ImguiPush push);
    // Whether the innermost scope holds one push of that kind or none, for state that is on or off.
    void MarkPushed(ImguiPush push, bool on);
    bool HasPushed(ImguiPush push) const;
    // Drops every pushed draw-list clip rectangle of the foreground (2) or background (3) list: the pushes of
    // the whole frame, which no scope owns.
    void PushedFrameClip(int list);
    bool PopFrameClip(int list);

    static const char* Name(ImguiScope scope);

private:
    struct Level
    {
        ImguiScope scope = ImguiScope::Window;
        uint32_t pushes[size_t(ImguiPush::Count)] = {};
    };

    // Warns of the pushes left over unless the closer is null, and of the scope itself when something else closes
    // it: the closer names what ("enclosing end", "frame's end"); "" is the scope's own end.
    void CloseInnermost(const char* closer);
    void PopLeftovers(Level& level, bool warn);

    std::vector<Level> mLevels; // mLevels[0] is the frame itself
    uint32_t mFrameClips[2] = {};
    int mFrame = -1;
};
