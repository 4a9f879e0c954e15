#pragma once
// The scripts' "Network" class: Entity.AddNetwork gives the proxy of the entity's Network component, through
// which a prefab chooses the network type, minimal networking and history mode, and game code asks whether
// the entity is local, which EntityID and PlayerID it has and how many script bytes it carries. A proxy whose
// component is gone reports a stale reference and returns nothing, but IsServerAdmin answers always.

#include "game/components/network_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kNetworkLuaName[] = "Network";

class NetworkComponentLuaProxy final : public ComponentLuaProxyOf<cNetworkComponent, kNetworkLuaName>
{
public:
    static const Lunar<NetworkComponentLuaProxy>::RegType sMethods[];

    explicit NetworkComponentLuaProxy(cNetworkComponent* component) : ComponentLuaProxyOf(component) {}

    int GetClientName(lua_State* L);
    int GetUserID(lua_State* L);
    int IsServerAdmin(lua_State* L);
    int IsLocal(lua_State* L);
    int IsNetworked(lua_State* L);
    int IsMinimal(lua_State* L);
    int GetEntityID(lua_State* L);
    int GetPlayerID(lua_State* L);
    int GetLuaStateSize(lua_State* L);
    int GetDeserializeCounter(lua_State* L);
    int SetTypeHostAuth(lua_State* L);
    int SetTypeClientAuth(lua_State* L);
    int SetTypeSharedHostSpawn(lua_State* L);
    int SetTypeSharedAnySpawn(lua_State* L);
    int SetMinimalNetworking(lua_State* L);
    int FlushAllHistory(lua_State* L);
    int SetSerializeHistory(lua_State* L);

private:
    // Runs the component's operation unless the proxy is stale; returns no value.
    int Call(lua_State* L, void (cNetworkComponent::*operation)());
    // Pushes one answer about the component, or nothing after the stale report.
    template <typename Push> int Answer(lua_State* L, Push push)
    {
        const cNetworkComponent* network = Live(L);
        if (network == nullptr)
            return 0;
        push(*network);
        return 1;
    }
};

// Registers the class (no constructor) and the adder "AddNetwork" of the "Entity" class, which must exist
// already.
void RegisterNetworkComponentLua(lua_State* L);
