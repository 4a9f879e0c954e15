/*
 * Binds script calls to the light component. Setters check their arguments and store them through
 * the component, whose own setters recalculate the faded radius where needed; getters go through
 * two small push helpers or push their values directly. A null from Live makes a setter do nothing
 * and a getter return no values. The scale, rotation and cookie calls all concern the cookie,
 * whose presence also changes the radius scripts read back.
 */
#include "game/components/light_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

// Each row ties a script name to a method, and the names need not match the component's: SetScale
// and SetRotation end in SetCookieScale and SetCookieRotation. The row of nulls marks the end and
// must stay last.
const Lunar<LightLuaProxy>::RegType LightLuaProxy::sMethods[] = {
    {"Enable", &LightLuaProxy::Enable, nullptr},
    {"IsEnabled", &LightLuaProxy::IsEnabled, nullptr},
    {"SetRadius", &LightLuaProxy::SetRadius, nullptr},
    {"GetRadius", &LightLuaProxy::GetRadius, nullptr},
    {"GetCalculatedRadius", &LightLuaProxy::GetCalculatedRadius, nullptr},
    {"SetFalloff", &LightLuaProxy::SetFalloff, nullptr},
    {"GetFalloff", &LightLuaProxy::GetFalloff, nullptr},
    {"SetIntensity", &LightLuaProxy::SetIntensity, nullptr},
    {"GetIntensity", &LightLuaProxy::GetIntensity, nullptr},
    {"SetColor", &LightLuaProxy::SetColor, nullptr},
    {"GetColor", &LightLuaProxy::GetColor, nullptr},
    {"SetDisableOnSceneRemoval", &LightLuaProxy::SetDisableOnSceneRemoval, nullptr},
    {"GetDisableOnSceneRemoval", &LightLuaProxy::GetDisableOnSceneRemoval, nullptr},
    {"EnableClientModulation", &LightLuaProxy::EnableClientModulation, nullptr},
    {"SetScale", &LightLuaProxy::SetScale, nullptr},
    {"SetRotation", &LightLuaProxy::SetRotation, nullptr},
    {"SetCookie", &LightLuaProxy::SetCookie, nullptr},
    {"SetIsShadow", &LightLuaProxy::SetIsShadow, nullptr},
    {"GetIsShadow", &LightLuaProxy::GetIsShadow, nullptr},
    {"SetLightLayer", &LightLuaProxy::SetLightLayer, nullptr},
    {"SetAmbientDisplace", &LightLuaProxy::SetAmbientDisplace, nullptr},
    {"SetCanopyStrength", &LightLuaProxy::SetCanopyStrength, nullptr},
    {"GetCanopyStrength", &LightLuaProxy::GetCanopyStrength, nullptr},
    {nullptr, nullptr, nullptr},
};

void LightLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<LightLuaProxy>(L);
}

namespace
{

// Takes the getter as a member pointer, so the null test and the push are written once. Returning
// 0 means no results, which a script assigning the call sees as nil.
int PushFloat(lua_State* L, const cLightEmitterComponent* light, float (cLightEmitterComponent::*get)() const)
{
    if (light == nullptr)
        return 0;
    // The float widens to Lua's number type, so a stored 0.8f reads back as about 0.800000012 and
    // a script should not compare it exactly with 0.8.
    lua_pushnumber(L, (light->*get)());
    return 1;
}

int PushBool(lua_State* L, const cLightEmitterComponent* light, bool (cLightEmitterComponent::*get)() const)
{
    if (light == nullptr)
        return 0;
    lua_pushboolean(L, (light->*get)() ? 1 : 0);
    return 1;
}

} // namespace

int LightLuaProxy::Enable(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->Enable(LuaCheckBoolean(L, 1));
    return 0;
}

int LightLuaProxy::IsEnabled(lua_State* L)
{
    return PushBool(L, Live(L), &cLightEmitterComponent::IsEnabled);
}

int LightLuaProxy::SetRadius(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetRadius(LuaCheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetRadius(lua_State* L)
{
    return PushFloat(L, Live(L), &cLightEmitterComponent::GetRadius);
}

// Despite its name this reads GetReportedRadius: with a cookie scaled 3 by 4 the script gets 5,
// whatever the radius, falloff and intensity are. Without a cookie it gets the calculated value,
// which is NaN for an intensity above 1.
int LightLuaProxy::GetCalculatedRadius(lua_State* L)
{
    return PushFloat(L, Live(L), &cLightEmitterComponent::GetReportedRadius);
}

int LightLuaProxy::SetFalloff(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetFalloff(LuaCheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetFalloff(lua_State* L)
{
    return PushFloat(L, Live(L), &cLightEmitterComponent::GetFalloff);
}

int LightLuaProxy::SetIntensity(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetIntensity(LuaCheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetIntensity(lua_State* L)
{
    return PushFloat(L, Live(L), &cLightEmitterComponent::GetIntensity);
}

int LightLuaProxy::SetColor(lua_State* L)
{
    cLightEmitterComponent* light = Live(L);
    if (light == nullptr)
        return 0;
    // Locals keep the checks in argument order, and the colour changes only after all three have
    // passed.
    const float red = LuaCheckFloat(L, 1);
    const float green = LuaCheckFloat(L, 2);
    const float blue = LuaCheckFloat(L, 3);
    light->SetColor(red, green, blue);
    return 0;
}

int LightLuaProxy::GetColor(lua_State* L)
{
    const cLightEmitterComponent* light = Live(L);
    if (light == nullptr)
        return 0;
    // The channels come back from stored bytes, not from the floats that were set: 0.25 is kept as
    // 64 and read as 64 / 255, about 0.251. Alpha is not returned.
    const zarn::Vector3 color = light->GetColorVector();
    lua_pushnumber(L, color.x);
    lua_pushnumber(L, color.y);
    lua_pushnumber(L, color.z);
    return 3;
}

int LightLuaProxy::SetDisableOnSceneRemoval(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetDisableOnSceneRemoval(LuaCheckBoolean(L, 1));
    return 0;
}

int LightLuaProxy::GetDisableOnSceneRemoval(lua_State* L)
{
    return PushBool(L, Live(L), &cLightEmitterComponent::GetDisableOnSceneRemoval);
}

int LightLuaProxy::EnableClientModulation(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->EnableClientModulation(LuaCheckBoolean(L, 1));
    return 0;
}

int LightLuaProxy::SetScale(lua_State* L)
{
    cLightEmitterComponent* light = Live(L);
    if (light == nullptr)
        return 0;
    const float x = LuaCheckFloat(L, 1);
    // One argument scales both axes, so SetScale(3) means 3 by 3 and, with a cookie, a reported
    // radius of about 4.24. A nil second argument counts as missing.
    const float y = lua_isnoneornil(L, 2) ? x : LuaCheckFloat(L, 2);
    light->SetCookieScale(x, y);
    return 0;
}

int LightLuaProxy::SetRotation(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetCookieRotation(LuaCheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::SetCookie(lua_State* L)
{
    cLightEmitterComponent* light = Live(L);
    if (light == nullptr)
        return 0;
    // luaL_checkstring raises a Lua error for a missing or nil name, so this call cannot be used
    // with nil to take the cookie off.
    const char* name = luaL_checkstring(L, 1);
    // The simulation and its game are each tested, as either may be null. Without them the light
    // is set to kNoCookie, which also drops a cookie it had, and its radius goes back to the
    // calculated one.
    cSimulationGame* game = GetSimulation() != nullptr ? GetSimulation()->GetSimulationGame() : nullptr;
    light->SetCookie(game != nullptr ? game->FindTextureHandle(name) : cLightEmitterComponent::kNoCookie);
    return 0;
}

int LightLuaProxy::SetIsShadow(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetIsShadow(LuaCheckBoolean(L, 1));
    return 0;
}

int LightLuaProxy::GetIsShadow(lua_State* L)
{
    return PushBool(L, Live(L), &cLightEmitterComponent::IsShadow);
}

int LightLuaProxy::SetLightLayer(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetLightLayer(LuaCheckInt32(L, 1));
    return 0;
}

int LightLuaProxy::SetAmbientDisplace(lua_State* L)
{
    cLightEmitterComponent* light = Live(L);
    if (light == nullptr)
        return 0;
    const float x = LuaCheckFloat(L, 1);
    // The second script argument is z, not y: the displacement lies in the ground plane and its y
    // is left alone.
    const float z = LuaCheckFloat(L, 2);
    light->SetAmbientDisplace(x, z);
    return 0;
}

int LightLuaProxy::SetCanopyStrength(lua_State* L)
{
    if (cLightEmitterComponent* light = Live(L))
        light->SetCanopyStrength(LuaCheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetCanopyStrength(lua_State* L)
{
    return PushFloat(L, Live(L), &cLightEmitterComponent::GetCanopyStrength);
}
