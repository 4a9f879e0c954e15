#pragma once
// The scripts' "TwitchOptions" class: Entity.AddTwitchOptions gives the proxy of the entity's TwitchOptions
// component, whose methods act on the game's Twitch manager (not on the component).

#include "game/components/twitch_options_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kTwitchOptionsLuaName[] = "TwitchOptions";

class TwitchOptionsLuaProxy final : public ComponentLuaProxyOf<cTwitchOptionsComponent, kTwitchOptionsLuaName>
{
public:
    static const Lunar<TwitchOptionsLuaProxy>::RegType sMethods[];

    explicit TwitchOptionsLuaProxy(cTwitchOptionsComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddTwitchOptions" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int IsStreaming(lua_State* L);
    int ToggleStreaming(lua_State* L);
    int Stop(lua_State* L);
    int Start(lua_State* L);
    int Login(lua_State* L);
    int Forget(lua_State* L);
    int SaveSettings(lua_State* L);
    int SupportedByPlatform(lua_State* L);
    int IsPastInitializedState(lua_State* L);
    int IsInitialized(lua_State* L);
    int GetUserName(lua_State* L);
    int GetBroadcastingEnabled(lua_State* L);
    int GetStreamingStateString(lua_State* L);
    int GetStreamingState(lua_State* L);
    int GetVisibleChatEnabled(lua_State* L);
    int GetChannelURL(lua_State* L);
    int GetChannelName(lua_State* L);
    // The two setters hand their boolean argument back.
    int SetBroadcastingEnabled(lua_State* L);
    int SetVisibleChatEnabled(lua_State* L);
};
