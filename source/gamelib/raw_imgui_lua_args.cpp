/*
 * Turns Lua stack values into bounded C++ and ImGui values for the script methods. Arg readers
 * raise a Lua error on a type they do not take, while Opt readers supply a fallback. They differ
 * in when they do so: most Opt readers fall back only for nil or an absent argument and still
 * raise on a wrong type, but OptFloat and OptBool fall back on any other type. Floats are narrowed
 * through ClampToFloat, and the checks on flags, formats and conditions stop values that ImGui or
 * printf could not take.
 */
#include "gamelib/raw_imgui_lua_args.h"

#include "gamelib/imgui_glue.h"

#include <imgui_internal.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace rawimgui
{

// Converting a double outside the float range is undefined, so both ends are cut first; infinities
// become plus or minus FLT_MAX. NaN fails both comparisons and passes through, which leaves it to
// Bounded.
float ClampToFloat(double value)
{
    if (value > double(FLT_MAX))
        return FLT_MAX;
    if (value < -double(FLT_MAX))
        return -FLT_MAX;
    return float(value);
}

const char* ArgString(lua_State* L, int index)
{
    return luaL_checkstring(L, index);
}

const char* ArgLabel(lua_State* L, int index)
{
    const char* label = ArgString(L, index);
    const ImGuiContext* context = ImGui::GetCurrentContext();
    // GetID needs a current window, hence the tests before it. An empty label hashes to the top of
    // the ID stack, which at a window's root is the window's own ID; inside a pushed ID the same
    // label passes.
    if (context != nullptr && ImGui_IsFrameOpen() && context->CurrentWindow != nullptr &&
        ImGui::GetID(label) == context->CurrentWindow->ID)
        luaL_argerror(L, index, "the label names nothing here (give it a name, hidden after '##' if need be)");
    return label;
}

const char* OptString(lua_State* L, int index, const char* fallback)
{
    return luaL_optstring(L, index, fallback);
}

float ArgNumber(lua_State* L, int index)
{
    return ClampToFloat(luaL_checknumber(L, index));
}

float OptNumber(lua_State* L, int index, float fallback)
{
    return lua_isnoneornil(L, index) ? fallback : ArgNumber(L, index);
}

int ArgTruncated(lua_State* L, int index)
{
    // The number 2.9 and the string "2.9" both read as 2, and -2.9 as -2.
    return SaturatingToInt32(luaL_checknumber(L, index));
}

int OptTruncated(lua_State* L, int index, int fallback)
{
    return lua_isnoneornil(L, index) ? fallback : ArgTruncated(L, index);
}

int ArgInteger(lua_State* L, int index)
{
    // luaL_checkinteger takes 2.0 or "3" but raises on 1.5. Lua integers are wider than int, so
    // 4294967296 ends up as INT_MAX instead of wrapping to 0.
    const lua_Integer value = luaL_checkinteger(L, index);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

int OptInteger(lua_State* L, int index, int fallback)
{
    return lua_isnoneornil(L, index) ? fallback : ArgInteger(L, index);
}

int ArgWhole(lua_State* L, int index)
{
    // The type is tested first because lua_tonumber would quietly convert a numeric string.
    if (lua_type(L, index) != LUA_TNUMBER)
        luaL_typeerror(L, index, "number");
    return SaturatingToInt32(lua_tonumber(L, index));
}

int OptWhole(lua_State* L, int index, int fallback)
{
    return lua_isnoneornil(L, index) ? fallback : ArgWhole(L, index);
}

int OptCornerFlags(lua_State* L, int index, int fallback)
{
    // The fallback goes through the same test as a given value. 5 and 48 pass, the first as an old
    // value and the second with no low bit set; 17 is above 15 and has a low bit, so it is
    // refused.
    const int flags = OptTruncated(L, index, fallback);
    if (flags != -1 && (flags < 1 || flags > 15) && (flags & 0x0F) != 0)
        luaL_argerror(L, index, "corner flags are ImDrawFlags_RoundCorners* (16 to 240), or the old 1 to 15");
    return flags;
}

float ArgFloat(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        luaL_typeerror(L, index, "number");
    return ClampToFloat(lua_tonumber(L, index));
}

float OptFloat(lua_State* L, int index, float fallback)
{
    // A numeric string has the type string, so it gives the fallback as well.
    return lua_type(L, index) == LUA_TNUMBER ? ClampToFloat(lua_tonumber(L, index)) : fallback;
}

bool ArgBool(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TBOOLEAN)
        luaL_argerror(L, index, "Expected boolean");
    return lua_toboolean(L, index) != 0;
}

bool OptBool(lua_State* L, int index, bool fallback)
{
    return lua_type(L, index) == LUA_TBOOLEAN ? lua_toboolean(L, index) != 0 : fallback;
}

bool ArgTruthy(lua_State* L, int index)
{
    // Lua's own rule: only nil, false and an absent argument are false, so 0 counts as true.
    return lua_toboolean(L, index) != 0;
}

namespace
{

float Channel(lua_State* L, int table, int element, float missing)
{
    // The raw read bypasses metamethods. Only nil takes the missing value; another non-number
    // reads as 0, so an alpha of the wrong type is 0 even where a missing one is 1. The pop leaves
    // the stack level as it was, so the channels can be read in any order.
    lua_rawgeti(L, table, element);
    const float value = lua_isnil(L, -1) ? missing : ClampToFloat(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

} // namespace

ImVec4 ArgColour(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        luaL_argerror(L, index, "table expected for color");
    // An absolute index keeps naming the table while channel values are pushed above it.
    index = lua_absindex(L, index);
    return ImVec4(Channel(L, index, 1, 0.0f), Channel(L, index, 2, 0.0f), Channel(L, index, 3, 0.0f),
                  Channel(L, index, 4, 1.0f));
}

ImVec4 OptColour(lua_State* L, int index, const ImVec4& fallback)
{
    if (lua_isnoneornil(L, index))
        return fallback;
    if (lua_type(L, index) != LUA_TTABLE)
        luaL_argerror(L, index, "table or nil expected for color");
    index = lua_absindex(L, index);
    // Here {1, 0, 0} comes out fully transparent, where ArgColour would make it opaque.
    return ImVec4(Channel(L, index, 1, 0.0f), Channel(L, index, 2, 0.0f), Channel(L, index, 3, 0.0f),
                  Channel(L, index, 4, 0.0f));
}

ImU32 OptPackedColour(lua_State* L, int index, ImU32 fallback)
{
    if (lua_isnoneornil(L, index))
        return fallback;
    const lua_Number value = luaL_checknumber(L, index);
    // Written as a negated range test so that NaN, which fails every comparison, takes the
    // fallback too. The upper bound is the largest 32-bit value; converting anything beyond it
    // would be undefined.
    if (!(value >= 0.0 && value <= 4294967295.0))
        return fallback;
    return ImU32(value);
}

// Walks the format and follows each '%' to its conversion letter. For kind 'f', "%.2f%%" passes,
// as the doubled '%' converts nothing, while "%s" and "%f %f" are refused. Length modifiers such
// as the 'l' in "%ld" are refused too, since they are not conversion letters.
const char* CheckNumberFormat(lua_State* L, int index, const char* format, char kind)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // Flags, width and precision: digits only (a '*' would read an argument).
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // strchr also finds the terminator, so the end of the string is tested apart. A format
        // ending inside a conversion thus raises here, and the loop's own increment never steps
        // past the end.
        const bool ok = kind == 'f' ? (*p != '\0' && std::strchr("fFeEgGaA", *p) != nullptr)
                                    : (*p != '\0' && std::strchr("dixXuo", *p) != nullptr);
        if (!ok || ++conversions > 1)
            luaL_argerror(L, index, "format must convert exactly one number");
    }
    return format;
}

int CheckCondition(lua_State* L, int index, int condition)
{
    // A single flag shares no bit with itself less one: 4 & 3 is 0, but 6 & 5 is 4, so 6 is
    // refused.
    if (condition != 0 && (condition < 0 || condition > ImGuiCond_Appearing || (condition & (condition - 1)) != 0))
        luaL_argerror(L, index, "condition must be 0 or one ImGuiCond flag");
    return condition;
}

void PushVec2(lua_State* L, const ImVec2& value)
{
    // Leaves y on top of the stack; a method handing both to the script returns 2.
    lua_pushnumber(L, value.x);
    lua_pushnumber(L, value.y);
}

bool ResolveDrawTarget(int target, DrawTarget& out)
{
    switch (target)
    {
    case 0:
        // Targets 0 and 1 share one list and differ only in the offset. With the window at (100,
        // 50), a script's (10, 20) on target 0 lands at (110, 70) on the screen; scrolling is not
        // counted in.
        out.list = ImGui::GetWindowDrawList();
        out.offset = ImGui::GetWindowPos();
        return true;
    case 1:
        out.list = ImGui::GetWindowDrawList();
        out.offset = ImVec2(0, 0);
        return true;
    case 2:
        out.list = ImGui::GetForegroundDrawList();
        out.offset = ImVec2(0, 0);
        return true;
    case 3:
        out.list = ImGui::GetBackgroundDrawList();
        out.offset = ImVec2(0, 0);
        return true;
    default:
        return false;
    }
}

} // namespace rawimgui
