/*
 * Turns Lua method calls into calls on an entity's cPhysicsComponent. A script reaches a method
 * through the sMethods table; the method asks Live for the component, reads its arguments, calls
 * the component and returns the number of results it pushed. When Live gives null it returns no
 * results and leaves the arguments unread, so a wrong argument raises an error only on a live
 * component. Arguments count from index 1, except in the checked velocity setters. For a collision
 * callback the component gets only a flag, while the function goes into a Lua table.
 */
#include "game/components/physics_lua_proxy.h"

#include "simlib/entity.h"
#include "simlib/lua_args.h"


namespace
{

// Masks and groups are numbers truncated to 32 bits and then cut to 16.
uint16_t CheckBits(lua_State* L)
{
    // A fresh LuaArgs starts at the first argument, so this reads one value however many were
    // passed. 65537 (0x10001) comes out as 1.
    return uint16_t(LuaArgs(L).NextInt());
}

float OptFloat(lua_State* L, int index)
{
    // An absent or nil argument gives 0, while a value that cannot be converted to a number still
    // raises a Lua error.
    return float(luaL_optnumber(L, index, 0.0));
}

void PushVector(lua_State* L, const zarn::Vector3& v)
{
    // The push order is the order in which the script receives the results. Callers must return 3
    // to match.
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}

} // namespace

// The row of nulls ends the table, so new rows go above it. The fourth field, set in the first two
// rows, leaves the object on the stack; a method whose row sets it must read its arguments from
// index 2, and one whose row does not must read from index 1.
const Lunar<PhysicsLuaProxy>::RegType PhysicsLuaProxy::sMethods[] = {
    {"SetVel", &PhysicsLuaProxy::SetVel, nullptr, true}, // arguments after the object
    {"SetWorldVelocity", &PhysicsLuaProxy::SetWorldVelocity, nullptr, true},
    {"GetVel", &PhysicsLuaProxy::GetVel, nullptr},
    {"SetMotorVel", &PhysicsLuaProxy::SetMotorVel, nullptr},
    {"SetWorldMotorVelocity", &PhysicsLuaProxy::SetWorldMotorVelocity, nullptr},
    {"GetMotorVel", &PhysicsLuaProxy::GetMotorVel, nullptr},
    {"HasMotorVel", &PhysicsLuaProxy::HasMotorVel, nullptr},
    {"GetMotorSpeed", &PhysicsLuaProxy::GetMotorSpeed, nullptr},
    {"Stop", &PhysicsLuaProxy::Stop, nullptr},
    {"SetCircle", &PhysicsLuaProxy::SetCircle, nullptr},
    {"SetRoundSquare", &PhysicsLuaProxy::SetRoundSquare, nullptr},
    {"SetRoundRect", &PhysicsLuaProxy::SetRoundRect, nullptr},
    {"SetRoundLine", &PhysicsLuaProxy::SetRoundLine, nullptr},
    {"SetRoundColumn", &PhysicsLuaProxy::SetRoundColumn, nullptr},
    {"SetSize", &PhysicsLuaProxy::SetSize, nullptr},
    {"GetSize", &PhysicsLuaProxy::GetSize, nullptr},
    {"GetDepth", &PhysicsLuaProxy::GetDepth, nullptr},
    {"IsPointInBody", &PhysicsLuaProxy::IsPointInBody, nullptr},
    {"SetMass", &PhysicsLuaProxy::SetMass, nullptr},
    {"GetMass", &PhysicsLuaProxy::GetMass, nullptr},
    {"Move", &PhysicsLuaProxy::Move, nullptr},
    {"MoveRelFacing", &PhysicsLuaProxy::MoveRelFacing, nullptr},
    {"Teleport", &PhysicsLuaProxy::Teleport, nullptr},
    {"Pause", &PhysicsLuaProxy::Pause, nullptr},
    {"Resume", &PhysicsLuaProxy::Resume, nullptr},
    {"SetEnabled", &PhysicsLuaProxy::SetEnabled, nullptr},
    {"SetDontRemoveOnSleep", &PhysicsLuaProxy::SetDontRemoveOnSleep, nullptr},
    {"GetCollisionMask", &PhysicsLuaProxy::GetCollisionMask, nullptr},
    {"SetCollisionMask", &PhysicsLuaProxy::SetCollisionMask, nullptr},
    {"SetLocalCollisionMask", &PhysicsLuaProxy::SetLocalCollisionMask, nullptr},
    {"ClearLocalCollisionMask", &PhysicsLuaProxy::ClearLocalCollisionMask, nullptr},
    {"GetCollisionGroup", &PhysicsLuaProxy::GetCollisionGroup, nullptr},
    {"SetCollisionGroup", &PhysicsLuaProxy::SetCollisionGroup, nullptr},
    {"CollidesWith", &PhysicsLuaProxy::CollidesWith, nullptr},
    {"ClearCollidesWith", &PhysicsLuaProxy::ClearCollidesWith, nullptr},
    {"ClearCollisionMask", &PhysicsLuaProxy::ClearCollisionMask, nullptr},
    {"CanPassThroughObjects", &PhysicsLuaProxy::CanPassThroughObjects, nullptr},
    {"StartPassingThroughObjects", &PhysicsLuaProxy::StartPassingThroughObjects, nullptr},
    {"StopPassingThroughObjects", &PhysicsLuaProxy::StopPassingThroughObjects, nullptr},
    {"SetFriction", &PhysicsLuaProxy::SetFriction, nullptr},
    {"SetRestitution", &PhysicsLuaProxy::SetRestitution, nullptr},
    {"SetDamping", &PhysicsLuaProxy::SetDamping, nullptr},
    {"SetCollisionCallback", &PhysicsLuaProxy::SetCollisionCallback, nullptr},
    {"SetSnapToGround", &PhysicsLuaProxy::SetSnapToGround, nullptr},
    {"GetSnapToGround", &PhysicsLuaProxy::GetSnapToGround, nullptr},
    {nullptr, nullptr, nullptr},
};

void PhysicsLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<PhysicsLuaProxy>(L);
}

// Shared by SetVel and SetWorldVelocity, with message naming the call the script made. All three
// components are required, unlike in SetMotor, and they are read before the motor check, so a bad
// argument is reported ahead of a running motor.
int PhysicsLuaProxy::SetVelocityChecked(lua_State* L, const char* message, bool world)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    zarn::Vector3 v{LuaCheckFloatAfterObject(L, 2), LuaCheckFloatAfterObject(L, 3), LuaCheckFloatAfterObject(L, 4)};
    const zarn::Vector3& motor = physics->GetMotorVelocity();
    // One nonzero motor component is enough to refuse, but a paused component accepts the velocity
    // whatever its motor holds. luaL_error does not return, so nothing below runs after a refusal.
    if (!physics->IsPaused() && (motor.x != 0.0f || motor.y != 0.0f || motor.z != 0.0f))
        return luaL_error(L, "%s", message);
    if (world)
    {
        // Only the diagonal of the inverse local matrix is used, one factor per axis. With a local
        // scale of 2 and no rotation each factor is 0.5, so a world velocity of (10, 0, 4) becomes
        // (5, 0, 2).
        const zarn::Matrix4 inverse = physics->GetEntity()->GetInverseLocalTransform();
        v = {v.x * inverse[0], v.y * inverse[5], v.z * inverse[10]};
    }
    physics->SetVelocity(v);
    return 0;
}

int PhysicsLuaProxy::SetVel(lua_State* L)
{
    return SetVelocityChecked(L, "Cannot SetVel while motor is active. Call SetMotorVel(0) first.", false);
}

int PhysicsLuaProxy::SetWorldVelocity(lua_State* L)
{
    return SetVelocityChecked(L, "Cannot SetWorldVelocity while motor is active. Call SetMotorVel(0) first.", true);
}

// Without a live component the script gets no values, so variables assigned from the call become
// nil rather than 0. The other getters behave the same way.
int PhysicsLuaProxy::GetVel(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    PushVector(L, physics->GetVelocity());
    return 3;
}

// Only x is required. SetMotorVel(0) therefore hands (0, 0, 0) to the component, which is how a
// script meets the demand in the error messages of SetVel and SetWorldVelocity.
int PhysicsLuaProxy::SetMotor(lua_State* L, bool world)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    zarn::Vector3 v{LuaCheckFloat(L, 1), OptFloat(L, 2), OptFloat(L, 3)};
    if (world)
    {
        // The same scaling per axis as in SetVelocityChecked; keep the two alike, or a world
        // velocity and a world motor velocity of equal numbers would no longer match.
        const zarn::Matrix4 inverse = physics->GetEntity()->GetInverseLocalTransform();
        v = {v.x * inverse[0], v.y * inverse[5], v.z * inverse[10]};
    }
    physics->SetMotorVelocity(v);
    return 0;
}

int PhysicsLuaProxy::SetMotorVel(lua_State* L)
{
    return SetMotor(L, false);
}

int PhysicsLuaProxy::SetWorldMotorVelocity(lua_State* L)
{
    return SetMotor(L, true);
}

int PhysicsLuaProxy::GetMotorVel(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    PushVector(L, physics->GetMotorVelocity());
    return 3;
}

int PhysicsLuaProxy::HasMotorVel(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushboolean(L, physics->HasActiveMotor() ? 1 : 0);
    return 1;
}

int PhysicsLuaProxy::GetMotorSpeed(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetMotorSpeed());
    return 1;
}

// The motor is cleared first and the velocity last, so zero is the final velocity set here
// whatever the motor setter does to it. It needs no motor check, since it goes to the component
// directly and not through SetVel.
int PhysicsLuaProxy::Stop(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
    {
        physics->SetMotorVelocity({0.0f, 0.0f, 0.0f});
        physics->SetVelocity({0.0f, 0.0f, 0.0f});
    }
    return 0;
}

// All five shape methods take a single required number, the rectangle, line and column included;
// they differ only in the constant passed here.
int PhysicsLuaProxy::SetShape(lua_State* L, int32_t shape)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    physics->SetShape(shape, LuaCheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetCircle(lua_State* L)
{
    return SetShape(L, cPhysicsComponent::kCircle);
}

int PhysicsLuaProxy::SetRoundSquare(lua_State* L)
{
    return SetShape(L, cPhysicsComponent::kRoundSquare);
}

int PhysicsLuaProxy::SetRoundRect(lua_State* L)
{
    return SetShape(L, cPhysicsComponent::kRoundRect);
}

int PhysicsLuaProxy::SetRoundLine(lua_State* L)
{
    return SetShape(L, cPhysicsComponent::kRoundLine);
}

int PhysicsLuaProxy::SetRoundColumn(lua_State* L)
{
    return SetShape(L, cPhysicsComponent::kRoundColumn);
}

int PhysicsLuaProxy::SetSize(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetSize(LuaCheckFloat(L, 1));
    return 0;
}

// Reports the target size, the value that the component's Serialize also sends to peers.
int PhysicsLuaProxy::GetSize(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetTargetSize());
    return 1;
}

int PhysicsLuaProxy::GetDepth(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetDepth());
    return 1;
}

int PhysicsLuaProxy::IsPointInBody(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    const zarn::Vector3 p = LuaCheckVec3(L, 1);
    lua_pushboolean(L, physics->IsPointInBody(p.x, p.y, p.z) ? 1 : 0);
    return 1;
}

int PhysicsLuaProxy::SetMass(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetMass(LuaCheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::GetMass(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetMass());
    return 1;
}

int PhysicsLuaProxy::Move(lua_State* L)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    // Read into a local first because C++ does not fix the order in which function arguments are
    // evaluated. This way a missing x is reported before a bad y or z. The braced vectors in the
    // velocity setters need no such step, as their elements are evaluated left to right.
    const float x = LuaCheckFloat(L, 1);
    physics->Move(x, OptFloat(L, 2), OptFloat(L, 3));
    return 0;
}

int PhysicsLuaProxy::MoveRelFacing(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->MoveRelFacing(LuaCheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::Teleport(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->Teleport(LuaCheckVec3(L, 1));
    return 0;
}

// Pausing also changes what SetVel and SetWorldVelocity accept: they skip their motor check while
// the component is paused.
int PhysicsLuaProxy::Pause(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetPaused(true);
    return 0;
}

int PhysicsLuaProxy::Resume(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetPaused(false);
    return 0;
}

int PhysicsLuaProxy::SetEnabled(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetEnabled(LuaCheckBoolean(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetDontRemoveOnSleep(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetDontRemoveOnSleep(LuaCheckBoolean(L, 1));
    return 0;
}

int PhysicsLuaProxy::GetCollisionMask(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetCollisionMask());
    return 1;
}

// Combines all its arguments into one mask that replaces the old one: 1, 4 and 8 give 13. With no
// arguments the loop does not run and the mask becomes 0, the same as ClearCollisionMask.
int PhysicsLuaProxy::SetCollisionMask(lua_State* L)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    uint16_t mask = 0;
    LuaArgs args(L);
    // The object is not on the stack here, so lua_gettop counts arguments alone. Each NextInt
    // moves the reader on by one, which is why a single LuaArgs has to serve the whole loop.
    for (int i = 1, count = lua_gettop(L); i <= count; ++i)
        mask |= uint16_t(args.NextInt());
    physics->SetCollisionMask(mask);
    return 0;
}

int PhysicsLuaProxy::SetLocalCollisionMask(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetLocalCollisionMask(CheckBits(L));
    return 0;
}

// Cleared means all sixteen bits set for the local mask, the reverse of ClearCollisionMask, which
// leaves no bit set.
int PhysicsLuaProxy::ClearLocalCollisionMask(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetLocalCollisionMask(0xFFFF);
    return 0;
}

int PhysicsLuaProxy::GetCollisionGroup(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushnumber(L, physics->GetCollisionGroup());
    return 1;
}

// Replaces the group with the first argument; further arguments are ignored rather than combined
// as in SetCollisionMask.
int PhysicsLuaProxy::SetCollisionGroup(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetCollisionGroup(CheckBits(L));
    return 0;
}

// Adds bits to the current mask and keeps the others: mask 5 with argument 2 becomes 7. Only the
// first argument counts, so several categories must be combined into one number or added by
// several calls.
int PhysicsLuaProxy::CollidesWith(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetCollisionMask(uint16_t(physics->GetCollisionMask() | CheckBits(L)));
    return 0;
}

int PhysicsLuaProxy::ClearCollidesWith(lua_State* L)
{
    // The complement is computed as an int with its upper bits set; the AND with the 16-bit mask
    // removes them. Mask 7 with argument 2 becomes 5, and bits that were not set stay clear.
    if (cPhysicsComponent* physics = Live(L))
        physics->SetCollisionMask(uint16_t(physics->GetCollisionMask() & ~CheckBits(L)));
    return 0;
}

int PhysicsLuaProxy::ClearCollisionMask(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetCollisionMask(0);
    return 0;
}

int PhysicsLuaProxy::CanPassThroughObjects(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushboolean(L, physics->IsPassingThroughObjects() ? 1 : 0);
    return 1;
}

int PhysicsLuaProxy::StartPassingThroughObjects(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetPassThrough(true);
    return 0;
}

int PhysicsLuaProxy::StopPassingThroughObjects(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetPassThrough(false);
    return 0;
}

int PhysicsLuaProxy::SetFriction(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetFriction(LuaCheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetRestitution(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetRestitution(LuaCheckFloat(L, 1));
    return 0;
}

// Unlike friction and restitution, damping is not among the fields that the component's Serialize
// writes.
int PhysicsLuaProxy::SetDamping(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetDamping(LuaCheckFloat(L, 1));
    return 0;
}

// The callback is stored under the entity's GUID, so an entity has one at a time and a new one
// replaces it. Passing nil or nothing assigns nil to the entry and clears the component's flag.
int PhysicsLuaProxy::SetCollisionCallback(lua_State* L)
{
    cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    // Must be tested before anything is pushed. When the script passes no argument, the callbacks
    // table pushed next lands at index 1 and would be taken for a callback.
    const bool set = !lua_isnoneornil(L, 1);
    lua_getglobal(L, "PhysicsCollisionCallbacks");
    lua_pushnumber(L, lua_Number(mEntityGUID));
    // PhysicsContactListener::PreSolve reads this flag and queues a contact for reporting only if
    // at least one of the two entities has it set.
    physics->SetCollisionCallback(set);
    if (set)
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    // A table assignment, so that the scripts' metamethods see it; a missing table raises the indexing error.
    lua_settable(L, -3);
    // lua_settable has already popped the key and the value, so only the table is left to remove.
    lua_pop(L, 1);
    return 0;
}

// Calling it with no argument switches snapping on; a script has to pass false to switch it off.
// SetEnabled, by contrast, requires its argument.
int PhysicsLuaProxy::SetSnapToGround(lua_State* L)
{
    if (cPhysicsComponent* physics = Live(L))
        physics->SetSnapToGround(LuaOptBoolean(L, 1, true));
    return 0;
}

int PhysicsLuaProxy::GetSnapToGround(lua_State* L)
{
    const cPhysicsComponent* physics = Live(L);
    if (physics == nullptr)
        return 0;
    lua_pushboolean(L, physics->GetSnapToGround() ? 1 : 0);
    return 1;
}
