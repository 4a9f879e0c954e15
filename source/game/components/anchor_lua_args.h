#pragma once
// The anchor argument of the interface classes' "SetHAnchor" and "SetVAnchor": 0 centre, 1 left or top,
// 2 right or bottom, 3 none. Any other number leaves the anchor as it was.

#include "simlib/lua_args.h"

#include <lua.hpp>

#include <cstdint>

inline bool IsAnchor(int32_t n)
{
    return n >= 0 && n <= 3;
}

// A component that no longer lives (null) reads nothing.
template <class C, class Set> int SetAnchorFromLua(lua_State* L, C* component, Set set)
{
    if (component == nullptr)
        return 0;
    const int32_t anchor = LuaCheckInt32(L, 1);
    if (IsAnchor(anchor))
        (component->*set)(anchor);
    return 0;
}
