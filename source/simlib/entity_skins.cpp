/*
 * Writes skin fields into an entity's Lua table, then calls a hook with that table. Both entry
 * points push the hook's owner first and keep it beneath the field writes. Each write pops only
 * its own value, so CallHook finds the owner on top.
 */
#include "simlib/entity_skins.h"

#include <lua.hpp>

#include <initializer_list>

namespace
{

void PushGlobalEntry(lua_State* L, const char* global, uint32_t guid)
{
    lua_getglobal(L, global);
    lua_pushinteger(L, lua_Integer(guid));
    lua_gettable(L, -2);
    // Drops the global table from beneath the entry, leaving one new value.
    lua_remove(L, -2);
}

void PushGlobalEntry(lua_State* L, const char* global, const char* key)
{
    lua_getglobal(L, global);
    lua_getfield(L, -1, key);
    lua_remove(L, -2);
}

// Ents[guid][field] = the value on top, which is popped; Ents[guid] is read again for every write.
void SetEntityField(lua_State* L, uint32_t guid, const char* field)
{
    PushGlobalEntry(L, "Ents", guid);
    // lua_setfield takes its value from the top, so the entity table goes beneath it.
    lua_insert(L, -2);
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

// Calls owner[hook](Ents[guid]) when it is a function; the owner is on top and is popped.
void CallHook(lua_State* L, const char* hook, uint32_t guid)
{
    lua_getfield(L, -1, hook);
    // The owner goes before the test, so a missing hook leaves one value to pop.
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    PushGlobalEntry(L, "Ents", guid);
    lua_call(L, 1, 0);
}

} // namespace

void ApplyEntitySkin(lua_State* L, const char* skin, uint32_t guid, uint32_t skinId)
{
    PushGlobalEntry(L, "Prefabs", skin);
    const int prefab = lua_gettop(L);
    lua_getfield(L, prefab, "name");
    SetEntityField(L, guid, "skinname");
    // Assigning nil removes the key, so an earlier skin's build name does not linger.
    lua_pushnil(L);
    SetEntityField(L, guid, "skin_build_name");
    lua_pushinteger(L, lua_Integer(skinId));
    SetEntityField(L, guid, "skin_id");
    CallHook(L, "init_fn", guid);
}

void ClearEntitySkin(lua_State* L, const char* oldSkin, uint32_t guid)
{
    if (oldSkin != nullptr)
    {
        PushGlobalEntry(L, "Prefabs", oldSkin);
        for (const char* field : {"skinname", "skin_build_name", "skin_id"})
        {
            lua_pushnil(L);
            SetEntityField(L, guid, field);
        }
    }
    else
    {
        PushGlobalEntry(L, "Ents", guid);
    }
    CallHook(L, "clear_fn", guid);
}
