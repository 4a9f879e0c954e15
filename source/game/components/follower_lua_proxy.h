#pragma once
// The scripts' "Follower" class: Entity.AddFollower gives the proxy of the entity's Follower component, whose
// methods make it follow a leader's symbol, move its offset, stop following and tell whether it is hidden.

#include "game/components/follower_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kFollowerLuaName[] = "Follower";

class FollowerLuaProxy final : public ComponentLuaProxyOf<cFollowerComponent, kFollowerLuaName>
{
public:
    static const Lunar<FollowerLuaProxy>::RegType sMethods[];

    explicit FollowerLuaProxy(cFollowerComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddFollower" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int FollowSymbol(lua_State* L);
    int SetOffset(lua_State* L);
    int StopFollowing(lua_State* L);
    int IsLeaderHidden(lua_State* L);
};
