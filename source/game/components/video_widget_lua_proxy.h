#pragma once
// The scripts' "VideoWidget" class: Entity.AddVideoWidget gives the proxy of the entity's VideoWidget, whose
// methods load and steer a movie in the interface.

#include "game/components/video_widget_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kVideoWidgetLuaName[] = "VideoWidget";

class VideoWidgetLuaProxy final : public ComponentLuaProxyOf<cVideoWidget, kVideoWidgetLuaName>
{
public:
    static const Lunar<VideoWidgetLuaProxy>::RegType sMethods[];

    explicit VideoWidgetLuaProxy(cVideoWidget* widget) : ComponentLuaProxyOf(widget) {}

    // Registers the class (no constructor) and the adder "AddVideoWidget" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetSize(lua_State* L);
    int GetSize(lua_State* L);
    int SetMultColor(lua_State* L);
    int SetAddColor(lua_State* L);
    int SetHue(lua_State* L);
    int SetBrightness(lua_State* L);
    int SetSaturation(lua_State* L);
    int IsDone(lua_State* L);
    int SetBlendTexture(lua_State* L);
    int SetBlendFactorAndThreshold(lua_State* L);
    int SetBufferedFrames(lua_State* L);
    int LoadMovie(lua_State* L);
    int PlayMovie(lua_State* L);
    int StopMovie(lua_State* L);
    int PauseMovie(lua_State* L);
    int GetDuration(lua_State* L);
    int IsPlaying(lua_State* L);
    int IsPaused(lua_State* L);
};
