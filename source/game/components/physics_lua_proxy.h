#pragma once
// The scripts' "Physics" class: Entity.AddPhysics gives the proxy of the entity's Physics component, whose
// methods set its shape, mass, velocities and motor, moves, collision filter and pass-through mode, and
// register the entity's collision callback in the scripts' "PhysicsCollisionCallbacks" table.

#include "game/components/physics_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kPhysicsLuaName[] = "Physics";

class PhysicsLuaProxy final : public ComponentLuaProxyOf<cPhysicsComponent, kPhysicsLuaName>
{
public:
    static const Lunar<PhysicsLuaProxy>::RegType sMethods[];

    explicit PhysicsLuaProxy(cPhysicsComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddPhysics" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int SetVel(lua_State* L);
    int SetWorldVelocity(lua_State* L);
    int GetVel(lua_State* L);
    int SetMotorVel(lua_State* L);
    int SetWorldMotorVelocity(lua_State* L);
    int GetMotorVel(lua_State* L);
    int HasMotorVel(lua_State* L);
    int GetMotorSpeed(lua_State* L);
    int Stop(lua_State* L);
    int SetCircle(lua_State* L);
    int SetRoundSquare(lua_State* L);
    int SetRoundRect(lua_State* L);
    int SetRoundLine(lua_State* L);
    int SetRoundColumn(lua_State* L);
    int SetSize(lua_State* L);
    int GetSize(lua_State* L);
    int GetDepth(lua_State* L);
    int IsPointInBody(lua_State* L);
    int SetMass(lua_State* L);
    int GetMass(lua_State* L);
    int Move(lua_State* L);
    int MoveRelFacing(lua_State* L);
    int Teleport(lua_State* L);
    int Pause(lua_State* L);
    int Resume(lua_State* L);
    int SetEnabled(lua_State* L);
    int SetDontRemoveOnSleep(lua_State* L);
    int GetCollisionMask(lua_State* L);
    int SetCollisionMask(lua_State* L);
    int SetLocalCollisionMask(lua_State* L);
    int ClearLocalCollisionMask(lua_State* L);
    int GetCollisionGroup(lua_State* L);
    int SetCollisionGroup(lua_State* L);
    int CollidesWith(lua_State* L);
    int ClearCollidesWith(lua_State* L);
    int ClearCollisionMask(lua_State* L);
    int CanPassThroughObjects(lua_State* L);
    int StartPassingThroughObjects(lua_State* L);
    int StopPassingThroughObjects(lua_State* L);
    int SetFriction(lua_State* L);
    int SetRestitution(lua_State* L);
    int SetDamping(lua_State* L);
    int SetCollisionCallback(lua_State* L);
    int SetSnapToGround(lua_State* L);
    int GetSnapToGround(lua_State* L);

private:
    int SetShape(lua_State* L, int32_t shape);
    // The velocity setters refuse while a running motor would overwrite what they set. Their rows keep the
    // object at index 1, so the velocity is read from index 2.
    int SetVelocityChecked(lua_State* L, const char* message, bool world);
    int SetMotor(lua_State* L, bool world);
};
