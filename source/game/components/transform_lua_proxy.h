#pragma once
// The scripts' "Transform" class: Entity.AddTransform gives the proxy of the entity's Transform component,
// whose methods read and set its placement, rotation, scale and facing mode. A number that is not finite is
// reported with the script's stack and not applied.

#include "game/components/transform_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kTransformLuaName[] = "Transform";

class TransformLuaProxy final : public ComponentLuaProxyOf<cTransformComponent, kTransformLuaName>
{
public:
    static const Lunar<TransformLuaProxy>::RegType sMethods[];

    explicit TransformLuaProxy(cTransformComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddTransform" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int SetPosition(lua_State* L);
    int SetHeight(lua_State* L);
    int SetWorldPosition(lua_State* L);
    int GetWorldPosition(lua_State* L);
    int GetWorldXZ(lua_State* L);
    int GetLocalPosition(lua_State* L);
    int UpdateTransform(lua_State* L);
    int GetRotation(lua_State* L);
    int SetRotation(lua_State* L);
    int FlipFacing(lua_State* L);
    int FlipFacingAndRotation(lua_State* L);
    int GetScale(lua_State* L);
    int SetScale(lua_State* L);
    int GetFacing(lua_State* L);
    int GetFacingRotation(lua_State* L);
    int SetNoFaced(lua_State* L);
    int SetTwoFaced(lua_State* L);
    int SetFourFaced(lua_State* L);
    int SetDiagonalFaced(lua_State* L);
    int SetSixFaced(lua_State* L);
    int SetEightFaced(lua_State* L);
    int SetIsOnPlatform(lua_State* L);
    int GetHistoryData(lua_State* L);
    int SetNetworkHistoryIgnoreFlags(lua_State* L);

private:
    // False (after the report) when a value is NaN or infinite.
    bool CheckFinite(const float* values, int count, const char* message) const;
    int SetMode(lua_State* L, FacingMode mode);
};
