#pragma once
// The scripts' "HitBox" class: Entity.AddHitBox gives the proxy of the entity's HitBox component, whose methods
// set its shape and flags and run its circle and rectangle queries. The flag setters act only on an entity
// this machine controls (or one networked minimally).

#include "game/components/hitbox_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kHitBoxLuaName[] = "HitBox";

class HitBoxLuaProxy final : public ComponentLuaProxyOf<cHitBoxComponent, kHitBoxLuaName>
{
public:
    static const Lunar<HitBoxLuaProxy>::RegType sMethods[];

    explicit HitBoxLuaProxy(cHitBoxComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddHitBox" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int GetSize(lua_State* L);
    int GetDepth(lua_State* L);
    int SetEnabled(lua_State* L);
    int IsEnabled(lua_State* L);
    int SetInvincible(lua_State* L);
    int IsInvincible(lua_State* L);
    int SetHitGroup(lua_State* L);
    int GetHitGroup(lua_State* L);
    int SetHitFlags(lua_State* L);
    int GetHitFlags(lua_State* L);
    int UsePhysicsShape(lua_State* L);
    int SetNonPhysicsRect(lua_State* L);
    int SetNonPhysicsSquare(lua_State* L);
    int SetNonPhysicsCircle(lua_State* L);
    int FindHitBoxesInRect(lua_State* L);
    int FindHitBoxesInCircle(lua_State* L);
    int GetHitRects(lua_State* L);
    int GetHitCircles(lua_State* L);

private:
    // The component when its setters may act here, else null (after the stale report when it is gone).
    cHitBoxComponent* Controlled(lua_State* L) const;
    int SetShape(lua_State* L, int32_t shape);
    // The found entities as an array of their "Ents" tables, or nothing when none was found.
    static int PushResults(lua_State* L);
};
