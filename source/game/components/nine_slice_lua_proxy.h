#pragma once
// The scripts' "NineSlice" class: Entity.AddNineSlice gives the proxy of the entity's NineSlice, whose methods
// choose the framed region, its splits, sizes and border scale and read its sizes back. The region, colour,
// effect and brightness-map methods are the ones all interface widget classes share.

#include "game/components/atlas_region_widget_lua_proxy.h"
#include "game/components/nine_slice_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kNineSliceLuaName[] = "NineSlice";

class NineSliceLuaProxy final
    : public ComponentLuaProxyOf<cNineSliceComponent, kNineSliceLuaName, AtlasRegionWidgetLuaProxy>
{
public:
    static const Lunar<NineSliceLuaProxy>::RegType sMethods[];

    explicit NineSliceLuaProxy(cNineSliceComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddNineSlice" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int SetInteriorPercent(lua_State* L);
    int SetInnerUVS(lua_State* L);
    int SetSize(lua_State* L);
    int SetInnerSize(lua_State* L);
    int GetOuterSize(lua_State* L);
    int GetBoundingBox(lua_State* L);
    int GetInnerSize(lua_State* L);
    int SetBorderScale(lua_State* L);
    int GetTextureSize(lua_State* L);
};
