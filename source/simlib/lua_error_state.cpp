/*
 * Holds the one process-wide error record, built on first call.
 */
#include "simlib/lua_error_state.h"

LuaErrorState& GetLuaErrorState()
{
    static LuaErrorState sState;
    return sState;
}
