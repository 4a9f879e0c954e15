#pragma once
// The scripts' "AnimState" class: Entity.AddAnimState gives the proxy of the entity's AnimState, whose methods
// play and queue animations, choose banks, builds and skins, hide and override layers and symbols, set colours
// and render settings and answer the animation's queries. Script numbers reach integers through the
// saturating conversion (NaN 0), and colours of four numbers through ColorFromFloats.

#include "game/components/anim_state_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

#include <cstdint>

inline constexpr char kAnimStateLuaName[] = "AnimState";

class AnimStateLuaProxy final : public ComponentLuaProxyOf<cAnimStateComponent, kAnimStateLuaName>
{
public:
    static const Lunar<AnimStateLuaProxy>::RegType sMethods[];

    explicit AnimStateLuaProxy(cAnimStateComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddAnimState" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    // Four numbers r, g, b, a in 0..1 as packed bytes R, G, B, A: each x * 255 + 0.5 truncated, limited to at
    // most 255 and then to at least 0 (so NaN gives 255).
    static uint32_t ColorFromFloats(lua_Number r, lua_Number g, lua_Number b, lua_Number a);

#define ZARN_ANIMSTATE_METHOD(name) int name(lua_State* L);
#include "game/components/anim_state_lua_methods.h"
#undef ZARN_ANIMSTATE_METHOD

private:
    // The live component's node; null (a stale proxy reported) without a component, or without a node.
    AnimNode* LiveNode(lua_State* L) const;
};
