#pragma once
// The argument readers and result pushers of the "RawImgui" methods. Arguments are read by position (1 is the
// first after the object). A wrong type raises the reader's Lua error: every reader runs before a method makes
// anything with a destructor, so the error's long jump leaves nothing behind.

#include "util/float_utils.h"

#include <imgui.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rawimgui
{

// A string, or a number in its text form.
const char* ArgString(lua_State* L, int index);
const char* OptString(lua_State* L, int index, const char* fallback);
// A widget's label, which names the widget as well: one that names nothing where it stands (an empty label
// at the root of a window) is refused, as ImGui would stop the program on it.
const char* ArgLabel(lua_State* L, int index);
// A number or numeric string, as a float (range-clamped: a float cannot hold every Lua number).
float ArgNumber(lua_State* L, int index);
float OptNumber(lua_State* L, int index, float fallback);
// A number or numeric string truncated toward zero, clamped to the int range (NaN reads as 0).
int ArgTruncated(lua_State* L, int index);
int OptTruncated(lua_State* L, int index, int fallback);
// A number with an exact integer value, clamped to the int range.
int ArgInteger(lua_State* L, int index);
int OptInteger(lua_State* L, int index, int fallback);
// A number (not a string) truncated toward zero.
int ArgWhole(lua_State* L, int index);
int OptWhole(lua_State* L, int index, int fallback);
// A number (not a string), as a float.
float ArgFloat(lua_State* L, int index);
// Any non-number gives the fallback.
float OptFloat(lua_State* L, int index, float fallback);
// true or false, else "Expected boolean".
bool ArgBool(lua_State* L, int index);
bool OptBool(lua_State* L, int index, bool fallback);
bool ArgTruthy(lua_State* L, int index);
// A table {r, g, b[, a]}: a missing channel reads 0, a missing alpha 1; "table expected for color" otherwise.
ImVec4 ArgColour(lua_State* L, int index);
// nil or absent: the fallback; a table: four channels, a missing one (alpha too) reads 0; else
// "table or nil expected for color".
ImVec4 OptColour(lua_State* L, int index, const ImVec4& fallback);
// A packed colour given as a number (IM_COL32, red in the lowest byte).
ImU32 OptPackedColour(lua_State* L, int index, ImU32 fallback);
// A printf format for one number of the kind given ('f' for floats, 'd' for integers) and nothing else that
// reads an argument; raises an argument error for any other.
const char* CheckNumberFormat(lua_State* L, int index, const char* format, char kind);
// A rectangle's corner flags (ImDrawFlags_RoundCorners*), or the old values -1 and 1 to 15 that ImGui still
// reads as those; raises an argument error for any other with one of the four low bits, where ImGui would stop
// the program.
int OptCornerFlags(lua_State* L, int index, int fallback);
// ImGuiCond values: 0 or a single flag.
int CheckCondition(lua_State* L, int index, int condition);

// Window flags a script may give: ImGui's own (child, tooltip, popup, modal, menu) would break its stacks.
inline int PublicWindowFlags(int flags)
{
    return flags & ((1 << 21) - 1);
}

// A script's list position (1 the first) as ImGui's (0 the first); the int range's floor stays there, where
// one less would overflow.
// A million pixels is beyond any screen: a coordinate or length ImGui is given stays within it, where NaN, or a
// number past any screen, would break what ImGui computes from it.
constexpr float kMaxDrawExtent = 1.0e6f;

// NaN reads as 0.
inline float Bounded(float value, float limit)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, -limit, limit);
}

inline int ZeroBasedIndex(int fromOne)
{
    return fromOne > INT32_MIN ? fromOne - 1 : fromOne;
}

// Flags a script may give a text or number field: none of ImGui's internal ones (a multiline one among them),
// and no resizing (the buffers are fixed).
inline int PublicInputTextFlags(int flags)
{
    return flags & ((1 << 20) - 1) & ~ImGuiInputTextFlags_CallbackResize;
}

// A number field's flags: a text field's, less the callbacks (a number field has none to call).
inline int PublicNumberFieldFlags(int flags)
{
    return PublicInputTextFlags(flags) & ~(ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
                                           ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter |
                                           ImGuiInputTextFlags_CallbackEdit);
}

// A tab's flags: none of ImGui's internal ones (the tab button's among them, which a tab item stops on).
inline int PublicTabItemFlags(int flags)
{
    return flags & ((ImGuiTabItemFlags_Trailing << 1) - 1);
}

// A tab bar's flags: none of ImGui's internal ones (a dock node's, 1 << 20 and up), which change what the bar
// pushes and pops: on a bar that takes its parent bar's name, ImGui's names came out of step.
inline int PublicTabBarFlags(int flags)
{
    return flags & ((ImGuiTabBarFlags_FittingPolicyScroll << 1) - 1);
}

// Number to float, clamped to the float range (NaN stays NaN).
float ClampToFloat(double value);

void PushVec2(lua_State* L, const ImVec2& value);

// The list a draw target names and what its coordinates are relative to.
struct DrawTarget
{
    ImDrawList* list = nullptr;
    ImVec2 offset;
};
// Target 0: the window's list in window coordinates; 1 the window's list, 2 the foreground and 3 the background
// list in screen coordinates; anything else draws nothing (false). Inside an open frame.
bool ResolveDrawTarget(int target, DrawTarget& out);

// Point lists {x1, y1, x2, y2, ...} (an argument error for a non-table or one of more than 100,000 points).
void ReadPointList(lua_State* L, int index, std::vector<float>& points);

} // namespace rawimgui
