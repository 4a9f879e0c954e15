#pragma once
// The C functions behind the host globals, registered in the host's order.

#include <lua.hpp>

void RegisterHostFunctions(lua_State* L);
