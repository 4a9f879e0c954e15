/*
 * Carries Lua calls on a Transform proxy over to the C++ transform component. A script method
 * first resolves its component through Live and gives the script nothing when that is null. It
 * then reads its arguments, passes the floating-point ones through CheckFinite, and forwards them.
 * Position writes go to the entity's physics component when it has one and to the transform
 * otherwise. The int a method returns is the number of values Lua takes from the top of the stack,
 * so it has to match what was pushed.
 */
#include "game/components/transform_lua_proxy.h"

#include "game/components/physics_component.h"
#include "simlib/entity.h"
#include "simlib/lua_args.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <cmath>

// The all-null last entry marks the end of the table for Lunar, so new methods go above it. The
// two entries with a trailing true keep the object on the stack in front of the arguments, which
// is why SetRotation reads its angle at index 2 while SetScale, for one, starts at index 1.
// Changing that flag means changing the indices in the method too.
const Lunar<TransformLuaProxy>::RegType TransformLuaProxy::sMethods[] = {
    {"SetPosition", &TransformLuaProxy::SetPosition, nullptr},
    {"SetHeight", &TransformLuaProxy::SetHeight, nullptr},
    {"SetWorldPosition", &TransformLuaProxy::SetWorldPosition, nullptr},
    {"GetWorldPosition", &TransformLuaProxy::GetWorldPosition, nullptr, true}, // arguments after the object
    {"GetWorldXZ", &TransformLuaProxy::GetWorldXZ, nullptr},
    {"GetLocalPosition", &TransformLuaProxy::GetLocalPosition, nullptr},
    {"UpdateTransform", &TransformLuaProxy::UpdateTransform, nullptr},
    {"GetRotation", &TransformLuaProxy::GetRotation, nullptr},
    {"SetRotation", &TransformLuaProxy::SetRotation, nullptr, true},
    {"FlipFacing", &TransformLuaProxy::FlipFacing, nullptr},
    {"FlipFacingAndRotation", &TransformLuaProxy::FlipFacingAndRotation, nullptr},
    {"GetScale", &TransformLuaProxy::GetScale, nullptr},
    {"SetScale", &TransformLuaProxy::SetScale, nullptr},
    {"GetFacing", &TransformLuaProxy::GetFacing, nullptr},
    {"GetFacingRotation", &TransformLuaProxy::GetFacingRotation, nullptr},
    {"SetNoFaced", &TransformLuaProxy::SetNoFaced, nullptr},
    {"SetTwoFaced", &TransformLuaProxy::SetTwoFaced, nullptr},
    {"SetFourFaced", &TransformLuaProxy::SetFourFaced, nullptr},
    {"SetDiagonalFaced", &TransformLuaProxy::SetDiagonalFaced, nullptr},
    {"SetSixFaced", &TransformLuaProxy::SetSixFaced, nullptr},
    {"SetEightFaced", &TransformLuaProxy::SetEightFaced, nullptr},
    {"SetIsOnPlatform", &TransformLuaProxy::SetIsOnPlatform, nullptr},
    {"GetHistoryData", &TransformLuaProxy::GetHistoryData, nullptr},
    {"SetNetworkHistoryIgnoreFlags", &TransformLuaProxy::SetNetworkHistoryIgnoreFlags, nullptr},
    {nullptr, nullptr, nullptr},
};

void TransformLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<TransformLuaProxy>(L);
}

// Stops at the first bad value, so a call with several bad numbers is reported once. Infinity
// fails as well as NaN, whatever the message text says. Callers test the result before they hand a
// number on, so a refused call leaves the placement as it was.
bool TransformLuaProxy::CheckFinite(const float* values, int count, const char* message) const
{
    for (int i = 0; i < count; ++i)
    {
        if (std::isfinite(values[i]))
            continue;
        SimLogText(LogLevel_Error, LogChannel_General, message);
        // The stack trace needs the simulation; without one the message is still logged and the
        // values are still refused.
        if (mSimulation != nullptr)
            mSimulation->LuaStackTraceToLog();
        return false;
    }
    return true;
}

int TransformLuaProxy::SetPosition(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float p[3] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3)};
    // The flag counts as true when left out, so SetPosition(1, 2, 3) teleports an entity with
    // physics, and only an explicit false selects the physics component's own SetPosition.
    const bool teleport = LuaOptBoolean(L, 4, true);
    if (!CheckFinite(p, 3, "SetPosition contains NAN! "))
        return 0;
    cEntity* entity = transform->GetEntity();
    cPhysicsComponent* physics = entity->GetPhysicsComponent();
    // Without physics the numbers go in directly as a local position, and the teleport flag has no
    // effect.
    if (physics == nullptr)
    {
        transform->SetLocalPosition(p[0], p[1], p[2]);
        return 0;
    }
    zarn::Vector3 target{p[0], p[1], p[2]};
    if (entity->GetParent() != nullptr)
        target = target + transform->GetCachedWorldPosition();
    if (teleport)
        physics->Teleport(target);
    else
        physics->SetPosition(target);
    return 0;
}

int TransformLuaProxy::SetHeight(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float y = LuaCheckFloat(L, 1);
    if (!CheckFinite(&y, 1, "SetHeight contains NAN! "))
        return 0;
    // A physics component is handed the height alone, so this path reads neither x nor z.
    if (cPhysicsComponent* physics = transform->GetEntity()->GetPhysicsComponent())
    {
        physics->SetHeight(y);
        return 0;
    }
    const zarn::Vector3& world = transform->GetCachedWorldPosition();
    transform->SetLocalPosition(world.x, y, world.z);
    return 0;
}

// Reads no teleport flag: an entity with physics is teleported on each accepted call, and the
// numbers are passed on as they are, with no parent or cached position taken into account here.
int TransformLuaProxy::SetWorldPosition(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float p[3] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3)};
    if (!CheckFinite(p, 3, "SetWorldPosition contains NAN! "))
        return 0;
    if (cPhysicsComponent* physics = transform->GetEntity()->GetPhysicsComponent())
        physics->Teleport({p[0], p[1], p[2]});
    else
        transform->SetWorldPosition(p[0], p[1], p[2]);
    return 0;
}

// Answers from the cached world position and does not recompute the transform first. The object
// stays on the stack for this method, which does not matter here because it reads no arguments.
int TransformLuaProxy::GetWorldPosition(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const zarn::Vector3& p = transform->GetCachedWorldPosition();
    return LuaPushVec3(L, p);
}

// Leaves out y. The push order is the result order, so the script receives x first and z second.
int TransformLuaProxy::GetWorldXZ(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const zarn::Vector3& p = transform->GetCachedWorldPosition();
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.z);
    return 2;
}

int TransformLuaProxy::GetLocalPosition(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const zarn::Vector3& p = transform->GetPosition();
    return LuaPushVec3(L, p);
}

int TransformLuaProxy::UpdateTransform(lua_State* L)
{
    if (cTransformComponent* transform = Live(L))
        transform->UpdateTransform();
    return 0;
}

int TransformLuaProxy::GetRotation(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    lua_pushnumber(L, transform->GetRotationDegrees());
    return 1;
}

int TransformLuaProxy::SetRotation(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float degrees = LuaCheckFloatAfterObject(L, 2);
    // A refused angle leaves the rotation untouched. The false is the flag that the two flip
    // methods pass as true.
    if (CheckFinite(&degrees, 1, "SetRotation contains NAN! "))
        transform->SetRotation(degrees, false);
    return 0;
}

// Hands the current angle back unchanged, so the true flag is what sets this call apart from
// SetRotation.
int TransformLuaProxy::FlipFacing(lua_State* L)
{
    if (cTransformComponent* transform = Live(L))
        transform->SetRotation(transform->GetRotationDegrees(), true);
    return 0;
}

// Adds half a turn before the call: 30 degrees goes in as 210 and 270 goes in as 450, since no
// wrapping is done here.
int TransformLuaProxy::FlipFacingAndRotation(lua_State* L)
{
    if (cTransformComponent* transform = Live(L))
        transform->SetRotation(transform->GetRotationDegrees() + 180.0f, true);
    return 0;
}

int TransformLuaProxy::GetScale(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const zarn::Vector3& s = transform->GetScale();
    return LuaPushVec3(L, s);
}

int TransformLuaProxy::SetScale(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float s[3] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3)};
    // The three factors are accepted or refused together: (1, NaN, 1) changes nothing, not even x.
    // Zero and negative factors are finite and go through.
    if (CheckFinite(s, 3, "SetScale contains NAN! "))
        transform->SetScale(s[0], s[1], s[2]);
    return 0;
}

int TransformLuaProxy::GetFacing(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    lua_pushnumber(L, transform->GetFacing());
    return 1;
}

int TransformLuaProxy::GetFacingRotation(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    lua_pushinteger(L, transform->GetFacingRotation());
    return 1;
}

// Common body of the six Set...Faced methods, which differ only in the mode they pass. It also
// makes the Live check for them, so they need none of their own.
int TransformLuaProxy::SetMode(lua_State* L, FacingMode mode)
{
    if (cTransformComponent* transform = Live(L))
        transform->SetFacingMode(mode);
    return 0;
}

int TransformLuaProxy::SetNoFaced(lua_State* L)
{
    return SetMode(L, NoFaced);
}

int TransformLuaProxy::SetTwoFaced(lua_State* L)
{
    return SetMode(L, TwoFaced);
}

int TransformLuaProxy::SetFourFaced(lua_State* L)
{
    return SetMode(L, FourFaced);
}

int TransformLuaProxy::SetDiagonalFaced(lua_State* L)
{
    return SetMode(L, DiagonalFaced);
}

int TransformLuaProxy::SetSixFaced(lua_State* L)
{
    return SetMode(L, SixFaced);
}

int TransformLuaProxy::SetEightFaced(lua_State* L)
{
    return SetMode(L, EightFaced);
}

int TransformLuaProxy::SetIsOnPlatform(lua_State* L)
{
    Live(L);
    return 0;
}

// The count comes from PushHistoryData, which pushes the values itself; nothing may be pushed here
// without adding to that count.
int TransformLuaProxy::GetHistoryData(lua_State* L)
{
    const cTransformComponent* transform = Live(L);
    return transform != nullptr ? transform->PushHistoryData(L) : 0;
}

int TransformLuaProxy::SetNetworkHistoryIgnoreFlags(lua_State* L)
{
    cTransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    LuaArgs args(L);
    // The conversion to unsigned keeps the low 32 bits, so a script can pass -1 to set every flag:
    // it arrives as 4294967295.
    transform->SetNetworkHistoryIgnoreFlags(uint32_t(args.NextInt()));
    return 0;
}
