#pragma once
// The scripts' "MapLayerManager" class: Entity.AddMapLayerManager gives the proxy of the simulation's layer
// manager, on which scripts create and release map render layers and set their colours and the sample style of
// the layers they create next.

#include "game/components/map_layer_manager_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kMapLayerManagerLuaName[] = "MapLayerManager";

class MapLayerManagerLuaProxy final : public ComponentLuaProxyOf<cMapLayerManagerComponent, kMapLayerManagerLuaName>
{
public:
    static const Lunar<MapLayerManagerLuaProxy>::RegType sMethods[];

    explicit MapLayerManagerLuaProxy(cMapLayerManagerComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddMapLayerManager" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int CreateRenderLayer(lua_State* L);
    int ReleaseRenderLayer(lua_State* L);
    int SetPrimaryColor(lua_State* L);
    int SetSecondaryColor(lua_State* L);
    int SetSecondaryColorDusk(lua_State* L);
    int SetMinimapColor(lua_State* L);
    int SetSampleStyle(lua_State* L);
};
