#include "simlib/lua_global_names.h"

#include <cstring>

namespace
{

// Argument 1: the name. Protected, since interning the name and growing the registry may run out of memory.
int MakeNameReference(lua_State* L)
{
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    lua_pushstring(L, name);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, reference);
    return 1;
}

} // namespace

int LuaGlobalNames::Find(lua_State* L, const char* name)
{
    Entry& entry = mEntries[(reinterpret_cast<uintptr_t>(name) >> 3) % kEntries];
    if (entry.address == name && std::strcmp(entry.text, name) == 0)
        return entry.reference;
    const size_t length = std::strlen(name);
    if (length > kLongestName)
        return LUA_NOREF;

    lua_pushcfunction(L, &MakeNameReference);
    lua_pushlightuserdata(L, const_cast<char*>(name));
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
    {
        lua_pop(L, 1);
        return LUA_NOREF;
    }
    const int reference = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Another name at the same place gives its entry up; its string may then be collected.
    if (entry.reference != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, entry.reference);
    entry.address = name;
    std::memcpy(entry.text, name, length + 1);
    entry.reference = reference;
    return reference;
}

void LuaGlobalNames::Forget()
{
    for (Entry& entry : mEntries)
        entry = Entry();
}
