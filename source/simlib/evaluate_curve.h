#pragma once
// The body of TheSim's EvaluateCurve, for the handler of its method row (the object already removed, so
// the arguments start at index 1): the time (a non-number reads as 0), then the (time, value) pairs of a
// curve whose first value is -1 until a key is read, so that a curve without keys gives -1.

#include <lua.hpp>

int LuaEvaluateCurve(lua_State* L);
