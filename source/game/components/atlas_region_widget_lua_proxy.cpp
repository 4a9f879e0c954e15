/*
 * Carries script calls to the widget behind a proxy: each method fetches the live widget, reads
 * its arguments from the Lua stack, forwards them and returns no values to the script. When the
 * component is gone, LiveWidget reports it and the call has no effect. Arguments are usually read
 * only once the widget is known to live, so a stale proxy does not get as far as complaining about
 * them. Only the texture call turns a failed result into a script error.
 */
#include "game/components/atlas_region_widget_lua_proxy.h"

#include "game/components/atlas_region_widget.h"
#include "simlib/lua_args.h"
#include "simlib/scene_look.h"

namespace
{

// Four required numbers r, g, b, a from the index on, as the packed colour (bytes R, G, B, A).
uint32_t CheckColor(lua_State* L, int index)
{
    // Read into locals one by one so that the arguments are checked from r to a; C++ leaves the
    // order open when such calls stand inside an argument list.
    const float r = LuaCheckFloat(L, index);
    const float g = LuaCheckFloat(L, index + 1);
    const float b = LuaCheckFloat(L, index + 2);
    const float a = LuaCheckFloat(L, index + 3);
    return PackColorBytes(ColorFromFloats(r, g, b, a));
}

} // namespace

cAtlasRegionWidget* AtlasRegionWidgetLuaProxy::LiveWidget(lua_State* L) const
{
    // There is no return after the report: the null pointer stays null through the cast, and the
    // callers test for it.
    if (mComponent == nullptr)
        ReportStaleReference(L);
    // Only the widget classes derive their proxies from this one.
    return static_cast<cAtlasRegionWidget*>(mComponent);
}

int AtlasRegionWidgetLuaProxy::SetMultColor(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetMultColor(CheckColor(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetAddColor(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetAddColor(CheckColor(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetHue(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetHue(LuaCheckFloat(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetBrightness(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetBrightness(LuaCheckFloat(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetSaturation(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetSaturation(LuaCheckFloat(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetColorWrite(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetColorWrite(LuaCheckBoolean(L, 1));
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetBrightnessMap(lua_State* L)
{
    cAtlasRegionWidget* widget = LiveWidget(L);
    if (widget == nullptr)
        return 0;
    const char* atlas = luaL_checkstring(L, 1);
    const char* region = luaL_checkstring(L, 2);
    // An explicit nil counts as left out, so both forms give 1. Any other value, false included,
    // goes through the number check.
    const float value = lua_isnoneornil(L, 3) ? 1.0f : LuaCheckFloat(L, 3);
    // The result is dropped, so the script is not told when the atlas or region is missing.
    widget->SetBrightnessMap(atlas, region, value);
    return 0;
}

int AtlasRegionWidgetLuaProxy::ClearBrightnessMap(lua_State* L)
{
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->ClearBrightnessMap();
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetEffect(lua_State* L)
{
    // Because this comes first, a missing name raises its error even on a proxy whose widget is
    // gone.
    const char* name = luaL_checkstring(L, 1);
    if (cAtlasRegionWidget* widget = LiveWidget(L))
        widget->SetEffect(name);
    return 0;
}

int AtlasRegionWidgetLuaProxy::SetTexture(lua_State* L)
{
    cAtlasRegionWidget* widget = LiveWidget(L);
    if (widget == nullptr)
        return 0;
    const char* atlas = luaL_checkstring(L, 1);
    const char* region = luaL_checkstring(L, 2);
    // Result 1 also stands for a widget that never got a node. Both messages name NineSlice
    // whichever class made the call.
    const int32_t result = widget->SetTexture(atlas, region);
    // Nothing with a destructor is alive here: the errors may unwind at once.
    if (result == 1)
        return luaL_error(L, "Invalid atlas passed to NineSlice:SetTexture!");
    if (result == 2)
        return luaL_error(L, "Invalid region passed to NineSlice:SetTexture!");
    return 0;
}
