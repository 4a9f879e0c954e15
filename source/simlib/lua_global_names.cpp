#include "simlib/lua_global_names.h"

#include <cstring>

namespace
{

// The name Find is referencing. A script's finaliser may run inside the protected call below (making the
// string can start a collection) and reach the function through the debug library to pass it any value, so
// the function reads only the name it was called for.
thread_local const char* tNameBeingReferenced = nullptr;

// Argument 1: the name. Protected, since interning the name and growing the registry may run out of memory.
int MakeNameReference(lua_State* L)
{
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    if (name == nullptr || name != tNameBeingReferenced)
        return luaL_error(L, "the name to reference was not given by the engine");
    lua_pushstring(L, name);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, reference);
    return 1;
}

} // namespace

int LuaGlobalNames::Make(lua_State* L, const char* name)
{
    Entry& entry = mEntries[Slot(name)];
    const size_t length = std::strlen(name);
    if (length > kLongestName)
        return LUA_NOREF;

    const char* outer = tNameBeingReferenced;
    tNameBeingReferenced = name;
    lua_pushcfunction(L, &MakeNameReference);
    lua_pushlightuserdata(L, const_cast<char*>(name));
    const int status = lua_pcall(L, 1, 1, 0);
    tNameBeingReferenced = outer;
    if (status != LUA_OK)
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
