#pragma once
// The scripts' "Label" class: Entity.AddLabel gives the proxy of the entity's Label, whose methods set its
// text, font, size and colours and show or hide it.

#include "game/components/label_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kLabelLuaName[] = "Label";

class LabelLuaProxy final : public ComponentLuaProxyOf<cLabelComponent, kLabelLuaName>
{
public:
    static const Lunar<LabelLuaProxy>::RegType sMethods[];

    explicit LabelLuaProxy(cLabelComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddLabel" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int Enable(lua_State* L);
    int SetText(lua_State* L);
    int SetFont(lua_State* L);
    int SetFontSize(lua_State* L);
    int SetUIOffset(lua_State* L);
    int SetWorldOffset(lua_State* L);
    int SetColor(lua_State* L);
    int SetOutlineColor(lua_State* L);
};
