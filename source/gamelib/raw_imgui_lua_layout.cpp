// "RawImgui" layout, cursor, text, tooltip and button methods.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace rawimgui;

namespace
{

// A cursor at NaN is nowhere a table's end can find it again, which stopped the game there.
float CursorCoordinate(lua_State* L, int index)
{
    return Bounded(ArgFloat(L, index), kMaxDrawExtent);
}

// Widgets draw in proportion to their width: a colour picker's hue wheel a billion pixels wide took so many
// points that ImGui's outline of it overflowed the stack.
float ItemWidth(float width)
{
    return Bounded(width, kMaxDrawExtent);
}

} // namespace

// Outside a frame this does nothing and raises no error, since ImGui has no window to add to then.
// The other methods here keep to the same rule, and those that return values give neutral ones.
int ImguiLuaProxy::Separator(lua_State* L)
{
    if (InFrame(L))
        ImGui::Separator();
    return 0;
}

int ImguiLuaProxy::Spacing(lua_State* L)
{
    if (InFrame(L))
        ImGui::Spacing();
    return 0;
}

int ImguiLuaProxy::NewLine(lua_State* L)
{
    if (InFrame(L))
        ImGui::NewLine();
    return 0;
}

int ImguiLuaProxy::Bullet(lua_State* L)
{
    if (InFrame(L))
        ImGui::Bullet();
    return 0;
}

int ImguiLuaProxy::AlignTextToFramePadding(lua_State* L)
{
    if (InFrame(L))
        ImGui::AlignTextToFramePadding();
    return 0;
}

int ImguiLuaProxy::SeparatorText(lua_State* L)
{
    const char* label = ArgString(L, 1);
    if (InFrame(L))
        ImGuiCompat::SeparatorText(label);
    return 0;
}

int ImguiLuaProxy::SameLine(lua_State* L)
{
    // An offset of 0 continues right after the previous item, while another value places the next
    // item that far from the line's start. A script that wants the style's usual gap passes -1 as
    // the second argument.
    const float offset = OptFloat(L, 1, 0.0f);
    // 0, not ImGui's -1: without arguments no gap is left.
    const float spacing = OptFloat(L, 2, 0.0f);
    if (InFrame(L))
        ImGui::SameLine(offset, spacing);
    return 0;
}

int ImguiLuaProxy::Indent(lua_State* L)
{
    // 0 stands for the style's indent width. Unindent reads it the same way, so a script that
    // gives a width here has to give the same one there.
    const float w = OptFloat(L, 1, 0.0f);
    if (InFrame(L))
        ImGui::Indent(w);
    return 0;
}

int ImguiLuaProxy::Unindent(lua_State* L)
{
    const float w = OptFloat(L, 1, 0.0f);
    if (InFrame(L))
        ImGui::Unindent(w);
    return 0;
}

int ImguiLuaProxy::Dummy(lua_State* L)
{
    const float w = ArgFloat(L, 1);
    const float h = ArgFloat(L, 2);
    if (InFrame(L))
        ImGui::Dummy(ImVec2(w, h));
    return 0;
}

// The group is recorded in mScopes after ImGui has opened it, and only within a frame, so the
// record matches what ImGui has open.
int ImguiLuaProxy::BeginGroup(lua_State* L)
{
    if (InFrame(L))
    {
        ImGui::BeginGroup();
        mScopes.Open(ImguiScope::Group);
    }
    return 0;
}

int ImguiLuaProxy::EndGroup(lua_State* L)
{
    // Closed through CloseScope instead of by a direct ImGui call, so that the end is matched with
    // the recorded begin.
    if (InFrame(L))
        CloseScope(L, ImguiScope::Group, "EndGroup");
    return 0;
}

// Each push is recorded by kind, which lets PopItemWidth tell whether there is one of its own to
// undo.
int ImguiLuaProxy::PushItemWidth(lua_State* L)
{
    const float w = ItemWidth(ArgFloat(L, 1));
    if (InFrame(L))
    {
        ImGui::PushItemWidth(w);
        mScopes.Pushed(ImguiPush::ItemWidth);
    }
    return 0;
}

int ImguiLuaProxy::PopItemWidth(lua_State* L)
{
    // A pop outside a frame is ignored because the push was ignored there too, so a matched pair
    // stays balanced either way.
    if (!InFrame(L))
        return 0;
    // The record is consulted before ImGui is touched. A pop too many becomes a Lua error that the
    // script can see, and ImGui's own stack is not taken below what was pushed.
    if (!mScopes.Pop(ImguiPush::ItemWidth))
        return luaL_error(L, "PopItemWidth without PushItemWidth");
    ImGui::PopItemWidth();
    return 0;
}

int ImguiLuaProxy::SetNextItemWidth(lua_State* L)
{
    // ImGui reads a negative width as a distance from the right edge, so this tiny default
    // stretches the next item all the way to it.
    const float w = ItemWidth(OptFloat(L, 1, -FLT_MIN));
    if (InFrame(L))
        ImGui::SetNextItemWidth(w);
    return 0;
}

int ImguiLuaProxy::CalcItemWidth(lua_State* L)
{
    lua_pushnumber(L, InFrame(L) ? ImGui::CalcItemWidth() : 0.0f);
    return 1;
}

int ImguiLuaProxy::PushTextWrapPos(lua_State* L)
{
    // 0 wraps at the right edge of the window or column, a positive number at that position in the
    // window, and a negative one turns wrapping off.
    const float x = OptFloat(L, 1, 0.0f);
    if (InFrame(L))
    {
        ImGui::PushTextWrapPos(x);
        mScopes.Pushed(ImguiPush::TextWrapPos);
    }
    return 0;
}

int ImguiLuaProxy::PopTextWrapPos(lua_State* L)
{
    if (!InFrame(L))
        return 0;
    if (!mScopes.Pop(ImguiPush::TextWrapPos))
        return luaL_error(L, "PopTextWrapPos without PushTextWrapPos");
    ImGui::PopTextWrapPos();
    return 0;
}

int ImguiLuaProxy::GetCursorPos(lua_State* L)
{
    // Relative to the window, as SetCursorPos expects. GetCursorScreenPos gives the absolute
    // position that goes with SetCursorScreenPos, and the two kinds must not be mixed. Outside a
    // frame both coordinates are 0.
    PushVec2(L, InFrame(L) ? ImGui::GetCursorPos() : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetCursorStartPos(lua_State* L)
{
    PushVec2(L, InFrame(L) ? ImGui::GetCursorStartPos() : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetCursorScreenPos(lua_State* L)
{
    PushVec2(L, InFrame(L) ? ImGui::GetCursorScreenPos() : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetCursorPosX(lua_State* L)
{
    lua_pushnumber(L, InFrame(L) ? ImGui::GetCursorPosX() : 0.0f);
    return 1;
}

int ImguiLuaProxy::GetCursorPosY(lua_State* L)
{
    lua_pushnumber(L, InFrame(L) ? ImGui::GetCursorPosY() : 0.0f);
    return 1;
}

// The coordinates are bounded before they reach ImGui, as in the other three cursor setters.
int ImguiLuaProxy::SetCursorPos(lua_State* L)
{
    const float x = CursorCoordinate(L, 1);
    const float y = CursorCoordinate(L, 2);
    if (InFrame(L))
        ImGui::SetCursorPos(ImVec2(x, y));
    return 0;
}

int ImguiLuaProxy::SetCursorScreenPos(lua_State* L)
{
    const float x = CursorCoordinate(L, 1);
    const float y = CursorCoordinate(L, 2);
    if (InFrame(L))
        ImGui::SetCursorScreenPos(ImVec2(x, y));
    return 0;
}

int ImguiLuaProxy::SetCursorPosX(lua_State* L)
{
    const float x = CursorCoordinate(L, 1);
    if (InFrame(L))
        ImGui::SetCursorPosX(x);
    return 0;
}

int ImguiLuaProxy::SetCursorPosY(lua_State* L)
{
    const float y = CursorCoordinate(L, 1);
    if (InFrame(L))
        ImGui::SetCursorPosY(y);
    return 0;
}

int ImguiLuaProxy::GetFrameHeightWithSpacing(lua_State* L)
{
    // The height is 0 outside a frame, so a script that divides by it to count rows has to allow
    // for that.
    lua_pushnumber(L, InFrame(L) ? ImGui::GetFrameHeightWithSpacing() : 0.0f);
    return 1;
}

int ImguiLuaProxy::GetFontSize(lua_State* L)
{
    lua_pushnumber(L, InFrame(L) ? ImGui::GetFontSize() : 0.0f);
    return 1;
}

int ImguiLuaProxy::CalcTextSize(lua_State* L)
{
    size_t length = 0;
    // Raises the error for a wrong type and turns a number into a string. The call after it
    // fetches the length, so a text with a zero byte inside is measured to its end.
    luaL_checkstring(L, 1);
    const char* text = lua_tolstring(L, 1, &length);
    const bool hide = OptBool(L, 2, false);
    // A negative width means no wrapping, so by default the text is measured on the lines it
    // already has.
    const float wrap = OptFloat(L, 3, -1.0f);
    PushVec2(L, InFrame(L) ? ImGui::CalcTextSize(text, text + length, hide, wrap) : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::SetScrollHereY(lua_State* L)
{
    // A share of the window's height: ImGui stops the program on one outside 0 to 1.
    const float given = OptFloat(L, 1, 0.5f);
    // NaN is handled apart because std::clamp would let it through: both of its comparisons are
    // false for NaN. Otherwise 0 puts the current position at the top of the window, 0.5 in the
    // middle and 1 at the bottom.
    const float ratio = std::isnan(given) ? 0.5f : std::clamp(given, 0.0f, 1.0f);
    if (InFrame(L))
        ImGui::SetScrollHereY(ratio);
    return 0;
}

int ImguiLuaProxy::Text(lua_State* L)
{
    size_t length = 0;
    luaL_checkstring(L, 1);
    const char* text = lua_tolstring(L, 1, &length);
    // Unformatted, so a percent sign is shown as it is, and the explicit end keeps text that
    // follows a zero byte.
    if (InFrame(L))
        ImGui::TextUnformatted(text, text + length);
    return 0;
}

int ImguiLuaProxy::TextColored(lua_State* L)
{
    const ImVec4 colour = ArgColour(L, 1);
    const char* text = ArgString(L, 2);
    // The script's text is passed as an argument and not as the format. Otherwise a percent sign
    // in it would make ImGui read arguments that were not given.
    if (InFrame(L))
        ImGui::TextColored(colour, "%s", text);
    return 0;
}

int ImguiLuaProxy::TextWrapped(lua_State* L)
{
    const char* text = ArgString(L, 1);
    if (InFrame(L))
        ImGui::TextWrapped("%s", text);
    return 0;
}

int ImguiLuaProxy::BulletText(lua_State* L)
{
    const char* text = ArgString(L, 1);
    if (InFrame(L))
        ImGui::BulletText("%s", text);
    return 0;
}

int ImguiLuaProxy::Value(lua_State* L)
{
    const char* prefix = ArgString(L, 1);
    const bool value = ArgBool(L, 2);
    if (InFrame(L))
        ImGui::Value(prefix, value);
    return 0;
}

int ImguiLuaProxy::Value_3(lua_State* L)
{
    const char* prefix = ArgString(L, 1);
    const float value = ArgFloat(L, 2);
    const char* format = OptString(L, 3, nullptr);
    // The format reaches a printf-style call with one floating-point argument, so it is checked
    // before use, even outside a frame. Without one ImGui shows three decimals, so 1.5 appears as
    // 1.500.
    if (format != nullptr)
        CheckNumberFormat(L, 3, format, 'f');
    if (InFrame(L))
        ImGui::Value(prefix, value, format);
    return 0;
}

int ImguiLuaProxy::ValueColor(lua_State* L)
{
    const char* label = ArgString(L, 1);
    const ImVec4 colour = OptColour(L, 2, ImVec4(0, 0, 0, 0));
    // A missing colour gets past OptColour with its default and is stopped here, so the colour is
    // in fact required, and as a table.
    if (lua_type(L, 2) != LUA_TTABLE)
        luaL_argerror(L, 2, "table expected for color");
    if (!InFrame(L))
        return 0;
    ImGui::Text("%s: (%.2f,%.2f,%.2f,%.2f)", label, colour.x, colour.y, colour.z, colour.w);
    ImGui::SameLine();
    ImGui::ColorButton("Value", colour, 1, ImVec2(0, 0));
    return 0;
}

int ImguiLuaProxy::SetTooltip(lua_State* L)
{
    const int type = lua_type(L, 1);
    // Values other than strings and numbers, nil among them, are ignored without an error, so a
    // script can pass a tooltip that may be absent.
    if ((type == LUA_TSTRING || type == LUA_TNUMBER) && InFrame(L))
        ImGui::SetTooltip("%s", lua_tostring(L, 1));
    return 0;
}

// Opens a tooltip that can hold further items, where SetTooltip shows a single text. It is
// recorded like a group and has to be ended with EndTooltip.
int ImguiLuaProxy::BeginTooltip(lua_State* L)
{
    if (InFrame(L))
    {
        ImGui::BeginTooltip();
        mScopes.Open(ImguiScope::Tooltip);
    }
    return 0;
}

int ImguiLuaProxy::EndTooltip(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Tooltip, "EndTooltip");
    return 0;
}

namespace
{

// The greyed look: grey text on a dark button whatever the mouse does.
void PushGreyed()
{
    // Four colours are pushed here, and a caller has to pop exactly four after its button. Hovered
    // and active are set to the same shade as the idle button, so the mouse changes nothing.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.6f, 0.6f, 0.6f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.2f, 0.2f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.2f, 0.2f, 0.2f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.2f, 0.2f, 0.2f, 1.0f));
}

} // namespace

// A live button returns whether it was pressed. A greyed one returns no value, which a script
// reads as not pressed.
int ImguiLuaProxy::Button(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const float w = OptFloat(L, 2, 0.0f);
    const float h = OptFloat(L, 3, 0.0f);
    const bool greyed = ArgTruthy(L, 4);
    if (!InFrame(L))
    {
        // Returns as many values outside a frame as within one, so a script sees the same shape of
        // result in both cases.
        if (greyed)
            return 0;
        lua_pushboolean(L, 0);
        return 1;
    }
    if (greyed)
    {
        PushGreyed();
        // The greyed button is still a real ImGui item that takes up its place in the layout; its
        // click is simply dropped. The arguments were read earlier, so no Lua error can leave the
        // pushed colours behind.
        ImGui::Button(label, ImVec2(w, h));
        ImGui::PopStyleColor(4);
        return 0;
    }
    lua_pushboolean(L, ImGui::Button(label, ImVec2(w, h)));
    return 1;
}

int ImguiLuaProxy::SmallButton(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const bool greyed = OptBool(L, 2, false);
    if (!InFrame(L))
    {
        if (greyed)
            return 0;
        lua_pushboolean(L, 0);
        return 1;
    }
    if (greyed)
    {
        // The same look and the same dropped click as in Button, with the four colours popped
        // right after.
        PushGreyed();
        ImGui::SmallButton(label);
        ImGui::PopStyleColor(4);
        return 0;
    }
    lua_pushboolean(L, ImGui::SmallButton(label));
    return 1;
}

int ImguiLuaProxy::InvisibleButton(lua_State* L)
{
    const char* id = ArgLabel(L, 1);
    // A size that is zero, negative or NaN fails the comparisons below, so the result is false and
    // no item is made.
    const float w = OptFloat(L, 2, 1.0f);
    const float h = OptFloat(L, 3, 1.0f);
    // ImGui refuses an empty button.
    lua_pushboolean(L, InFrame(L) && w > 0.0f && h > 0.0f && ImGui::InvisibleButton(id, ImVec2(w, h), 0));
    return 1;
}

int ImguiLuaProxy::ColorButton(lua_State* L)
{
    const char* id = ArgLabel(L, 1);
    const ImVec4 colour = ArgColour(L, 2);
    const int flags = OptInteger(L, 3, 0);
    const float w = OptFloat(L, 4, 0.0f);
    const float h = OptFloat(L, 5, 0.0f);
    lua_pushboolean(L, InFrame(L) && ImGui::ColorButton(id, colour, flags, ImVec2(w, h)));
    return 1;
}

// Returns whether it was clicked and then the value after the click. A checkbox given true and
// clicked returns true, false; outside a frame the given value comes back unchanged.
int ImguiLuaProxy::Checkbox(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    bool value = ArgTruthy(L, 2);
    const bool pressed = InFrame(L) && ImGui::Checkbox(label, &value);
    lua_pushboolean(L, pressed);
    lua_pushboolean(L, value);
    return 2;
}

// Returns the whole flag word and not just the tested bits. With flags 5 and a flag value of 4 the
// box shows as ticked, and a click clears that bit and returns 1.
int ImguiLuaProxy::CheckboxFlags(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int flags = ArgWhole(L, 2);
    const int flagValue = ArgWhole(L, 3);
    const bool pressed = InFrame(L) && ImGui::CheckboxFlags(label, &flags, flagValue);
    lua_pushboolean(L, pressed);
    lua_pushinteger(L, flags);
    return 2;
}

// The script keeps the state: this form draws the given state and reports a click, while
// RadioButton_3 also works out the new value.
int ImguiLuaProxy::RadioButton(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const bool active = ArgBool(L, 2);
    lua_pushboolean(L, InFrame(L) && ImGui::RadioButton(label, active));
    return 1;
}

int ImguiLuaProxy::RadioButton_3(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int value = ArgTruncated(L, 2);
    const int buttonValue = ArgTruncated(L, 3);
    // A click stores buttonValue in value, so a script gives each button of a group the same value
    // and keeps the second result.
    const bool pressed = InFrame(L) && ImGui::RadioButton(label, &value, buttonValue);
    lua_pushboolean(L, pressed);
    lua_pushinteger(L, value);
    return 2;
}

int ImguiLuaProxy::Selectable(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    bool selected = ArgBool(L, 2);
    const int flags = OptInteger(L, 3, 0);
    const float w = OptFloat(L, 4, 0.0f);
    const float h = OptFloat(L, 5, 0.0f);
    // ImGui flips the local selected flag on a click, so the second result is the new state and
    // the script has to store it.
    const bool clicked = InFrame(L) && ImGui::Selectable(label, &selected, flags, ImVec2(w, h));
    lua_pushboolean(L, clicked);
    lua_pushboolean(L, selected);
    return 2;
}

int ImguiLuaProxy::ProgressBar(lua_State* L)
{
    const float fraction = ArgFloat(L, 1);
    // ImGui writes the percentage on the bar when the overlay is null. The empty default therefore
    // leaves the bar without text, and a script that wants a percentage passes it.
    const char* overlay = OptString(L, 2, "");
    // A negative width is measured back from the right edge, so the default bar stops one pixel
    // short of it. A height of 0 gives the usual height of a framed item.
    const float w = OptFloat(L, 3, -1.0f);
    const float h = OptFloat(L, 4, 0.0f);
    if (InFrame(L))
        ImGui::ProgressBar(fraction, ImVec2(w, h), overlay[0] != '\0' ? overlay : "");
    return 0;
}

int ImguiLuaProxy::DragCheckbox(lua_State*)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "TODO_RVN:%s", "ImguiLuaProxy::DragCheckbox");
    return 0;
}
