#pragma once
// The scripts' "Light" class: Entity.AddLight gives the proxy of the entity's Light component, whose methods
// set and read the light's size, falloff, colour, cookie, layer and displacement.

#include "game/components/light_emitter_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kLightLuaName[] = "Light";

class LightLuaProxy final : public ComponentLuaProxyOf<cLightEmitterComponent, kLightLuaName>
{
public:
    static const Lunar<LightLuaProxy>::RegType sMethods[];

    explicit LightLuaProxy(cLightEmitterComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddLight" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int Enable(lua_State* L);
    int IsEnabled(lua_State* L);
    int SetRadius(lua_State* L);
    int GetRadius(lua_State* L);
    int GetCalculatedRadius(lua_State* L);
    int SetFalloff(lua_State* L);
    int GetFalloff(lua_State* L);
    int SetIntensity(lua_State* L);
    int GetIntensity(lua_State* L);
    int SetColor(lua_State* L);
    int GetColor(lua_State* L);
    int SetDisableOnSceneRemoval(lua_State* L);
    int GetDisableOnSceneRemoval(lua_State* L);
    int EnableClientModulation(lua_State* L);
    int SetScale(lua_State* L);
    int SetRotation(lua_State* L);
    int SetCookie(lua_State* L);
    int SetIsShadow(lua_State* L);
    int GetIsShadow(lua_State* L);
    int SetLightLayer(lua_State* L);
    int SetAmbientDisplace(lua_State* L);
    int SetCanopyStrength(lua_State* L);
    int GetCanopyStrength(lua_State* L);
};
