#pragma once
// The Lua methods that the classes "ImageWidget", "NineSlice" and "RadialProgress" share: colours, colour
// writes, brightness maps, effects and, for the two mesh widgets, the region by name. Each class's proxy
// derives from this one (through ComponentLuaProxyOf) and names these methods in its own rows, so one function
// serves every class whose component is a cAtlasRegionWidget.

#include "simlib/component_lua_proxy.h"
#include "simlib/lua_args.h"

#include <lua.hpp>

class cAtlasRegionWidget;
class cComponent;

class AtlasRegionWidgetLuaProxy : public ComponentLuaProxy
{
public:
    explicit AtlasRegionWidgetLuaProxy(cComponent* component) : ComponentLuaProxy(component) {}
    AtlasRegionWidgetLuaProxy() = default;

    // r, g, b, a in 0..1, all four required.
    int SetMultColor(lua_State* L);
    int SetAddColor(lua_State* L);
    int SetHue(lua_State* L);
    int SetBrightness(lua_State* L);
    int SetSaturation(lua_State* L);
    int SetColorWrite(lua_State* L);
    // texture, region [, value = 1].
    int SetBrightnessMap(lua_State* L);
    int ClearBrightnessMap(lua_State* L);
    // The name is read before the proxy is checked.
    int SetEffect(lua_State* L);
    // atlas, region: an atlas or region that cannot be found raises the script error
    // "Invalid atlas passed to NineSlice:SetTexture!" or "Invalid region passed to NineSlice:SetTexture!".
    int SetTexture(lua_State* L);

protected:
    // The widget, or null after the stale report.
    cAtlasRegionWidget* LiveWidget(lua_State* L) const;

    // The classes' own methods that take or give two numbers (sizes, anchors of a range, scales): a widget
    // that no longer lives (null) takes nothing and gives nothing.
    template <class W, class Set> static int SetPair(lua_State* L, W* widget, Set set)
    {
        if (widget != nullptr)
        {
            const float first = LuaCheckFloat(L, 1);
            (widget->*set)(first, LuaCheckFloat(L, 2));
        }
        return 0;
    }
    template <class W, class Get> static int PushPair(lua_State* L, const W* widget, Get get)
    {
        if (widget == nullptr)
            return 0;
        float first, second;
        (widget->*get)(first, second);
        lua_pushnumber(L, first);
        lua_pushnumber(L, second);
        return 2;
    }
    // min x, min y, max x, max y.
    template <class W> static int PushBoundingBox(lua_State* L, const W* widget)
    {
        if (widget == nullptr)
            return 0;
        float box[4];
        widget->GetBoundingBox(box);
        for (float value : box)
            lua_pushnumber(L, value);
        return 4;
    }
};
