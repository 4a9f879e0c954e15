/*
 * Binds a particle emitter component to Lua through Lunar. A script call on a proxy reaches the
 * member function that the method table pairs with its name, and that function reads its arguments
 * from the Lua state and answers how many results it pushed. The proxy adds no data of its own to
 * its base, so particle state stays in the component.
 */
#pragma once
// The scripts' "ParticleEmitter" class: Entity.AddParticleEmitter gives the proxy of the entity's
// ParticleEmitter component, whose methods set its rates, curves, bursts, spawn shapes and ranges, motion,
// and the drawing settings of its render node.

#include "game/components/particle_emitter_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

// A template argument needs an object with static storage, not a string literal; inline gives
// every including source the same array, and so the same base class type.
inline constexpr char kParticleEmitterLuaName[] = "ParticleEmitter";

class ParticleEmitterLuaProxy final : public ComponentLuaProxyOf<cParticleEmitterComponent, kParticleEmitterLuaName>
{
public:
    // Lunar finds methods by walking this table, so a method declared below stays out of scripts'
    // reach until it has a row here.
    static const Lunar<ParticleEmitterLuaProxy>::RegType sMethods[];

    explicit ParticleEmitterLuaProxy(cParticleEmitterComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddParticleEmitter" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int IsShown(lua_State* L);
    int SetShown(lua_State* L);
    int SetEffect(lua_State* L);
    int SetRimEffect(lua_State* L);
    int SetMaxParticles(lua_State* L);
    int SetEmissionRate(lua_State* L);
    int GetEmissionRate(lua_State* L);
    int SetScaleMult(lua_State* L);
    int Update(lua_State* L);
    int SetSpawnPoint(lua_State* L);
    int SetSpawnAABB(lua_State* L);
    int SetSpawnPositionRandomness(lua_State* L);
    int SetSpawnAlignDirectionAmount(lua_State* L);
    int SetSpawnOnGrid(lua_State* L);
    int SetSpawnVel(lua_State* L);
    int SetSpawnSize(lua_State* L);
    int SetSpawnRot(lua_State* L);
    int SetSpawnRotVel(lua_State* L);
    int SetSpawnTTL(lua_State* L);
    int SetSpawnAspect(lua_State* L);
    int SetSpawnColor(lua_State* L);
    int SetSpawnPositionMode(lua_State* L);
    int SetSpawnShape(lua_State* L);
    int SetSpawnArc(lua_State* L);
    int SetCurveScaleMinMax(lua_State* L);
    int SetCurveScaleOverTime(lua_State* L);
    int SetCurveColorOverTime(lua_State* L);
    int SetCurveAspectOverVelocityMinMax(lua_State* L);
    int SetCurveAspectOverVelocitySpeedMax(lua_State* L);
    int SetCurveAspectOverVelocity(lua_State* L);
    int SetCurveAspectOverVelocityRotationFactor(lua_State* L);
    int SetEmitterVelocity(lua_State* L);
    int SetVelocityInherit(lua_State* L);
    // A step takes friction times its duration off the velocity before adding gravity: friction 2
    // over 0.1 s leaves 0.8 of it, and a product above 1 reverses it.
    int SetFriction(lua_State* L);
    int SetCurveEmissionRate(lua_State* L);
    int SetEmissionRateLoop(lua_State* L);
    int SetGravity(lua_State* L);
    // The component's motion tests the ground only while its bounce factor is zero or more; a
    // negative one selects free flight. At 0.5 a particle reflects with half its speed at the hit.
    int SetBounceParameters(lua_State* L);
    int GetCurrentNumParticles(lua_State* L);
    int SetBurst(lua_State* L);
    int IsDone(lua_State* L);
    int Reset(lua_State* L);
    int SetLevelOfDetail(lua_State* L);
    int SetLightOverride(lua_State* L);
    int SetTexture(lua_State* L);
    int SetLayer(lua_State* L);
    int GetLayer(lua_State* L);
    int SetBlendMode(lua_State* L);
    int SetSortOrder(lua_State* L);
    int GetSortOrder(lua_State* L);
    int SetFinalOffset(lua_State* L);
    int SetBloom(lua_State* L);
    int SetErodeBias(lua_State* L);
    int SetFrameRate(lua_State* L);
    int SetWorldEmitterRotation(lua_State* L);
    int GetWorldEmitterRotation(lua_State* L);
    int SetDeltaTimeMultiplier(lua_State* L);
    int SetUseLocalReferenceFrame(lua_State* L);
    // Ground projection swaps y and z of the finished bounds, after the size margin has widened x
    // and y.
    int SetGroundProjected(lua_State* L);
    int UseEntityFacing(lua_State* L);
    int SetSpawnFacing(lua_State* L);
};
