/*
 * Carries script calls to cRadialProgressComponent: size, bounding box and progress are handled
 * here with the help of shared pair and box helpers, while the rest of sMethods points at the base
 * proxy's methods.
 */
#include "game/components/radial_progress_lua_proxy.h"

#include "simlib/lua_args.h"

// A pointer to a method of AtlasRegionWidgetLuaProxy converts to one of the derived class, which
// lets both kinds stand in one table. The null entry ends it and must stay last.
const Lunar<RadialProgressLuaProxy>::RegType RadialProgressLuaProxy::sMethods[] = {
    {"SetTexture", &AtlasRegionWidgetLuaProxy::SetTexture, nullptr},
    {"SetSize", &RadialProgressLuaProxy::SetSize, nullptr},
    {"GetSize", &RadialProgressLuaProxy::GetSize, nullptr},
    {"GetBoundingBox", &RadialProgressLuaProxy::GetBoundingBox, nullptr},
    {"SetEffect", &AtlasRegionWidgetLuaProxy::SetEffect, nullptr},
    {"SetColorWrite", &AtlasRegionWidgetLuaProxy::SetColorWrite, nullptr},
    {"SetMultColor", &AtlasRegionWidgetLuaProxy::SetMultColor, nullptr},
    {"SetAddColor", &AtlasRegionWidgetLuaProxy::SetAddColor, nullptr},
    {"SetHue", &AtlasRegionWidgetLuaProxy::SetHue, nullptr},
    {"SetBrightness", &AtlasRegionWidgetLuaProxy::SetBrightness, nullptr},
    {"SetSaturation", &AtlasRegionWidgetLuaProxy::SetSaturation, nullptr},
    {"SetProgress", &RadialProgressLuaProxy::SetProgress, nullptr},
    {"SetBrightnessMap", &AtlasRegionWidgetLuaProxy::SetBrightnessMap, nullptr},
    {"ClearBrightnessMap", &AtlasRegionWidgetLuaProxy::ClearBrightnessMap, nullptr},
    {nullptr, nullptr, nullptr},
};

void RadialProgressLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<RadialProgressLuaProxy>(L);
}

int RadialProgressLuaProxy::SetSize(lua_State* L)
{
    return SetPair(L, Live(L), &cRadialProgressComponent::SetSize);
}

int RadialProgressLuaProxy::GetSize(lua_State* L)
{
    return PushPair(L, Live(L), &cRadialProgressComponent::GetSize);
}

int RadialProgressLuaProxy::GetBoundingBox(lua_State* L)
{
    return PushBoundingBox(L, Live(L));
}

// The argument is read only when there is a component, and no limit is applied here: a script may
// pass 1.5, which the node limits to 1.
int RadialProgressLuaProxy::SetProgress(lua_State* L)
{
    if (cRadialProgressComponent* radial = Live(L))
        radial->SetProgress(LuaCheckFloat(L, 1));
    return 0;
}
