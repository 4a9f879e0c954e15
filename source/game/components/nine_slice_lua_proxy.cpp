/*
 * Binds the script method names of the "NineSlice" class to the component. Each method looks up
 * the live component at the time of the call and hands it, with a pointer to the component's
 * method, to a shared helper for pairs of numbers or for the box; the setters that do not take a
 * pair read their arguments themselves. Nothing is stored in the proxy.
 */
#include "game/components/nine_slice_lua_proxy.h"

#include "simlib/lua_args.h"

// Rows naming AtlasRegionWidgetLuaProxy reuse the base class's methods, whose member pointers
// convert to this class. Scripts see "SetInnerUVS" with a capital S, while the component's method
// is SetInnerUVs. The null row ends the table.
const Lunar<NineSliceLuaProxy>::RegType NineSliceLuaProxy::sMethods[] = {
    {"SetTexture", &AtlasRegionWidgetLuaProxy::SetTexture, nullptr},
    {"SetInteriorPercent", &NineSliceLuaProxy::SetInteriorPercent, nullptr},
    {"SetInnerUVS", &NineSliceLuaProxy::SetInnerUVS, nullptr},
    {"SetSize", &NineSliceLuaProxy::SetSize, nullptr},
    {"SetInnerSize", &NineSliceLuaProxy::SetInnerSize, nullptr},
    {"GetOuterSize", &NineSliceLuaProxy::GetOuterSize, nullptr},
    {"GetBoundingBox", &NineSliceLuaProxy::GetBoundingBox, nullptr},
    {"GetInnerSize", &NineSliceLuaProxy::GetInnerSize, nullptr},
    {"SetEffect", &AtlasRegionWidgetLuaProxy::SetEffect, nullptr},
    {"SetBorderScale", &NineSliceLuaProxy::SetBorderScale, nullptr},
    {"SetMultColor", &AtlasRegionWidgetLuaProxy::SetMultColor, nullptr},
    {"SetAddColor", &AtlasRegionWidgetLuaProxy::SetAddColor, nullptr},
    {"SetHue", &AtlasRegionWidgetLuaProxy::SetHue, nullptr},
    {"SetBrightness", &AtlasRegionWidgetLuaProxy::SetBrightness, nullptr},
    {"SetSaturation", &AtlasRegionWidgetLuaProxy::SetSaturation, nullptr},
    {"GetTextureSize", &NineSliceLuaProxy::GetTextureSize, nullptr},
    {"SetColorWrite", &AtlasRegionWidgetLuaProxy::SetColorWrite, nullptr},
    {"SetBrightnessMap", &AtlasRegionWidgetLuaProxy::SetBrightnessMap, nullptr},
    {"ClearBrightnessMap", &AtlasRegionWidgetLuaProxy::ClearBrightnessMap, nullptr},
    {nullptr, nullptr, nullptr},
};

void NineSliceLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<NineSliceLuaProxy>(L);
}

int NineSliceLuaProxy::SetInteriorPercent(lua_State* L)
{
    return SetPair(L, Live(L), &cNineSliceComponent::SetInteriorPercent);
}

int NineSliceLuaProxy::SetInnerUVS(lua_State* L)
{
    if (cNineSliceComponent* nineSlice = Live(L))
    {
        // The order is both minimums, then both maximums: 0.25, 0.25, 0.75, 0.75 puts the splits a
        // quarter in from each edge. Named locals keep the reads in argument order, which C++
        // would not promise for several reads inside one call. All four are read before the
        // component changes.
        const float uMin = LuaCheckFloat(L, 1);
        const float vMin = LuaCheckFloat(L, 2);
        const float uMax = LuaCheckFloat(L, 3);
        nineSlice->SetInnerUVs(uMin, vMin, uMax, LuaCheckFloat(L, 4));
    }
    return 0;
}

int NineSliceLuaProxy::SetSize(lua_State* L)
{
    return SetPair(L, Live(L), &cNineSliceComponent::SetSize);
}

int NineSliceLuaProxy::SetInnerSize(lua_State* L)
{
    return SetPair(L, Live(L), &cNineSliceComponent::SetInnerSize);
}

int NineSliceLuaProxy::GetOuterSize(lua_State* L)
{
    // Live gives null for a stale proxy and the result is passed on unchecked, so dealing with
    // null is PushPair's part. The same holds for the other methods that pass Live(L) straight to
    // a helper.
    return PushPair(L, Live(L), &cNineSliceComponent::GetOuterSize);
}

int NineSliceLuaProxy::GetBoundingBox(lua_State* L)
{
    return PushBoundingBox(L, Live(L));
}

int NineSliceLuaProxy::GetInnerSize(lua_State* L)
{
    return PushPair(L, Live(L), &cNineSliceComponent::GetInnerSize);
}

int NineSliceLuaProxy::SetBorderScale(lua_State* L)
{
    // The argument is read only when the component is live, so a stale proxy ends before its
    // argument is looked at.
    if (cNineSliceComponent* nineSlice = Live(L))
        nineSlice->SetBorderScale(LuaCheckFloat(L, 1));
    return 0;
}

int NineSliceLuaProxy::GetTextureSize(lua_State* L)
{
    return PushPair(L, Live(L), &cNineSliceComponent::GetTextureSize);
}
