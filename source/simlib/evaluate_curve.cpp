/*
 * Builds a temporary curve from the Lua arguments and returns one evaluated number.
 */
#include "simlib/evaluate_curve.h"

#include "simlib/curve.h"

int LuaEvaluateCurve(lua_State* L)
{
    const float time = float(lua_tonumber(L, 1));
    Curve curve;
    curve.mValues[0] = -1.0f;
    curve.ReadFromLua(L, 2);
    lua_pushnumber(L, curve.Evaluate(time));
    return 1;
}
