// Reading a userdata's metatable from its header, against what Lua's own interface gives for the same userdata.

#include "simlib/lua_userdata_header.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstddef>

namespace
{

// Userdata of several sizes (the empty one too) without user values, through the changes of metatable a script
// can make: the header read and lua_getmetatable agree at every step.
TEST(LuaUserdataHeaderTest, TheHeaderHoldsTheMetatableLuaReports)
{
    ASSERT_TRUE(LuaUserdataHeaderReadable());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    lua_newtable(L);
    lua_newtable(L);
    const int first = 1;
    const int second = 2;
    for (const size_t size : {size_t(0), size_t(1), size_t(16), size_t(24), size_t(1000)})
    {
        const void* block = lua_newuserdatauv(L, size, 0);
        const auto reported = [&]() -> const void*
        {
            if (lua_getmetatable(L, -1) == 0)
                return nullptr;
            const void* metatable = lua_topointer(L, -1);
            lua_pop(L, 1);
            return metatable;
        };
        EXPECT_EQ(LuaUserdataHeaderMetatable(block), nullptr) << size;
        for (const int metatable : {first, second, 0, first})
        {
            if (metatable == 0)
                lua_pushnil(L);
            else
                lua_pushvalue(L, metatable);
            lua_setmetatable(L, -2);
            EXPECT_EQ(LuaUserdataHeaderMetatable(block), reported()) << size << " " << metatable;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
}

} // namespace
