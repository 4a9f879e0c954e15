// "RawImgui" number and colour widgets, trees, tabs, columns, tables, popups, menus, item and mouse state, style,
// identifier and clip methods.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "zarn/imgui/imgui_compat.h"

#include <cfloat>
#include <climits>
#include <cmath>

using namespace rawimgui;

namespace
{

// Binds ImGui's widgets, layout, popups and style and input state to Lua. A binding reads its
// arguments from the Lua stack, refuses those ImGui would stop on, calls ImGui when InFrame(L)
// holds, pushes the results and returns their number. Widgets edit a local copy of the value, so a
// script sees an edit through the returned values and passes them in again next frame. Begin calls
// that open something record it in mScopes, and the matching End goes through CloseScope;
// identifiers and clip rectangles are recorded there as pushes, while style pops are checked
// against ImGui's own stacks.
constexpr int kMouseButtons = IM_ARRAYSIZE(ImGuiIO::MouseDown);

// Refuses the bits ImGui asserts on and hands the flags back unchanged, so the check can wrap the
// argument read.
int CheckSliderFlags(lua_State* L, int index, int flags)
{
    if ((flags & ImGuiSliderFlags_InvalidMask_) != 0)
        luaL_argerror(L, index, "invalid slider flags");
    return flags;
}

// A slider's arithmetic on its range overflows past half the range of its number type, where ImGui stops the
// program; NaN is no bound either.
void CheckSliderRange(lua_State* L, int minIndex, float minimum, float maximum)
{
    // The test is written as a negated comparison because a comparison with NaN is false, so NaN
    // is refused along with a bound that is too low.
    if (!(minimum >= -FLT_MAX / 2.0f))
        luaL_argerror(L, minIndex, "a slider's bounds lie within half the float range");
    if (!(maximum <= FLT_MAX / 2.0f))
        luaL_argerror(L, minIndex + 1, "a slider's bounds lie within half the float range");
}

// With 32-bit integers the lower bound may go down to -1073741824 and the upper up to 1073741823,
// which keeps their difference within an int. The maximum has to be the argument right after the
// minimum, as errors on it are reported at minIndex + 1. A reversed range such as 10 to 0 passes.
void CheckSliderRange(lua_State* L, int minIndex, int minimum, int maximum)
{
    if (minimum < INT_MIN / 2)
        luaL_argerror(L, minIndex, "a slider's bounds lie within half the integer range");
    if (maximum > INT_MAX / 2)
        luaL_argerror(L, minIndex + 1, "a slider's bounds lie within half the integer range");
}

// Spots arguments given in the wrong order by a speed larger in magnitude than the maximum: a
// speed of 10 with a maximum of 1 raises the order message. That test comes first, so a negative
// speed of large magnitude gets the order message and not the one about its sign.
void CheckDragSpeed(lua_State* L, int index, float speed, float maximum, bool checkOrder, const char* order)
{
    if (checkOrder && std::fabs(speed) > std::fabs(maximum))
        luaL_argerror(L, index, order);
    if (speed < 0.0f)
        luaL_argerror(L, index, "'speed' should be 0 for default or positive to set speed.");
}

bool ValidStyleColour(int index)
{
    return index >= 0 && index < ImGuiCol_COUNT;
}

// The number of floats of each style variable.
int StyleVarArity(int index)
{
    // The entries follow the order of ImGui's style variable enum, so a change to that enum means
    // changing this table too. An enum with more entries than are listed here leaves zeros at the
    // end, and a zero is refused by both PushStyleVar and PushStyleVar_2.
    static const int kArity[ImGuiStyleVar_COUNT] = {1, 1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 2, 1,
                                                    1, 2, 2, 1, 2, 1, 1, 1, 1, 1, 2, 2};
    return index >= 0 && index < ImGuiStyleVar_COUNT ? kArity[index] : 0;
}

// luaL_error does not return, so callers can use the result without a null test. Some call it just
// for the check and drop the result.
ImGuiTable* CurrentTableOrError(lua_State* L, const char* method)
{
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr)
        luaL_error(L, "%s outside a table", method);
    return table;
}

// Turns a column argument into an index from 0 to ColumnsCount - 1. Where currentAllowed is set, a
// negative argument means the current column; before the first cell that is itself -1 and is still
// refused.
int CheckColumn(lua_State* L, int index, const ImGuiTable* table, int column, bool currentAllowed)
{
    if (column < 0 && currentAllowed)
        column = table->CurrentColumn;
    if (column < 0 || column >= table->ColumnsCount)
        luaL_argerror(L, index, "no such table column");
    return column;
}

} // namespace

// Returns the value even when it did not change, unlike DragFloat2 and DragFloat3. The default
// bounds of 0 and 0 mean no limits to ImGui.
int ImguiLuaProxy::DragFloat(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    float value = ArgFloat(L, 2);
    const float speed = OptFloat(L, 3, 0.1f);
    const float minimum = OptFloat(L, 4, 0.0f);
    const float maximum = OptFloat(L, 5, 0.0f);
    const char* format = CheckNumberFormat(L, 6, OptString(L, 6, "%.3f"), 'f');
    // The order test is left out for speeds of 0.1 and 0, since with the default maximum of 0 it
    // would refuse them. Another speed, such as 0.5, needs a maximum of at least that magnitude.
    CheckDragSpeed(L, 3, speed, maximum, speed != 0.1f && speed != 0.0f,
                   "Arguments order: DragFloat(label, value, speed, minv, maxv, fmt)");
    const bool changed = InFrame(L) && ImGui::DragFloat(label, &value, speed, minimum, maximum, format, 0);
    lua_pushboolean(L, changed);
    lua_pushnumber(L, value);
    return 2;
}

int ImguiLuaProxy::DragFloat2(lua_State* L)
{
    const char* label = ArgString(L, 1);
    float values[2] = {ArgFloat(L, 2), ArgFloat(L, 3)};
    const float speed = OptFloat(L, 4, 0.1f);
    const float minimum = OptFloat(L, 5, 0.0f);
    const float maximum = OptFloat(L, 6, 1.0f);
    // The order test has no exemption here, and the maximum defaults to 1: a speed of 2 without a
    // maximum is refused, while a speed of 1 passes.
    CheckDragSpeed(L, 4, speed, maximum, true, "Arguments order: DragFloat2(label, x, y, speed, minv, maxv)");
    const bool changed = InFrame(L) && ImGui::DragFloat2(label, values, speed, minimum, maximum, "%.3f", 0);
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    lua_pushnumber(L, values[0]);
    lua_pushnumber(L, values[1]);
    return 3;
}

int ImguiLuaProxy::DragFloat3(lua_State* L)
{
    const char* label = ArgString(L, 1);
    float values[3] = {ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4)};
    const float speed = OptFloat(L, 5, 0.1f);
    const float minimum = OptFloat(L, 6, 0.0f);
    const float maximum = OptFloat(L, 7, 1.0f);
    CheckDragSpeed(L, 5, speed, maximum, true, "Arguments order: DragFloat3(label, x, y, z, speed, minv, maxv)");
    const bool changed = InFrame(L) && ImGui::DragFloat3(label, values, speed, minimum, maximum, "%.3f", 0);
    lua_pushboolean(L, changed);
    // An unchanged result is a lone false, so a script that assigns the three numbers has to test
    // the first value before using them.
    if (!changed)
        return 1;
    for (float value : values)
        lua_pushnumber(L, value);
    return 4;
}

int ImguiLuaProxy::DragInt(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int value = ArgTruncated(L, 2);
    const float speed = OptFloat(L, 3, 1.0f);
    const int minimum = OptTruncated(L, 4, 0);
    const int maximum = OptTruncated(L, 5, 0);
    // Equal bounds, as with the defaults of 0 and 0, leave the value unlimited in ImGui.
    const bool changed = InFrame(L) && ImGui::DragInt(label, &value, speed, minimum, maximum, "%d", 0);
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    lua_pushinteger(L, value);
    return 2;
}

int ImguiLuaProxy::SliderFloat(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    float value = ArgFloat(L, 2);
    const float minimum = ArgFloat(L, 3);
    const float maximum = ArgFloat(L, 4);
    // ImGui prints the float through this printf-style string, so a script's format is checked for
    // the 'f' kind of conversion before it gets there; the integer sliders check for 'd'.
    const char* format = CheckNumberFormat(L, 5, OptString(L, 5, "%.3f"), 'f');
    const int flags = CheckSliderFlags(L, 6, OptInteger(L, 6, 0));
    CheckSliderRange(L, 3, minimum, maximum);
    const bool changed = InFrame(L) && ImGui::SliderFloat(label, &value, minimum, maximum, format, flags);
    lua_pushboolean(L, changed);
    lua_pushnumber(L, value);
    return 2;
}

int ImguiLuaProxy::SliderInt(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int value = ArgTruncated(L, 2);
    const int minimum = ArgTruncated(L, 3);
    const int maximum = ArgTruncated(L, 4);
    const char* format = CheckNumberFormat(L, 5, OptString(L, 5, "%d"), 'd');
    const int flags = CheckSliderFlags(L, 6, OptInteger(L, 6, 0));
    CheckSliderRange(L, 3, minimum, maximum);
    const bool changed = InFrame(L) && ImGui::SliderInt(label, &value, minimum, maximum, format, flags);
    lua_pushboolean(L, changed);
    lua_pushinteger(L, value);
    return 2;
}

int ImguiLuaProxy::VSliderFloat(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const ImVec2 size(ArgFloat(L, 2), ArgFloat(L, 3));
    float value = ArgFloat(L, 4);
    const float minimum = ArgFloat(L, 5);
    const float maximum = ArgFloat(L, 6);
    const char* format = CheckNumberFormat(L, 7, OptString(L, 7, "%.3f"), 'f');
    const int flags = CheckSliderFlags(L, 8, OptWhole(L, 8, 0));
    // The bounds are arguments 5 and 6 here, because the width and height come before the value.
    CheckSliderRange(L, 5, minimum, maximum);
    const bool changed = InFrame(L) && ImGui::VSliderFloat(label, size, &value, minimum, maximum, format, flags);
    lua_pushboolean(L, changed);
    lua_pushnumber(L, value);
    return 2;
}

int ImguiLuaProxy::VSliderInt(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const ImVec2 size(ArgFloat(L, 2), ArgFloat(L, 3));
    int value = ArgWhole(L, 4);
    const int minimum = ArgWhole(L, 5);
    const int maximum = ArgWhole(L, 6);
    const char* format = CheckNumberFormat(L, 7, OptString(L, 7, "%d"), 'd');
    const int flags = CheckSliderFlags(L, 8, OptWhole(L, 8, 0));
    CheckSliderRange(L, 5, minimum, maximum);
    const bool changed = InFrame(L) && ImGui::VSliderInt(label, size, &value, minimum, maximum, format, flags);
    lua_pushboolean(L, changed);
    lua_pushinteger(L, value);
    return 2;
}

int ImguiLuaProxy::InputFloat(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    float value = ArgFloat(L, 2);
    const float step = ArgFloat(L, 3);
    const float stepFast = ArgFloat(L, 4);
    const int flags = PublicNumberFieldFlags(OptInteger(L, 5, 0));
    // ImGui draws the plus and minus buttons for a step above 0; a step of 0 gives a plain field.
    const bool changed = InFrame(L) && ImGui::InputFloat(label, &value, step, stepFast, "%.2f", flags);
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    lua_pushnumber(L, value);
    return 2;
}

int ImguiLuaProxy::InputFloat2(lua_State* L)
{
    const char* label = ArgString(L, 1);
    float values[2] = {ArgFloat(L, 2), ArgFloat(L, 3)};
    const int flags = PublicNumberFieldFlags(OptTruncated(L, 4, 0));
    const bool changed = InFrame(L) && ImGui::InputFloat2(label, values, "%.2f", flags);
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    lua_pushnumber(L, values[0]);
    lua_pushnumber(L, values[1]);
    return 3;
}

int ImguiLuaProxy::InputFloat3(lua_State* L)
{
    const char* label = ArgString(L, 1);
    float values[3] = {ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4)};
    const int flags = PublicNumberFieldFlags(OptTruncated(L, 5, 0));
    const bool changed = InFrame(L) && ImGui::InputFloat3(label, values, "%.2f", flags);
    lua_pushboolean(L, changed);
    // The three numbers are returned whether or not they changed, so the count is fixed at 4,
    // unlike in InputFloat2.
    for (float value : values)
        lua_pushnumber(L, value);
    return 4;
}

int ImguiLuaProxy::InputInt(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int value = ArgTruncated(L, 2);
    const int step = OptTruncated(L, 3, 1);
    const int stepFast = OptTruncated(L, 4, 100);
    const int flags = PublicNumberFieldFlags(OptInteger(L, 5, 0));
    const bool changed = InFrame(L) && ImGui::InputInt(label, &value, step, stepFast, flags);
    lua_pushboolean(L, changed);
    lua_pushinteger(L, value);
    return 2;
}

namespace
{

// The colour edits and pickers: changed, then the channels only when changed.
// ImGui stops the program on a colour widget asked for two of one kind (two inputs, two pickers, ...); a
// picker may show several forms at once.
int CheckColourFlags(lua_State* L, int index, int flags, bool picker)
{
    for (const int kind : {ImGuiColorEditFlags_DisplayMask_, ImGuiColorEditFlags_DataTypeMask_,
                           ImGuiColorEditFlags_PickerMask_, ImGuiColorEditFlags_InputMask_})
    {
        if (picker && kind == ImGuiColorEditFlags_DisplayMask_)
            continue;
        // Subtracting 1 and masking clears the lowest set bit, so something is left over when two
        // or more bits are set: 6 & 5 is 4 and is refused, while 4 & 3 is 0 and passes. No bits at
        // all also pass, leaving the choice to ImGui.
        const int chosen = flags & kind;
        if ((chosen & (chosen - 1)) != 0)
            luaL_argerror(L, index, "colour flags choose two of one kind");
    }
    return flags;
}

// Shared body of the four colour bindings. The channels are arguments 2 onwards and the flags
// follow them, so the flags are argument 5 for three channels and 6 for four. The channel count
// must not exceed 4, the size of the array. An unchanged colour returns false alone, a changed one
// 1 + channels values.
template <typename Widget>
int ColourWidget(ImguiLuaProxy& proxy, lua_State* L, int channels, bool picker, Widget widget)
{
    const char* label = ArgString(L, 1);
    float colour[4] = {0, 0, 0, 1};
    for (int i = 0; i < channels; ++i)
        colour[i] = ArgFloat(L, 2 + i);
    const int flags = CheckColourFlags(L, 2 + channels, OptInteger(L, 2 + channels, 0), picker);
    const bool changed = proxy.InFrame(L) && widget(label, colour, flags);
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    for (int i = 0; i < channels; ++i)
        lua_pushnumber(L, colour[i]);
    return 1 + channels;
}

} // namespace

int ImguiLuaProxy::ColorEdit3(lua_State* L)
{
    return ColourWidget(*this, L, 3, false, [](const char* label, float* c, int flags) { return ImGui::ColorEdit3(label, c, flags); });
}

int ImguiLuaProxy::ColorPicker3(lua_State* L)
{
    return ColourWidget(*this, L, 3, true,
                        [](const char* label, float* c, int flags) { return ImGui::ColorPicker3(label, c, flags); });
}

int ImguiLuaProxy::ColorEdit4(lua_State* L)
{
    return ColourWidget(*this, L, 4, false, [](const char* label, float* c, int flags) { return ImGui::ColorEdit4(label, c, flags); });
}

// The null pointer is ImGui's optional reference colour, so the picker shows no original colour of
// the script's to compare with.
int ImguiLuaProxy::ColorPicker4(lua_State* L)
{
    return ColourWidget(*this, L, 4, true, [](const char* label, float* c, int flags)
                        { return ImGui::ColorPicker4(label, c, flags, nullptr); });
}

int ImguiLuaProxy::GetColorU32(lua_State* L)
{
    const int index = ArgTruncated(L, 1);
    if (!ValidStyleColour(index))
        luaL_argerror(L, 1, "no such style colour");
    // The packed colour is unsigned and is widened before it goes to Lua, so with 64-bit Lua
    // integers opaque white arrives as 4294967295 and not as -1. When InFrame(L) is false the
    // result is 0.
    lua_pushinteger(L, InFrame(L) ? lua_Integer(ImGui::GetColorU32(index, 1.0f)) : 0);
    return 1;
}

int ImguiLuaProxy::CollapsingHeader(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const int flags = OptInteger(L, 2, 0);
    // Whatever the flags, a header pushes nothing to pop.
    lua_pushboolean(L, InFrame(L) && ImGui::CollapsingHeader(label, flags | ImGuiTreeNodeFlags_NoTreePushOnOpen));
    return 1;
}

// The second argument decides the form. An integer is the flags; a string is the text to show,
// with the label then serving as the identifier and the flags moving to argument 3. Something else
// in second place, a float such as 2.0 included, is ignored and the flags stay 0. The type test
// does not convert, so the string "2" is text.
int ImguiLuaProxy::TreeNode(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const int secondType = lua_type(L, 2);
    const bool integerSecond = lua_isinteger(L, 2) != 0;
    int flags = 0;
    const char* shown = nullptr;
    if (integerSecond)
        flags = ArgInteger(L, 2);
    else if (secondType == LUA_TSTRING)
    {
        shown = lua_tostring(L, 2);
        flags = OptTruncated(L, 3, 0);
    }
    if (!InFrame(L))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The shown text goes through "%s" so that a percent sign in it is printed and not read as a
    // format.
    const bool open = shown != nullptr ? ImGui::TreeNodeEx(label, flags, "%s", shown) : ImGui::TreeNodeEx(label, flags);
    // ImGui pushes the node when it is open and NoTreePushOnOpen is absent, and the scope is
    // recorded in just that case. A script must call TreePop under the same condition.
    if (open && (flags & ImGuiTreeNodeFlags_NoTreePushOnOpen) == 0)
        mScopes.Open(ImguiScope::Tree);
    lua_pushboolean(L, open);
    return 1;
}

int ImguiLuaProxy::TreePop(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Tree, "TreePop");
    return 0;
}

int ImguiLuaProxy::SetNextItemOpen(lua_State* L)
{
    const bool open = ArgBool(L, 1);
    const int cond = CheckCondition(L, 2, OptInteger(L, 2, 0));
    if (InFrame(L))
        ImGui::SetNextItemOpen(open, cond);
    return 0;
}

int ImguiLuaProxy::BeginTabBar(lua_State* L)
{
    const char* id = ArgString(L, 1);
    const int flags = PublicTabBarFlags(OptWhole(L, 2, 0));
    bool visible = false;
    // The bar is recorded when ImGui reports it visible, since ImGui wants EndTabBar after a true
    // result alone. The assignment sits behind InFrame, so the result stays false when ImGui was
    // not called.
    if (InFrame(L) && (visible = ImGui::BeginTabBar(id, flags)))
        mScopes.Open(ImguiScope::TabBar);
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::EndTabBar(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::TabBar, "EndTabBar");
    return 0;
}

int ImguiLuaProxy::BeginTabItem(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const int flags = PublicTabItemFlags(OptWhole(L, 2, 0));
    // Comparing with the whole mask refuses the two section flags together and lets either one
    // pass alone.
    if ((flags & ImGuiTabItemFlags_SectionMask_) == ImGuiTabItemFlags_SectionMask_)
        luaL_argerror(L, 2, "a tab leads or trails, not both");
    bool selected = false;
    if (InFrame(L))
    {
        // A tab item has to sit directly in its bar. The test comes before ImGui is called, so a
        // refused call leaves both ImGui and mScopes as they were.
        if (!mScopes.IsInnermost(ImguiScope::TabBar))
            return luaL_error(L, "BeginTabItem outside BeginTabBar");
        // The null pointer means the tab gets no close button.
        if ((selected = ImGui::BeginTabItem(label, nullptr, flags)))
            mScopes.Open(ImguiScope::TabItem);
    }
    lua_pushboolean(L, selected);
    return 1;
}

int ImguiLuaProxy::EndTabItem(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::TabItem, "EndTabItem");
    return 0;
}

int ImguiLuaProxy::Columns(lua_State* L)
{
    const int count = OptInteger(L, 1, 1);
    const char* id = OptString(L, 2, nullptr);
    const bool border = OptBool(L, 3, true);
    if (count < 1 || count > 64)
        luaL_argerror(L, 1, "column count must be 1 to 64");
    if (InFrame(L))
    {
        // Columns begun in a table end before it does, and columns begun outside it stay as they are until it
        // has ended: ImGui's end of the table stops on either. Elsewhere the window's end closes them itself.
        const bool inTable = ImGui::GetCurrentTable() != nullptr;
        if (inTable && ImGui::GetCurrentWindow()->DC.CurrentColumns != nullptr && !mScopes.HasPushed(ImguiPush::Columns))
            return luaL_error(L, "Columns in a table changes only columns begun in the same scope");
        ImGui::Columns(count, id, border);
        // Columns with a count of 1 ends the current set and leaves CurrentColumns null, so the
        // mark is set from what ImGui holds afterwards and not from the count.
        if (inTable)
            mScopes.MarkPushed(ImguiPush::Columns, ImGui::GetCurrentWindow()->DC.CurrentColumns != nullptr);
    }
    return 0;
}

int ImguiLuaProxy::NextColumn(lua_State* L)
{
    if (InFrame(L))
        ImGui::NextColumn();
    return 0;
}

int ImguiLuaProxy::GetColumnWidth(lua_State* L)
{
    // For ImGui, -1 is the current column.
    lua_pushnumber(L, InFrame(L) ? ImGui::GetColumnWidth(-1) : 0.0f);
    return 1;
}

int ImguiLuaProxy::SetColumnWidth(lua_State* L)
{
    const int column = ArgInteger(L, 1);
    const float width = ArgFloat(L, 2);
    if (!InFrame(L))
        return 0;
    const ImGuiOldColumns* columns = ImGui::GetCurrentWindow()->DC.CurrentColumns;
    if (columns == nullptr || column < 0 || column >= columns->Count)
        luaL_argerror(L, 1, "no such column");
    ImGui::SetColumnWidth(column, width);
    return 0;
}

int ImguiLuaProxy::SetColumnOffset(lua_State* L)
{
    const int column = ArgTruncated(L, 1);
    const float offset = ArgFloat(L, 2);
    if (!InFrame(L))
        return 0;
    const ImGuiOldColumns* columns = ImGui::GetCurrentWindow()->DC.CurrentColumns;
    // The index equal to Count is allowed here, though not in SetColumnWidth, because offsets are
    // the edges of the columns: three columns have edges 0 to 3. SetColumnWidth moves the edge at
    // column + 1, which for its last index is that same final edge.
    if (columns == nullptr || column < 0 || column > columns->Count)
        luaL_argerror(L, 1, "no such column");
    ImGui::SetColumnOffset(column, offset);
    return 0;
}

int ImguiLuaProxy::BeginTable(lua_State* L)
{
    const char* id = ArgString(L, 1);
    const int columns = ArgWhole(L, 2);
    const int flags = OptWhole(L, 3, 0);
    const ImVec2 outer(OptFloat(L, 4, 0.0f), OptFloat(L, 5, 0.0f));
    const float inner = OptFloat(L, 6, 0.0f);
    if (columns < 1 || columns > 64)
        luaL_argerror(L, 2, "column count must be 1 to 64");
    // A table that scrolls is drawn in a child window its id names: one that names nothing takes the window's own
    // name, which ImGui stopped the game on.
    if ((flags & (ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY)) != 0)
        ArgLabel(L, 1);
    // The inner width is the scrolled width of a table that scrolls sideways; ImGui stops the program on a
    // negative (or NaN) one there.
    if ((flags & ImGuiTableFlags_ScrollX) != 0 && !(inner >= 0.0f))
        luaL_argerror(L, 6, "the inner width of a table that scrolls sideways is 0 or more");
    bool visible = false;
    if (InFrame(L))
    {
        // A table begun again in one frame under the same id keeps its column count: ImGui stopped the game on
        // another.
        const ImGuiTable* again = ImGui::TableFindByID(ImGui::GetID(id));
        if (again != nullptr && again->LastFrameActive == ImGui::GetFrameCount() && again->ColumnsCount != columns)
            return luaL_error(L, "BeginTable: '%s' has %d columns in this frame", id, int(again->ColumnsCount));
        // A false result, as for a table that is clipped away, opens no scope, so EndTable belongs
        // inside the script's test of the result.
        if ((visible = ImGui::BeginTable(id, columns, flags, outer, inner)))
            mScopes.Open(ImguiScope::Table);
    }
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::EndTable(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Table, "EndTable");
    return 0;
}

int ImguiLuaProxy::TableNextRow(lua_State* L)
{
    const int flags = OptWhole(L, 1, 0);
    // The table's end checks that the cursor stands where the last row ended, which a row of NaN or endless height
    // never lets it do.
    const float height = Bounded(OptFloat(L, 2, 0.0f), kMaxDrawExtent);
    if (InFrame(L))
    {
        // Called for its error outside a table; the table itself is not needed here.
        CurrentTableOrError(L, "TableNextRow");
        // A tab bar ended in another row than its own left ImGui's names out of step, which stopped the game at
        // the table's end.
        if (mScopes.IsOpenInside(ImguiScope::TabBar, ImguiScope::Table))
            return luaL_error(L, "TableNextRow with a tab bar open in the row (EndTabBar first)");
        ImGui::TableNextRow(flags, height);
    }
    return 0;
}

// Moves to the next cell and starts a new row when the last one is full or none has begun: in a
// table of three columns the fourth call opens the second row. The result tells whether the column
// is visible, so a script can skip the contents of a hidden cell.
int ImguiLuaProxy::TableNextColumn(lua_State* L)
{
    bool visible = false;
    if (InFrame(L))
    {
        CurrentTableOrError(L, "TableNextColumn");
        visible = ImGui::TableNextColumn();
    }
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::TableSetColumnIndex(lua_State* L)
{
    const int column = ArgWhole(L, 1);
    bool visible = false;
    if (InFrame(L))
    {
        const ImGuiTable* table = CurrentTableOrError(L, "TableSetColumnIndex");
        // The column must be given outright; a negative one is refused and does not stand for the
        // current column.
        const int chosen = CheckColumn(L, 1, table, column, false);
        // Unlike TableNextColumn, ImGui's TableSetColumnIndex starts no row, and a cell outside one stopped the
        // game.
        if (!table->IsInsideRow)
            return luaL_error(L, "TableSetColumnIndex before the table's first row");
        visible = ImGui::TableSetColumnIndex(chosen);
    }
    lua_pushboolean(L, visible);
    return 1;
}

int ImguiLuaProxy::TableSetupColumn(lua_State* L)
{
    const char* label = ArgString(L, 1);
    const int flags = OptWhole(L, 2, 0);
    const float width = OptFloat(L, 3, 0.0f);
    const int userId = OptWhole(L, 4, 0);
    if (!InFrame(L))
        return 0;
    const ImGuiTable* table = CurrentTableOrError(L, "TableSetupColumn");
    // Columns are declared in order, one call for each, and DeclColumnsCount is how many have been
    // declared: in a table of three the fourth call is refused. The layout is fixed once the first
    // row starts, which sets IsLayoutLocked.
    if (table->IsLayoutLocked || table->DeclColumnsCount >= table->ColumnsCount)
        return luaL_error(L, "TableSetupColumn after the table's first row or for more columns than it has");
    // The same bit test as in CheckColourFlags: a remainder means that two sizing policies were
    // given.
    const int sizing = flags & ImGuiTableColumnFlags_WidthMask_;
    if ((sizing & (sizing - 1)) != 0)
        luaL_argerror(L, 2, "one sizing policy a column");
    // ImGui stops the program on the flags it sets itself to tell a column's state.
    if ((flags & ImGuiTableColumnFlags_StatusMask_) != 0)
        luaL_argerror(L, 2, "the status flags are read (TableGetColumnFlags), not set");
    // ImGui stops the program on a width or weight (NaN included) that neither the table nor the column says
    // how to read.
    if (table->IsDefaultSizingPolicy && sizing == 0 && !(width <= 0.0f))
        luaL_argerror(L, 3, "a width or weight needs a sizing policy of the table or the column");
    ImGui::TableSetupColumn(label, flags, width, ImGuiID(userId));
    return 0;
}

int ImguiLuaProxy::TableSetupScrollFreeze(lua_State* L)
{
    const int columns = ArgWhole(L, 1);
    const int rows = ArgWhole(L, 2);
    if (!InFrame(L))
        return 0;
    const ImGuiTable* table = CurrentTableOrError(L, "TableSetupScrollFreeze");
    // The limits are ImGui's own. The frozen column count must stay below 64, so a full 64-column
    // table cannot have all its columns frozen.
    if (columns < 0 || columns >= 64 || rows < 0 || rows >= 128)
        return luaL_error(L, "TableSetupScrollFreeze: frozen columns 0 to 63 and rows 0 to 127");
    // Like the columns, the frozen ones are set up before the first row; ImGui stopped the game after it.
    if (table->IsLayoutLocked)
        return luaL_error(L, "TableSetupScrollFreeze after the table's first row");
    ImGui::TableSetupScrollFreeze(columns, rows);
    return 0;
}

int ImguiLuaProxy::TableHeadersRow(lua_State* L)
{
    if (InFrame(L))
    {
        CurrentTableOrError(L, "TableHeadersRow");
        // ImGui begins the header row itself and fills it with the names given to
        // TableSetupColumn, so that setup has to come first.
        ImGui::TableHeadersRow();
    }
    return 0;
}

int ImguiLuaProxy::TableHeader(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    if (InFrame(L))
    {
        CurrentTableOrError(L, "TableHeader");
        ImGui::TableHeader(label);
    }
    return 0;
}

int ImguiLuaProxy::TableGetColumnCount(lua_State* L)
{
    // ImGui answers 0 outside a table, so this query raises no error there; the column and row
    // index queries below behave the same way.
    lua_pushinteger(L, InFrame(L) ? ImGui::TableGetColumnCount() : 0);
    return 1;
}

int ImguiLuaProxy::TableGetColumnIndex(lua_State* L)
{
    lua_pushinteger(L, InFrame(L) ? ImGui::TableGetColumnIndex() : 0);
    return 1;
}

int ImguiLuaProxy::TableGetRowIndex(lua_State* L)
{
    lua_pushinteger(L, InFrame(L) ? ImGui::TableGetRowIndex() : 0);
    return 1;
}

int ImguiLuaProxy::TableGetColumnName(lua_State* L)
{
    const int column = OptWhole(L, 1, -1);
    const ImGuiTable* table = InFrame(L) ? ImGui::GetCurrentTable() : nullptr;
    // With no table the result is nil and the column argument is not looked at. Inside one,
    // leaving the column out means the current column, which is an error before the first cell has
    // begun.
    const char* name = table != nullptr ? ImGui::TableGetColumnName(CheckColumn(L, 1, table, column, true)) : nullptr;
    if (name == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, name);
    return 1;
}

int ImguiLuaProxy::TableGetColumnFlags(lua_State* L)
{
    const int column = OptWhole(L, 1, -1);
    const ImGuiTable* table = InFrame(L) ? ImGui::GetCurrentTable() : nullptr;
    lua_pushinteger(L, table != nullptr ? ImGui::TableGetColumnFlags(CheckColumn(L, 1, table, column, true)) : 0);
    return 1;
}

int ImguiLuaProxy::TableSetColumnEnabled(lua_State* L)
{
    const int column = ArgWhole(L, 1);
    const bool enabled = ArgTruthy(L, 2);
    if (InFrame(L))
    {
        const ImGuiTable* table = CurrentTableOrError(L, "TableSetColumnEnabled");
        // ImGui stops the game on a column of a table that was not made to hide its columns.
        if ((table->Flags & ImGuiTableFlags_Hideable) == 0)
            luaL_error(L, "TableSetColumnEnabled on a table whose columns cannot be hidden "
                          "(give it the Hideable flag)");
        // ImGui notes the request and applies it when it next lays the table out, so the column
        // does not change within the current row.
        ImGui::TableSetColumnEnabled(CheckColumn(L, 1, table, column, true), enabled);
    }
    return 0;
}

int ImguiLuaProxy::TableSetBgColor(lua_State* L)
{
    const int target = ArgWhole(L, 1);
    const ImVec4 colour = ArgColour(L, 2);
    const int column = OptWhole(L, 3, -1);
    if (target < ImGuiTableBgTarget_RowBg0 || target > ImGuiTableBgTarget_CellBg)
        luaL_argerror(L, 1, "background target must be 1 to 3");
    if (!InFrame(L))
        return 0;
    const ImGuiTable* table = CurrentTableOrError(L, "TableSetBgColor");
    // ImGui stops the program on a column given with a row's background.
    if (target != ImGuiTableBgTarget_CellBg && column != -1)
        luaL_argerror(L, 3, "a row's background takes no column");
    // A cell's background accepts -1 for the current column, which CheckColumn turns into a real
    // index. For a row the column is -1 by now and is passed on as it is.
    const int checked = target == ImGuiTableBgTarget_CellBg ? CheckColumn(L, 3, table, column, true) : column;
    ImGui::TableSetBgColor(target, ImGui::ColorConvertFloat4ToU32(colour), checked);
    return 0;
}

int ImguiLuaProxy::OpenPopup(lua_State* L)
{
    const char* id = ArgString(L, 1);
    const int flags = OptInteger(L, 2, 0);
    if (InFrame(L))
        ImGui::OpenPopup(id, flags);
    return 0;
}

int ImguiLuaProxy::BeginPopup(lua_State* L)
{
    const char* id = ArgString(L, 1);
    const int flags = PublicWindowFlags(OptInteger(L, 2, 0));
    bool open = false;
    if (InFrame(L) && (open = ImGui::BeginPopup(id, flags)))
        mScopes.Open(ImguiScope::Popup);
    lua_pushboolean(L, open);
    return 1;
}

int ImguiLuaProxy::BeginPopupModal(lua_State* L)
{
    const char* name = ArgString(L, 1);
    const bool closable = OptBool(L, 2, false);
    const int flags = PublicWindowFlags(OptInteger(L, 3, 0));
    // A modal popup is a window of that name, and ImGui stops the program on a window without one.
    if (name[0] == '\0')
        luaL_argerror(L, 1, "a window needs a name");
    bool stillOpen = true;
    bool open = false;
    // Passing the pointer gives the popup a close button. When that is clicked, ImGui closes and
    // ends the popup itself and returns false, so no scope is opened and stillOpen needs no
    // reading afterwards.
    if (InFrame(L) && (open = ImGui::BeginPopupModal(name, closable ? &stillOpen : nullptr, flags)))
        mScopes.Open(ImguiScope::Popup);
    lua_pushboolean(L, open);
    return 1;
}

int ImguiLuaProxy::BeginPopupContextItem(lua_State* L)
{
    const char* id = ArgString(L, 1);
    // The default of 1 is the right mouse button, which ImGui keeps in the low bits of the popup
    // flags. Those bits can hold numbers past the last button, hence the range test.
    const int flags = OptInteger(L, 2, 1);
    if ((flags & ImGuiPopupFlags_MouseButtonMask_) >= kMouseButtons)
        luaL_argerror(L, 2, "no such mouse button");
    bool open = false;
    if (InFrame(L) && (open = ImGui::BeginPopupContextItem(id, flags)))
        mScopes.Open(ImguiScope::Popup);
    lua_pushboolean(L, open);
    return 1;
}

int ImguiLuaProxy::IsPopupOpen(lua_State* L)
{
    const char* id = ArgString(L, 1);
    const int flags = OptWhole(L, 2, 0);
    lua_pushboolean(L, InFrame(L) && ImGui::IsPopupOpen(id, flags));
    return 1;
}

int ImguiLuaProxy::EndPopup(lua_State* L)
{
    // One scope kind serves BeginPopup, BeginPopupModal and BeginPopupContextItem, so this call
    // ends a popup begun by whichever of them returned true.
    if (InFrame(L))
        CloseScope(L, ImguiScope::Popup, "EndPopup");
    return 0;
}

int ImguiLuaProxy::CloseCurrentPopup(lua_State* L)
{
    if (InFrame(L))
        ImGui::CloseCurrentPopup();
    return 0;
}

int ImguiLuaProxy::BeginMenu(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const bool enabled = OptBool(L, 2, true);
    bool open = false;
    if (InFrame(L) && (open = ImGui::BeginMenu(label, enabled)))
        mScopes.Open(ImguiScope::Menu);
    lua_pushboolean(L, open);
    return 1;
}

int ImguiLuaProxy::MenuItem(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const char* shortcut = OptString(L, 2, nullptr);
    const bool selected = OptBool(L, 3, false);
    const bool enabled = OptBool(L, 4, true);
    // The selected state is passed by value: ImGui draws the check mark but changes nothing, and
    // the script flips its own variable when the result is true.
    lua_pushboolean(L, InFrame(L) && ImGui::MenuItem(label, shortcut, selected, enabled));
    return 1;
}

int ImguiLuaProxy::EndMenu(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Menu, "EndMenu");
    return 0;
}

int ImguiLuaProxy::BeginDisabled(lua_State* L)
{
    const bool disabled = OptBool(L, 1, false);
    if (InFrame(L))
    {
        ImGui::BeginDisabled(disabled);
        // The scope is opened whether disabled is true or false, because ImGui counts both, so
        // EndDisabled is due in either case.
        mScopes.Open(ImguiScope::Disabled);
    }
    return 0;
}

int ImguiLuaProxy::EndDisabled(lua_State* L)
{
    if (InFrame(L))
        CloseScope(L, ImguiScope::Disabled, "EndDisabled");
    return 0;
}

int ImguiLuaProxy::IsItemActive(lua_State* L)
{
    lua_pushboolean(L, InFrame(L) && ImGui::IsItemActive());
    return 1;
}

int ImguiLuaProxy::IsAnyItemActive(lua_State* L)
{
    lua_pushboolean(L, InFrame(L) && ImGui::IsAnyItemActive());
    return 1;
}

int ImguiLuaProxy::IsItemClicked(lua_State* L)
{
    const int button = OptWhole(L, 1, 0);
    // A button outside ImGui's range gives false and no Lua error. The range tests stand before
    // the ImGui call because the number indexes ImGui's button arrays; the other mouse queries
    // follow the same order.
    lua_pushboolean(L, InFrame(L) && button >= 0 && button < kMouseButtons && ImGui::IsItemClicked(button));
    return 1;
}

int ImguiLuaProxy::IsItemHovered(lua_State* L)
{
    const int flags = OptWhole(L, 1, 0);
    lua_pushboolean(L, InFrame(L) && ImGui::IsItemHovered(flags));
    return 1;
}

int ImguiLuaProxy::SetNextItemAllowOverlap(lua_State* L)
{
    if (InFrame(L))
        ImGuiCompat::SetNextItemAllowOverlap();
    return 0;
}

int ImguiLuaProxy::SetItemDefaultFocus(lua_State* L)
{
    if (InFrame(L))
        ImGui::SetItemDefaultFocus();
    return 0;
}

int ImguiLuaProxy::SetKeyboardFocusHere(lua_State* L)
{
    const int offset = OptInteger(L, 1, 0);
    // -1 is the item just drawn, 0 the next one and larger numbers the ones after it; ImGui
    // asserts on less than -1.
    if (offset < -1)
        luaL_argerror(L, 1, "offset must be -1 or more");
    if (InFrame(L))
        ImGui::SetKeyboardFocusHere(offset);
    return 0;
}

int ImguiLuaProxy::SetDefaultKeyboardFocus(lua_State* L)
{
    // The request is made just in the frame in which the window appears. Made in each frame, it
    // would keep pulling the focus back from other items.
    if (InFrame(L) && ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere(0);
    return 0;
}

int ImguiLuaProxy::IsMouseClicked(lua_State* L)
{
    const int button = ArgTruncated(L, 1);
    const bool repeat = OptBool(L, 2, false);
    lua_pushboolean(L, InFrame(L) && button >= 0 && button < kMouseButtons && ImGui::IsMouseClicked(button, repeat));
    return 1;
}

int ImguiLuaProxy::IsMouseDown(lua_State* L)
{
    const int button = ArgTruncated(L, 1);
    lua_pushboolean(L, InFrame(L) && button >= 0 && button < kMouseButtons && ImGui::IsMouseDown(button));
    return 1;
}

int ImguiLuaProxy::IsMouseDoubleClicked(lua_State* L)
{
    const int button = ArgTruncated(L, 1);
    lua_pushboolean(L, InFrame(L) && button >= 0 && button < kMouseButtons && ImGui::IsMouseDoubleClicked(button));
    return 1;
}

int ImguiLuaProxy::IsMouseReleased(lua_State* L)
{
    const int button = OptInteger(L, 1, 0);
    lua_pushboolean(L, InFrame(L) && button >= 0 && button < kMouseButtons && ImGui::IsMouseReleased(button));
    return 1;
}

int ImguiLuaProxy::GetMousePos(lua_State* L)
{
    // The position is read from ImGui's IO, so it needs a context but not InFrame. Two numbers are
    // pushed in both cases, matching the returned count.
    PushVec2(L, ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().MousePos : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::GetMouseDragDelta(lua_State* L)
{
    const int button = OptInteger(L, 1, 0);
    // A negative threshold makes ImGui use the drag threshold from its IO settings. Until the
    // mouse has moved that far the delta stays at 0, 0.
    const float threshold = OptFloat(L, 2, -1.0f);
    const bool valid = InFrame(L) && button >= 0 && button < kMouseButtons;
    PushVec2(L, valid ? ImGui::GetMouseDragDelta(button, threshold) : ImVec2(0, 0));
    return 2;
}

int ImguiLuaProxy::ResetMouseDragDelta(lua_State* L)
{
    if (InFrame(L))
        ImGui::ResetMouseDragDelta(0);
    return 0;
}

int ImguiLuaProxy::SetMouseCursorScale(lua_State* L)
{
    const float scale = ArgFloat(L, 1);
    if (ImGui::GetCurrentContext() != nullptr)
        ImGui::GetStyle().MouseCursorScale = scale;
    return 0;
}

int ImguiLuaProxy::PushStyleColor(lua_State* L)
{
    const int index = ArgInteger(L, 1);
    const ImVec4 colour = ArgColour(L, 2);
    if (!ValidStyleColour(index))
        luaL_argerror(L, 1, "no such style colour");
    if (InFrame(L))
        ImGui::PushStyleColor(index, colour);
    return 0;
}

int ImguiLuaProxy::PopStyleColor(lua_State* L)
{
    const int count = OptTruncated(L, 1, 1);
    if (!InFrame(L))
        return 0;
    // Checked against the size of ImGui's own stack: with two colours pushed, a count of 3 is an
    // error, while 0 passes and pops nothing.
    if (count < 0 || count > GImGui->ColorStack.Size)
        return luaL_error(L, "PopStyleColor(%d) with %d pushed", count, GImGui->ColorStack.Size);
    ImGui::PopStyleColor(count);
    return 0;
}

int ImguiLuaProxy::PushStyleVar(lua_State* L)
{
    const int index = ArgInteger(L, 1);
    // Style variables are lengths (and an alpha, which saturates): ImGui turns a rounding into an index of its
    // tables, far outside them for NaN or a number past any screen.
    const float value = Bounded(ArgFloat(L, 2), kMaxDrawExtent);
    // ImGui asserts when a variable gets the wrong number of floats. Index 2, for example, takes
    // two, so it is refused here and accepted by PushStyleVar_2; an index out of range has a count
    // of 0 and is refused by both.
    if (StyleVarArity(index) != 1)
        luaL_argerror(L, 1, "no such style variable of one number");
    if (InFrame(L))
        ImGui::PushStyleVar(index, value);
    return 0;
}

int ImguiLuaProxy::PushStyleVar_2(lua_State* L)
{
    const int index = ArgInteger(L, 1);
    const ImVec2 value(Bounded(ArgFloat(L, 2), kMaxDrawExtent), Bounded(ArgFloat(L, 3), kMaxDrawExtent));
    if (StyleVarArity(index) != 2)
        luaL_argerror(L, 1, "no such style variable of two numbers");
    if (InFrame(L))
        ImGui::PushStyleVar(index, value);
    return 0;
}

int ImguiLuaProxy::PopStyleVar(lua_State* L)
{
    const int count = OptTruncated(L, 1, 1);
    if (!InFrame(L))
        return 0;
    // One push is one entry, whether it came from PushStyleVar or PushStyleVar_2, so the count is
    // of pushes and not of floats.
    if (count < 0 || count > GImGui->StyleVarStack.Size)
        return luaL_error(L, "PopStyleVar(%d) with %d pushed", count, GImGui->StyleVarStack.Size);
    ImGui::PopStyleVar(count);
    return 0;
}

int ImguiLuaProxy::GetStyleColorName(lua_State* L)
{
    const int index = ArgTruncated(L, 1);
    if (!ValidStyleColour(index))
        luaL_argerror(L, 1, "no such style colour");
    lua_pushstring(L, ImGui::GetStyleColorName(index));
    return 1;
}

int ImguiLuaProxy::PushID(lua_State* L)
{
    const int type = lua_type(L, 1);
    if (!InFrame(L))
        return 0;
    if (type == LUA_TNUMBER && lua_isinteger(L, 1))
        ImGui::PushID(int(lua_tointeger(L, 1)));
    else if (type == LUA_TSTRING || type == LUA_TNUMBER)
        ImGui::PushID(lua_tostring(L, 1));
    else
        return 0;
    mScopes.Pushed(ImguiPush::Id);
    return 0;
}

int ImguiLuaProxy::PopID(lua_State* L)
{
    if (!InFrame(L))
        return 0;
    // The record is taken off first, and without one ImGui is not touched. Identifiers that ImGui
    // or other code pushed are therefore not popped by a surplus PopID.
    if (!mScopes.Pop(ImguiPush::Id))
        return luaL_error(L, "PopID without PushID");
    ImGui::PopID();
    return 0;
}

int ImguiLuaProxy::GetID(lua_State* L)
{
    const char* id = ArgString(L, 1);
    // The hash takes in the identifiers currently pushed, so the same name gives another number
    // under another PushID.
    lua_pushinteger(L, InFrame(L) ? lua_Integer(ImGui::GetID(id)) : 0);
    return 1;
}

int ImguiLuaProxy::PushClipRect(lua_State* L)
{
    // Coordinates go through ArgTruncated, so fractions of a pixel are dropped before the
    // rectangle reaches ImGui.
    const ImVec2 minimum(float(ArgTruncated(L, 1)), float(ArgTruncated(L, 2)));
    const ImVec2 maximum(float(ArgTruncated(L, 3)), float(ArgTruncated(L, 4)));
    // When true, ImGui narrows the rectangle to the one already in force; when false, the new
    // rectangle replaces it and can reach outside it.
    const bool intersect = OptBool(L, 5, true);
    if (InFrame(L))
    {
        ImGui::PushClipRect(minimum, maximum, intersect);
        mScopes.Pushed(ImguiPush::ClipRect);
    }
    return 0;
}

int ImguiLuaProxy::PopClipRect(lua_State* L)
{
    if (!InFrame(L))
        return 0;
    // Follows the same order as PopID: the record goes first, and a pop without one is an error
    // that leaves ImGui's clip stack alone.
    if (!mScopes.Pop(ImguiPush::ClipRect))
        return luaL_error(L, "PopClipRect without PushClipRect");
    ImGui::PopClipRect();
    return 0;
}
