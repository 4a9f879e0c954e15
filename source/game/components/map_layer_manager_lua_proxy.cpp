/*
 * Turns script calls into calls on the layer manager component. Each handler asks Live for the
 * component first and returns no values when there is none, so the script sees nil. Otherwise it
 * checks the arguments in order and forwards them. The handle that CreateRenderLayer returns is
 * the key that the release and colour handlers expect as their first argument, and SetSampleStyle
 * has to come before the creation it should affect.
 */
#include "game/components/map_layer_manager_lua_proxy.h"

#include "simlib/lua_args.h"

#include <lua.hpp>

// The row of nulls closes the table, so new methods go above it.
const Lunar<MapLayerManagerLuaProxy>::RegType MapLayerManagerLuaProxy::sMethods[] = {
    {"CreateRenderLayer", &MapLayerManagerLuaProxy::CreateRenderLayer, nullptr},
    {"ReleaseRenderLayer", &MapLayerManagerLuaProxy::ReleaseRenderLayer, nullptr},
    {"SetPrimaryColor", &MapLayerManagerLuaProxy::SetPrimaryColor, nullptr},
    {"SetSecondaryColor", &MapLayerManagerLuaProxy::SetSecondaryColor, nullptr},
    {"SetSecondaryColorDusk", &MapLayerManagerLuaProxy::SetSecondaryColorDusk, nullptr},
    {"SetMinimapColor", &MapLayerManagerLuaProxy::SetMinimapColor, nullptr},
    {"SetSampleStyle", &MapLayerManagerLuaProxy::SetSampleStyle, nullptr},
    {nullptr, nullptr, nullptr},
};

void MapLayerManagerLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<MapLayerManagerLuaProxy>(L);
}

namespace
{

// Handle, r, g, b, a: every argument is read before anything changes.
int SetColor(lua_State* L, cMapLayerManagerComponent* manager, int32_t slot)
{
    // The four colour handlers share this helper and differ only in the slot they pass.
    if (manager == nullptr)
        return 0;
    const ResourceHandle handle = LuaCheckInt32(L, 1);
    // Braces evaluate from left to right, so the first bad component is the one reported.
    const MapLayerColor color{LuaCheckFloat(L, 2), LuaCheckFloat(L, 3), LuaCheckFloat(L, 4), LuaCheckFloat(L, 5)};
    // The result is dropped: a handle that no longer resolves changes nothing, and the script is
    // not told.
    manager->SetLayerColor(handle, slot, color);
    return 0;
}

float TintEntry(lua_State* L, int table, lua_Integer index)
{
    // A raw read: no metamethod of the script's table runs here, and what is no number reads 0.
    lua_rawgeti(L, table, index);
    // Only real numbers count, so the string "0.5" also reads 0.
    const float value = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

} // namespace

int MapLayerManagerLuaProxy::CreateRenderLayer(lua_State* L)
{
    cMapLayerManagerComponent* manager = Live(L);
    if (manager == nullptr)
        return 0;
    // The type is kept in one byte.
    const uint8_t type = uint8_t(LuaCheckInt32(L, 1));
    // Lua owns these strings; they stay valid while they are arguments on the stack, which covers
    // the whole call.
    const char* maskAtlas = luaL_checkstring(L, 2);
    const char* maskTexture = luaL_checkstring(L, 3);
    const char* noiseTexture = luaL_checkstring(L, 4);
    // Without a table the tint is opaque white. With one, missing entries read 0, so {1, 0, 0}
    // gives an alpha of 0, not 1.
    MapLayerColor tint{1.0f, 1.0f, 1.0f, 1.0f};
    if (lua_istable(L, 5))
        tint = MapLayerColor{TintEntry(L, 5, 1), TintEntry(L, 5, 2), TintEntry(L, 5, 3), TintEntry(L, 5, 4)};
    // A failed creation still returns a number, -1, rather than nil.
    lua_pushinteger(L, manager->CreateRenderLayer(type, maskAtlas, maskTexture, noiseTexture, tint));
    return 1;
}

int MapLayerManagerLuaProxy::ReleaseRenderLayer(lua_State* L)
{
    cMapLayerManagerComponent* manager = Live(L);
    if (manager == nullptr)
        return 0;
    manager->ReleaseRenderLayer(LuaCheckInt32(L, 1));
    return 0;
}

int MapLayerManagerLuaProxy::SetPrimaryColor(lua_State* L)
{
    return SetColor(L, Live(L), MapLayerRenderData::Color_Primary);
}

int MapLayerManagerLuaProxy::SetSecondaryColor(lua_State* L)
{
    return SetColor(L, Live(L), MapLayerRenderData::Color_Secondary);
}

int MapLayerManagerLuaProxy::SetSecondaryColorDusk(lua_State* L)
{
    return SetColor(L, Live(L), MapLayerRenderData::Color_SecondaryDusk);
}

int MapLayerManagerLuaProxy::SetMinimapColor(lua_State* L)
{
    return SetColor(L, Live(L), MapLayerRenderData::Color_Minimap);
}

int MapLayerManagerLuaProxy::SetSampleStyle(lua_State* L)
{
    if (cMapLayerManagerComponent* manager = Live(L))
        manager->SetSampleStyle(LuaCheckInt32(L, 1));
    return 0;
}
