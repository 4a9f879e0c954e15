// The "RawImgui" class and object, and its window, frame and system methods.

#include "gamelib/raw_imgui_lua_proxy.h"

#include "gamelib/imgui_glue.h"
#include "gamelib/raw_imgui_lua_args.h"
#include "zarn/imgui/imgui_compat.h"

#include <algorithm>

using namespace rawimgui;

const char ImguiLuaProxy::sClassName[] = "RawImgui";

// Turns one X row into one table row: X(GetItemWidth, CalcItemWidth) becomes {"GetItemWidth",
// &ImguiLuaProxy::CalcItemWidth, nullptr} with its trailing comma.
#define RAW_IMGUI_ROW(name, method) {#name, &ImguiLuaProxy::method, nullptr},
// The row of nulls marks the end, as the array carries no count. A new method needs a row in the
// header's list and a member function; nothing has to change here.
const Lunar<ImguiLuaProxy>::RegType ImguiLuaProxy::sMethods[] = {
    RAW_IMGUI_METHODS(RAW_IMGUI_ROW){nullptr, nullptr, nullptr},
};
#undef RAW_IMGUI_ROW

// Register comes first, since Push hands out an object of a class that this Lua state must already
// know. lua_setglobal then pops the value that Push left on top.
void RegisterRawImguiLua(lua_State* L, cGame* game)
{
    Lunar<ImguiLuaProxy>::Register(L);
    Lunar<ImguiLuaProxy>::Push(L, new ImguiLuaProxy(game));
    lua_setglobal(L, "TheRawImgui");
}

ImguiLuaProxy::ImguiLuaProxy(cGame* game) : mGame(game)
{
    // The lambda captures nothing, so it can serve as a plain function pointer, and the object
    // travels as the owner argument. At the end of a frame it closes whatever scopes the scripts
    // left open; quiet is inverted because CloseAll takes the opposite sense.
    ImGui_SetFrameEndHook([](void* owner, bool quiet) { static_cast<ImguiLuaProxy*>(owner)->mScopes.CloseAll(!quiet); },
                          this);
}

// The hook holds a bare pointer to this object, so it is cleared here, while mScopes still exists.
ImguiLuaProxy::~ImguiLuaProxy()
{
    ImGui_ClearFrameEndHook(this);
}

// The gate in front of the frame-bound ImGui calls. A false result means the caller must give its
// neutral results and leave ImGui alone.
bool ImguiLuaProxy::InFrame(lua_State* L)
{
    // luaL_error does not return, so nothing below runs during a callback.
    if (mInCallback)
        luaL_error(L, "RawImgui cannot be called from an input text callback");
    if (ImGui::GetCurrentContext() == nullptr || !ImGui_IsFrameOpen())
        return false;
    // The tracker is brought up to date before the caller looks at it, so InFrame has to come
    // before any IsOpen, Open or Close.
    mScopes.Sync();
    return true;
}

// Call it only after InFrame returned true. For a scope that is not open the error names the
// method and the scope, as in "End without ...", and ImGui is never reached.
void ImguiLuaProxy::CloseScope(lua_State* L, ImguiScope scope, const char* method)
{
    if (!mScopes.IsOpen(scope))
        luaL_error(L, "%s without %s", method, ImguiScopeTracker::Name(scope));
    mScopes.Close(scope);
}

// Works in two passes: the texts go into one buffer with their offsets noted, then the offsets
// become pointers. For {"ab", 7} the buffer holds "ab", a zero, "7" and a zero, the offsets are 0
// and 3, and the result has two pointers. Anything but a table gives an empty list.
const std::vector<const char*>& ImguiLuaProxy::PackStrings(lua_State* L, int index, bool /*listsAreTables*/)
{
    mStringBuffer.clear();
    mStringOffsets.clear();
    mStrings.clear();
    if (lua_type(L, index) == LUA_TTABLE)
    {
        // The raw length ignores a __len metamethod, and lua_rawgeti likewise ignores __index.
        const lua_Integer count = lua_Integer(lua_rawlen(L, index));
        for (lua_Integer i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, index, i);
            size_t length = 0;
            // Strings and numbers have a text; anything else shows as an empty label.
            const int type = lua_type(L, -1);
            // lua_tolstring turns a number into a string in place, but only in the copy on the
            // stack, so the script's table keeps its number. An element of another type still
            // takes a slot, which keeps element i at mStrings[i - 1].
            const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, -1, &length) : "";
            mStringOffsets.push_back(mStringBuffer.size());
            mStringBuffer.insert(mStringBuffer.end(), text, text + length);
            mStringBuffer.push_back('\0');
            // Popped only after the copy, because the text belongs to the Lua value.
            lua_pop(L, 1);
        }
    }
    // The buffer has its final size now, so the pointers into it hold.
    for (size_t offset : mStringOffsets)
        mStrings.push_back(mStringBuffer.data() + offset);
    return mStrings;
}

// Answers true whether or not a context or frame exists.
int ImguiLuaProxy::IsImguiEnabled(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int ImguiLuaProxy::ActivateImgui(lua_State*)
{
    return 0;
}

// Skips InFrame, so it neither raises the callback error nor depends on an open frame.
int ImguiLuaProxy::EmergencyCleanUpStackForError(lua_State*)
{
    ImGui_RecoverFromScriptError();
    return 0;
}

// Arguments are read before the frame is checked, so a bad argument raises its error outside a
// frame too. Returns two values, visible and open; outside a frame these are false and the open
// value passed in.
int ImguiLuaProxy::Begin(lua_State* L)
{
    const char* name = ArgString(L, 1);
    bool open = OptBool(L, 2, true);
    const int flags = PublicWindowFlags(OptInteger(L, 3, 0));
    if (name[0] == '\0')
        luaL_argerror(L, 1, "a window needs a name");
    if (!InFrame(L))
    {
        lua_pushboolean(L, 0);
        lua_pushboolean(L, open);
        return 2;
    }
    const bool visible = ImGui::Begin(name, &open, flags);
    // Recorded even when visible is false, because ImGui wants an End for every Begin, whatever it
    // returned.
    mScopes.Open(ImguiScope::Window);
    lua_pushboolean(L, visible);
    lua_pushboolean(L, open);
    return 2;
}

int ImguiLuaProxy::End(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Window, "End");
    return 0;
}

// As with Begin, the scope is opened whatever the result, so EndChild is due even after false. A
// width or height of 0 makes ImGui use the space left in the parent.
int ImguiLuaProxy::BeginChild(lua_State* L)
{
    const char* id = ArgLabel(L, 1);
    const float w = OptFloat(L, 2, 0.0f);
    const float h = OptFloat(L, 3, 0.0f);
    const bool border = OptBool(L, 4, false);
    const int flags = PublicWindowFlags(OptInteger(L, 5, 0));
    if (!InFrame(L))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool visible = ImGui::BeginChild(id, ImVec2(w, h), border, flags);
    mScopes.Open(ImguiScope::Child);
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::EndChild(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Child, "EndChild");
    return 0;
}

// The pivot of (0, 0) makes x and y the window's top left corner. A third argument of 4.0 or "4"
// is not an integer to lua_isinteger and so counts as 0.
int ImguiLuaProxy::SetNextWindowPos(lua_State* L)
{
    const float x = ArgFloat(L, 1);
    const float y = ArgFloat(L, 2);
    // The condition counts only when it is an integer.
    const int cond = lua_isinteger(L, 3) ? CheckCondition(L, 3, SaturatingToInt32(double(lua_tointeger(L, 3)))) : 0;
    if (InFrame(L))
        ImGui::SetNextWindowPos(ImVec2(x, y), cond, ImVec2(0, 0));
    return 0;
}

int ImguiLuaProxy::SetNextWindowSize(lua_State* L)
{
    const float w = ArgFloat(L, 1);
    const float h = ArgFloat(L, 2);
    const int cond = CheckCondition(L, 3, OptInteger(L, 3, 0));
    if (InFrame(L))
        ImGui::SetNextWindowSize(ImVec2(w, h), cond);
    return 0;
}

int ImguiLuaProxy::SetNextWindowBgAlpha(lua_State* L)
{
    const float alpha = ArgFloat(L, 1);
    if (InFrame(L))
        ImGui::SetNextWindowBgAlpha(alpha);
    return 0;
}

int ImguiLuaProxy::SetNextWindowContentSize(lua_State* L)
{
    const float w = ArgFloat(L, 1);
    const float h = ArgFloat(L, 2);
    if (InFrame(L))
        ImGui::SetNextWindowContentSize(ImVec2(w, h));
    return 0;
}

int ImguiLuaProxy::SetNextWindowCollapsed(lua_State* L)
{
    const bool collapsed = ArgBool(L, 1);
    const int cond = CheckCondition(L, 2, OptTruncated(L, 2, 0));
    if (InFrame(L))
        ImGui::SetNextWindowCollapsed(collapsed, cond);
    return 0;
}

int ImguiLuaProxy::SetWindowCollapsed(lua_State* L)
{
    const bool collapsed = ArgBool(L, 1);
    const int cond = CheckCondition(L, 2, OptInteger(L, 2, 0));
    if (InFrame(L))
        ImGui::SetWindowCollapsed(collapsed, cond);
    return 0;
}

// The && keeps ImGui from being asked when InFrame is false, and the script then gets false.
int ImguiLuaProxy::IsWindowAppearing(lua_State* L)
{
    lua_pushboolean(L, InFrame(L) && ImGui::IsWindowAppearing());
    return 1;
}

int ImguiLuaProxy::IsWindowFocused(lua_State* L)
{
    const int flags = OptInteger(L, 1, 0);
    lua_pushboolean(L, InFrame(L) && ImGui::IsWindowFocused(flags));
    return 1;
}

int ImguiLuaProxy::IsWindowCollapsed(lua_State* L)
{
    lua_pushboolean(L, InFrame(L) && ImGui::IsWindowCollapsed());
    return 1;
}

int ImguiLuaProxy::GetWindowSize(lua_State* L)
{
    PushVec2(L, InFrame(L) ? ImGui::GetWindowSize() : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetWindowPos(lua_State* L)
{
    PushVec2(L, InFrame(L) ? ImGui::GetWindowPos() : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetContentRegionAvail(lua_State* L)
{
    PushVec2(L, InFrame(L) ? ImGui::GetContentRegionAvail() : ImVec2(0, 0));
    return 2;
}

// Unlike Begin, the scope is recorded only when ImGui returns true, so EndMainMenuBar after a
// false result raises an error.
int ImguiLuaProxy::BeginMainMenuBar(lua_State* L)
{
    bool visible = false;
    if (InFrame(L))
    {
        // ImGui stops the program on a menu bar begun inside itself.
        if (mScopes.IsOpen(ImguiScope::MainMenuBar))
            return luaL_error(L, "BeginMainMenuBar inside the main menu bar");
        if ((visible = ImGui::BeginMainMenuBar()))
            mScopes.Open(ImguiScope::MainMenuBar);
    }
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::EndMainMenuBar(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::MainMenuBar, "EndMainMenuBar");
    return 0;
}

// Follows BeginMainMenuBar: a scope is opened only on true, and EndMenuBar belongs only to that
// case.
int ImguiLuaProxy::BeginMenuBar(lua_State* L)
{
    bool visible = false;
    if (InFrame(L))
    {
        // ImGui's own mark, as a disabled block or a group may stand between the two.
        if (mScopes.IsInnermost(ImguiScope::MenuBar) || mScopes.IsInnermost(ImguiScope::MainMenuBar) ||
            ImGui::GetCurrentWindow()->DC.MenuBarAppending)
            return luaL_error(L, "BeginMenuBar inside the window's menu bar");
        if ((visible = ImGui::BeginMenuBar()))
            mScopes.Open(ImguiScope::MenuBar);
    }
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::EndMenuBar(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::MenuBar, "EndMenuBar");
    return 0;
}

// Needs a context but no open frame, so it also works between frames and inside an input text
// callback.
int ImguiLuaProxy::GetFramerate(lua_State* L)
{
    lua_pushnumber(L, ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().Framerate : 0.0f);
    return 1;
}

int ImguiLuaProxy::DisplaySize(lua_State* L)
{
    PushVec2(L, ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().DisplaySize : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetDisplayScale(lua_State* L)
{
    lua_pushnumber(L, ImGui_GetDisplayScale());
    return 1;
}

// Holds the scale between 0.5 and 2: 3 becomes 2, 0.1 becomes 0.5 and 1.25 stays.
int ImguiLuaProxy::SetDisplayScale(lua_State* L)
{
    const float scale = ArgFloat(L, 1);
    // NaN takes the smallest scale.
    ImGui_SetDisplayScale(scale >= 0.5f ? std::min(scale, 2.0f) : 0.5f);
    return 0;
}

int ImguiLuaProxy::ToggleInputPassthrough(lua_State*)
{
    ImGui_SetInputPassthrough(!ImGui_GetInputPassthrough());
    return 0;
}

int ImguiLuaProxy::WantCaptureMouse(lua_State* L)
{
    lua_pushboolean(L, ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureMouse);
    return 1;
}

int ImguiLuaProxy::WantCaptureKeyboard(lua_State* L)
{
    lua_pushboolean(L, ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureKeyboard);
    return 1;
}

int ImguiLuaProxy::WantTextInput(lua_State* L)
{
    lua_pushboolean(L, ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput);
    return 1;
}

int ImguiLuaProxy::GetClipboardText(lua_State* L)
{
    const char* text = ImGui::GetCurrentContext() != nullptr ? ImGui::GetClipboardText() : nullptr;
    // lua_pushstring would push nil for a null pointer; the empty string keeps the result a
    // string.
    lua_pushstring(L, text != nullptr ? text : "");
    return 1;
}

int ImguiLuaProxy::SetClipboardText(lua_State* L)
{
    const char* text = ArgString(L, 1);
    if (ImGui::GetCurrentContext() != nullptr)
        ImGui::SetClipboardText(text);
    return 0;
}

// open starts as true on each call, so the script sees false only from a call in which ImGui
// cleared it. No scope is recorded, as ShowDemoWindow ends its own window.
int ImguiLuaProxy::ShowTestWindow(lua_State* L)
{
    bool open = true;
    if (InFrame(L))
        ImGui::ShowDemoWindow(&open);
    lua_pushboolean(L, open);
    return 1;
}
