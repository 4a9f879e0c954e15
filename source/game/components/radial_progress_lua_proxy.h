#pragma once
// The scripts' "RadialProgress" class: Entity.AddRadialProgress gives the proxy of the entity's RadialProgress,
// whose methods choose the region, its size and the progress. The region, colour, effect and brightness-map
// methods are the ones all interface widget classes share.

#include "game/components/atlas_region_widget_lua_proxy.h"
#include "game/components/radial_progress_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kRadialProgressLuaName[] = "RadialProgress";

class RadialProgressLuaProxy final
    : public ComponentLuaProxyOf<cRadialProgressComponent, kRadialProgressLuaName, AtlasRegionWidgetLuaProxy>
{
public:
    static const Lunar<RadialProgressLuaProxy>::RegType sMethods[];

    explicit RadialProgressLuaProxy(cRadialProgressComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddRadialProgress" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int SetSize(lua_State* L);
    int GetSize(lua_State* L);
    int GetBoundingBox(lua_State* L);
    int SetProgress(lua_State* L);
};
