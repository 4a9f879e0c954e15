#include "simlib/lua_userdata_header.h"

#include <lua.hpp>

#include <cstddef>

namespace
{

// Whether the header before a new userdata of the size, given a metatable, holds that size and that metatable
// where the readers look. Two sizes and two metatables, so that no value that only happens to match passes.
bool HeaderHolds(lua_State* L, size_t size)
{
    lua_newtable(L);
    const void* block = lua_newuserdatauv(L, size, 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    size_t length = 0;
    std::memcpy(&length, static_cast<const unsigned char*>(block) - sizeof(void*) - sizeof(length), sizeof(length));
    const bool holds = length == size && LuaUserdataHeaderMetatable(block) == lua_topointer(L, -2);
    lua_pop(L, 2);
    return holds;
}

} // namespace

namespace luauserdataheader
{

int Probe()
{
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return 0;
    const int readable = HeaderHolds(L, 16) && HeaderHolds(L, 40) ? 1 : 0;
    lua_close(L);
    int unknown = -1;
    // A test may have turned the reading off meanwhile; its choice stands.
    gReadable.compare_exchange_strong(unknown, readable, std::memory_order_relaxed);
    return gReadable.load(std::memory_order_relaxed);
}

} // namespace luauserdataheader

void SetLuaUserdataHeaderReadable(bool readable)
{
    luauserdataheader::gReadable.store(readable ? -1 : 0, std::memory_order_relaxed);
}
