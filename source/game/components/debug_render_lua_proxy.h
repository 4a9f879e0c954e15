#pragma once
// The scripts' "DebugRender" class: Entity.AddDebugRender gives the proxy of the entity's DebugRender
// component, whose methods add debug shapes and texts at a settable height and flush them.

#include "game/components/debug_render_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kDebugRenderLuaName[] = "DebugRender";

class DebugRenderLuaProxy final : public ComponentLuaProxyOf<cDebugRenderComponent, kDebugRenderLuaName>
{
public:
    static const Lunar<DebugRenderLuaProxy>::RegType sMethods[];

    explicit DebugRenderLuaProxy(cDebugRenderComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddDebugRender" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int Flush(lua_State* L);
    int SetZ(lua_State* L);
    int SetRenderLoop(lua_State* L);
    int Line(lua_State* L);
    int String(lua_State* L);
    int Circle(lua_State* L);
    int Box(lua_State* L);
    int Triangle(lua_State* L);
    int Poly(lua_State* L);
};
