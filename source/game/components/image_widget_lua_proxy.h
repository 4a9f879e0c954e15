#pragma once
// The scripts' "ImageWidget" class: Entity.AddImageWidget gives the proxy of the entity's ImageWidget, whose
// methods choose the image (an atlas region with a default region to fall back on, a whole texture or a texture
// handle) and how it is placed and coloured. The colour, effect and brightness-map methods are the ones all
// interface widget classes share.

#include "game/components/atlas_region_widget_lua_proxy.h"
#include "game/components/image_widget.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kImageWidgetLuaName[] = "ImageWidget";

class ImageWidgetLuaProxy final
    : public ComponentLuaProxyOf<cImageWidget, kImageWidgetLuaName, AtlasRegionWidgetLuaProxy>
{
public:
    static const Lunar<ImageWidgetLuaProxy>::RegType sMethods[];

    explicit ImageWidgetLuaProxy(cImageWidget* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddImageWidget" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    // sampler, atlas, region [, default]: each name a string or its hash as a number.
    int SetTexture(lua_State* L);
    int SetTextureHandle(lua_State* L);
    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetSize(lua_State* L);
    int GetSize(lua_State* L);
    int SetBlendMode(lua_State* L);
    int SetAlphaRange(lua_State* L);
    int SetEffectParams(lua_State* L);
    int EnableEffectParams(lua_State* L);
    int SetUVScale(lua_State* L);
};
