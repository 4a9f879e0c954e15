/*
 * Binds one particle emitter to Lua: each script method finds its component through Live, reads
 * its arguments from the Lua stack and passes them on. Simulation settings go to the component, as
 * plain fields or through its setters where more than a store is needed, while drawing settings go
 * to the component's render node. Without a component a method returns no results; without a node
 * the drawing setters do nothing, apart from SetTexture, which raises. Stack index 1 is the first
 * script argument, not the object, so lua_gettop is the number of arguments given. Each method
 * returns how many results it pushed.
 */
#include "game/components/particle_emitter_lua_proxy.h"

#include "game/render/particle_emitter_node.h"
#include "simlib/lua_args.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The Lua name is the text of the C++ method's name, so renaming a method here renames it for
// scripts too. A method missing from the table cannot be called through it even when it is
// declared in the class.
#define EMITTER_METHOD(name) {#name, &ParticleEmitterLuaProxy::name, nullptr}
// The row of nulls ends the table, which carries no length of its own; new rows go above it.
const Lunar<ParticleEmitterLuaProxy>::RegType ParticleEmitterLuaProxy::sMethods[] = {
    EMITTER_METHOD(IsShown),
    EMITTER_METHOD(SetShown),
    EMITTER_METHOD(SetEffect),
    EMITTER_METHOD(SetRimEffect),
    EMITTER_METHOD(SetMaxParticles),
    EMITTER_METHOD(SetEmissionRate),
    EMITTER_METHOD(GetEmissionRate),
    EMITTER_METHOD(SetScaleMult),
    EMITTER_METHOD(Update),
    EMITTER_METHOD(SetSpawnPoint),
    EMITTER_METHOD(SetSpawnAABB),
    EMITTER_METHOD(SetSpawnPositionRandomness),
    EMITTER_METHOD(SetSpawnAlignDirectionAmount),
    EMITTER_METHOD(SetSpawnOnGrid),
    EMITTER_METHOD(SetSpawnVel),
    EMITTER_METHOD(SetSpawnSize),
    EMITTER_METHOD(SetSpawnRot),
    EMITTER_METHOD(SetSpawnRotVel),
    EMITTER_METHOD(SetSpawnTTL),
    EMITTER_METHOD(SetSpawnAspect),
    EMITTER_METHOD(SetSpawnColor),
    EMITTER_METHOD(SetSpawnPositionMode),
    EMITTER_METHOD(SetSpawnShape),
    EMITTER_METHOD(SetSpawnArc),
    EMITTER_METHOD(SetCurveScaleMinMax),
    EMITTER_METHOD(SetCurveScaleOverTime),
    EMITTER_METHOD(SetCurveColorOverTime),
    EMITTER_METHOD(SetCurveAspectOverVelocityMinMax),
    EMITTER_METHOD(SetCurveAspectOverVelocitySpeedMax),
    EMITTER_METHOD(SetCurveAspectOverVelocity),
    EMITTER_METHOD(SetCurveAspectOverVelocityRotationFactor),
    EMITTER_METHOD(SetEmitterVelocity),
    EMITTER_METHOD(SetVelocityInherit),
    EMITTER_METHOD(SetFriction),
    EMITTER_METHOD(SetCurveEmissionRate),
    EMITTER_METHOD(SetEmissionRateLoop),
    EMITTER_METHOD(SetGravity),
    EMITTER_METHOD(SetBounceParameters),
    EMITTER_METHOD(GetCurrentNumParticles),
    EMITTER_METHOD(SetBurst),
    EMITTER_METHOD(IsDone),
    EMITTER_METHOD(Reset),
    EMITTER_METHOD(SetLevelOfDetail),
    EMITTER_METHOD(SetLightOverride),
    EMITTER_METHOD(SetTexture),
    EMITTER_METHOD(SetLayer),
    EMITTER_METHOD(GetLayer),
    EMITTER_METHOD(SetBlendMode),
    EMITTER_METHOD(SetSortOrder),
    EMITTER_METHOD(GetSortOrder),
    EMITTER_METHOD(SetFinalOffset),
    EMITTER_METHOD(SetBloom),
    EMITTER_METHOD(SetErodeBias),
    EMITTER_METHOD(SetFrameRate),
    EMITTER_METHOD(SetWorldEmitterRotation),
    EMITTER_METHOD(GetWorldEmitterRotation),
    EMITTER_METHOD(SetDeltaTimeMultiplier),
    EMITTER_METHOD(SetUseLocalReferenceFrame),
    EMITTER_METHOD(SetGroundProjected),
    EMITTER_METHOD(UseEntityFacing),
    EMITTER_METHOD(SetSpawnFacing),
    {nullptr, nullptr, nullptr},
};
#undef EMITTER_METHOD

namespace
{

// The blend modes of the engine's blend table; a script's number outside it would index past the table.
constexpr int32_t kLastBlendMode = 9;

// Raises a Lua error when the argument is missing or cannot be read as a number. The error leaves
// the calling method at once, and by longjmp where Lua is built as C, so callers hold nothing that
// needs a destructor while they read arguments.
float Number(lua_State* L, int index)
{
    return float(luaL_checknumber(L, index));
}

// A missing or nil argument counts as 0, but one of a wrong type, such as a table, still raises.
float OptNumber(lua_State* L, int index)
{
    return float(luaL_optnumber(L, index, 0.0));
}

// A script number toward zero; outside the 32-bit range (or not a number) it counts as the smallest integer.
int32_t TruncatedOrSmallest(lua_Number value)
{
    // The test is written as a negated "inside the range" because NaN fails both comparisons and
    // so lands in this branch. Both bounds are open and one past the integer limits, which a
    // double holds exactly: 2147483647.9 passes and truncates to 2147483647, while 2147483648.0
    // does not pass.
    if (!(value > lua_Number(std::numeric_limits<int32_t>::min()) - 1.0 &&
          value < lua_Number(std::numeric_limits<int32_t>::max()) + 1.0))
        return std::numeric_limits<int32_t>::min();
    // Converting a value that does not fit is undefined in C++, so this cast depends on the test
    // above.
    return int32_t(value);
}

// A required integer argument, saturated at the 32-bit range.
int32_t Integer(lua_State* L, int index)
{
    const lua_Integer value = luaL_checkinteger(L, index);
    // The clamp runs in lua_Integer, before the narrowing; where that type is 64 bits wide,
    // 4294967297 becomes 2147483647 and does not wrap to 1.
    return int32_t(std::clamp<lua_Integer>(value, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
}

// One or two numbers: one sets both ends with random off, two the smaller and the larger with random on.
// Raises before anything is written.
void ReadRange(lua_State* L, ParticleRange<float>& range)
{
    // This counts the arguments passed, including explicit nils: a call with (4, nil) has two,
    // reads the nil as 0 and gives a random range from 0 to 4.
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
    {
        // luaL_error does not come back; the return only makes the end of this path plain to the
        // reader and the compiler.
        luaL_error(L, "Expected 1 or 2 parameters");
        return;
    }
    const float a = OptNumber(L, 1);
    if (count == 1)
    {
        // For example, 3 gives {3, 3, false}: the maximum is set as well, so no old one stays
        // behind.
        range = {a, a, false};
        return;
    }
    const float b = OptNumber(L, 2);
    // The order of the arguments does not matter: (5, 2) and (2, 5) both give {2, 5, true}. Two
    // equal numbers still turn random on.
    range = {std::min(a, b), std::max(a, b), true};
}

// Takes two required numbers in either order. Both are read before either is stored, so an error
// in the second leaves the old pair whole.
void ReadMinMax(lua_State* L, float& minimum, float& maximum)
{
    const float a = Number(L, 1);
    const float b = Number(L, 2);
    minimum = std::min(a, b);
    maximum = std::max(a, b);
}

} // namespace

void ParticleEmitterLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<ParticleEmitterLuaProxy>(L);
}

// Answers false when there is no node, so false does not prove that a script has hidden the
// emitter.
int ParticleEmitterLuaProxy::IsShown(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushboolean(L, emitter->GetNode() != nullptr && !emitter->GetNode()->mHidden);
    return 1;
}

int ParticleEmitterLuaProxy::SetShown(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // The argument is read before the node is looked at, here and in the other methods that set
    // something on the node. A script's wrong argument therefore raises whether or not a node
    // exists.
    const bool shown = LuaCheckBoolean(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mHidden = !shown;
    return 0;
}

int ParticleEmitterLuaProxy::SetEffect(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const char* name = luaL_checkstring(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->SetEffect(name);
    return 0;
}

int ParticleEmitterLuaProxy::SetRimEffect(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const char* name = luaL_checkstring(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->SetRimEffect(name);
    return 0;
}

// The component limits the count further, to 1..MAX_PARTICLES: 10000 ends as 4096. As a new
// capacity drops every live particle, this belongs in an effect's set-up rather than in its
// running.
int ParticleEmitterLuaProxy::SetMaxParticles(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const lua_Integer count = luaL_checkinteger(L, 1);
    // A negative count means none (then the least, 1); one past 32 bits must not wrap to a small one.
    emitter->SetMaxParticles(uint32_t(std::clamp<lua_Integer>(count, 0, std::numeric_limits<uint32_t>::max())));
    return 0;
}

int ParticleEmitterLuaProxy::SetEmissionRate(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mEmissionRate = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::GetEmissionRate(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushnumber(L, emitter->mEmissionRate);
    return 1;
}

int ParticleEmitterLuaProxy::SetScaleMult(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mScaleMultiplier = Number(L, 1);
    return 0;
}

// Passes a script's own time step to the component in addition to its regular update; the step is
// not limited here. The component's kMaxPendingTime bounds how much time one post-update works
// through.
int ParticleEmitterLuaProxy::Update(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->AdvanceTime(Number(L, 1));
    return 0;
}

// Coordinates left out are 0, so a call without arguments puts the spawn point at the origin.
int ParticleEmitterLuaProxy::SetSpawnPoint(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->SetSpawnPoint({OptNumber(L, 1), OptNumber(L, 2), OptNumber(L, 3)});
    return 0;
}

// The arguments come in pairs by axis, not corner by corner: (-1, 1, 0, 2, -3, 3) makes the
// minimum (-1, 0, -3) and the maximum (1, 2, 3).
int ParticleEmitterLuaProxy::SetSpawnAABB(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->SetSpawnAABB({OptNumber(L, 1), OptNumber(L, 3), OptNumber(L, 5)},
                              {OptNumber(L, 2), OptNumber(L, 4), OptNumber(L, 6)});
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnPositionRandomness(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mPositionRandomness = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnAlignDirectionAmount(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mAlignDirectionAmount = Number(L, 1);
    return 0;
}

// Takes the switch, then the count along Y and after it the count along X; a count left out is 1.
int ParticleEmitterLuaProxy::SetSpawnOnGrid(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const bool on = LuaCheckBoolean(L, 1);
    // The clamp works on the truncated number, so 3.9 gives 3 and 80 gives 50. A number past the
    // 32-bit range has already become the smallest integer and ends as 1, not 50. The component
    // relies on counts of 1..50 and does not limit them again.
    const int32_t countY = std::clamp(TruncatedOrSmallest(luaL_optnumber(L, 2, 1.0)), 1, 50);
    const int32_t countX = std::clamp(TruncatedOrSmallest(luaL_optnumber(L, 3, 1.0)), 1, 50);
    emitter->SetSpawnGrid(on, countY, countX);
    return 0;
}

// Three numbers give one fixed velocity; six give a range with a pair of ends for each axis. Other
// counts raise before the old setting is touched.
int ParticleEmitterLuaProxy::SetSpawnVel(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const int count = lua_gettop(L);
    if (count == 3)
    {
        const zarn::Vector3 v{OptNumber(L, 1), OptNumber(L, 2), OptNumber(L, 3)};
        emitter->mSpawnVelocity = {v, v, false};
        return 0;
    }
    if (count != 6)
        return luaL_error(L, "Expected 3 or 6 parameters");
    // All six are read into a local array first, so an error in a late argument cannot leave a
    // velocity made of old and new parts.
    float ends[6];
    for (int i = 0; i < 6; ++i)
        ends[i] = OptNumber(L, i + 1);
    // Each axis is sorted by itself: (2, -1, 0, 0, 5, 3) gives the minimum (-1, 0, 3) and the
    // maximum (2, 0, 5). The corners of the range may therefore mix numbers from both ends of the
    // script's pairs.
    emitter->mSpawnVelocity = {{std::min(ends[0], ends[1]), std::min(ends[2], ends[3]), std::min(ends[4], ends[5])},
                               {std::max(ends[0], ends[1]), std::max(ends[2], ends[3]), std::max(ends[4], ends[5])},
                               true};
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnSize(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadRange(L, emitter->mSpawnSize);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnRot(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadRange(L, emitter->mSpawnRotation);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnRotVel(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadRange(L, emitter->mSpawnRotationSpeed);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnTTL(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadRange(L, emitter->mSpawnLifetime);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnAspect(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadRange(L, emitter->mSpawnAspect);
    return 0;
}

// Four numbers give one fixed colour, eight give two colours with random on.
int ParticleEmitterLuaProxy::SetSpawnColor(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const int count = lua_gettop(L);
    if (count != 4 && count != 8)
        return luaL_error(L, "Expected 4 or 8 parameters");
    // With eight arguments channel i takes its second end from argument i + 5, so channel 1 comes
    // from arguments 2 and 6. With four, both ends take the same argument. Unlike the other
    // ranges, the two ends are kept in the order given and are not sorted.
    for (int i = 0; i < 4; ++i)
    {
        emitter->mSpawnColour[0][i] = OptNumber(L, i + 1);
        emitter->mSpawnColour[1][i] = OptNumber(L, count == 8 ? i + 5 : i + 1);
    }
    emitter->mSpawnColourRandom = count == 8;
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnPositionMode(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mSpawnPositionMode = Integer(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnShape(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mSpawnShape = Integer(L, 1);
    return 0;
}

// Arguments left out are 0. The component clamps the values, so they pass through here unchanged.
int ParticleEmitterLuaProxy::SetSpawnArc(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->SetSpawnArc(OptNumber(L, 1), OptNumber(L, 2), OptNumber(L, 3), OptNumber(L, 4), OptNumber(L, 5));
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveScaleMinMax(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadMinMax(L, emitter->mScaleMin, emitter->mScaleMax);
    return 0;
}

// Reads the keys from the first argument into the curve, which the accessor makes if there is none
// yet. The range set by SetCurveScaleMinMax is stored apart from the keys, so the two calls may
// come in either order.
int ParticleEmitterLuaProxy::SetCurveScaleOverTime(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->ScaleCurve().ReadFromLua(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveColorOverTime(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->ColourCurve().ReadFromLua(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveAspectOverVelocityMinMax(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        ReadMinMax(L, emitter->mAspectOverVelocityMin, emitter->mAspectOverVelocityMax);
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveAspectOverVelocitySpeedMax(lua_State* L)
{
    // A negative speed becomes 0, so this setting does not go below zero through scripts.
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mAspectOverVelocitySpeedMax = std::max(Number(L, 1), 0.0f);
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveAspectOverVelocity(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->AspectOverVelocityCurve().ReadFromLua(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveAspectOverVelocityRotationFactor(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mAspectOverVelocityRotationFactor = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetEmitterVelocity(lua_State* L)
{
    // The three numbers form a complete vector before the assignment, so an error in any of them
    // keeps the old velocity. None may be left out, unlike in SetSpawnPoint. SetGravity works the
    // same way.
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mEmitterVelocity = {Number(L, 1), Number(L, 2), Number(L, 3)};
    return 0;
}

int ParticleEmitterLuaProxy::SetVelocityInherit(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mVelocityInherit = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetFriction(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // Both are read before either is stored: the pair changes together or, after an error, not at
    // all.
    const float first = Number(L, 1);
    const float second = Number(L, 2);
    emitter->mFrictionFirst = first;
    emitter->mFrictionSecond = second;
    return 0;
}

int ParticleEmitterLuaProxy::SetCurveEmissionRate(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->EmissionRateCurve().ReadFromLua(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetEmissionRateLoop(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // The period and the loop switch follow the same rule as the friction pair: read both, then
    // store both.
    const float period = Number(L, 1);
    const bool loop = LuaCheckBoolean(L, 2);
    emitter->mEmissionLoopPeriod = period;
    emitter->mEmissionLoop = loop;
    return 0;
}

int ParticleEmitterLuaProxy::SetGravity(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mGravity = {Number(L, 1), Number(L, 2), Number(L, 3)};
    return 0;
}

// There is no separate field for the switch: a negative bounce is what turns the ground off.
// Passing false stores -1, and passing true with a negative bounce has the same effect.
int ParticleEmitterLuaProxy::SetBounceParameters(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const bool enabled = LuaCheckBoolean(L, 1);
    const float bounce = LuaCheckFloat(L, 2);
    const float ground = LuaCheckFloat(L, 3);
    emitter->mBounce = enabled ? bounce : -1.0f;
    // The height is stored even when bouncing is off, so all three arguments are read in either
    // case.
    emitter->mGroundHeight = ground;
    return 0;
}

int ParticleEmitterLuaProxy::GetCurrentNumParticles(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(emitter->GetNumParticles()));
    return 1;
}

int ParticleEmitterLuaProxy::SetBurst(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const int32_t count = Integer(L, 1);
    const float time = LuaCheckFloat(L, 2);
    emitter->mBurstCount = count;
    emitter->mBurstTime = time;
    // A burst that has already fired would otherwise leave its count standing against the new one;
    // setting the same burst again also starts it afresh.
    emitter->mBurstFired = 0;
    return 0;
}

// The optional argument, false by default, decides whether a looping emission curve counts in the
// component's answer.
int ParticleEmitterLuaProxy::IsDone(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushboolean(L, emitter->IsDone(LuaOptBoolean(L, 1, false)));
    return 1;
}

int ParticleEmitterLuaProxy::Reset(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->Reset();
    return 0;
}

int ParticleEmitterLuaProxy::SetLevelOfDetail(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mLevelOfDetail = LuaNumberToInt32(luaL_checknumber(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetLightOverride(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const float value = Number(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->SetLightOverride(value);
    return 0;
}

int ParticleEmitterLuaProxy::SetTexture(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const char* file = luaL_checkstring(L, 1);
    const char* region = luaL_optstring(L, 2, nullptr);
    // Without a node the result is set to 1, so the script gets the same error as for a bad file.
    // The region is null when left out; the node answers 2 when it cannot use the region, and
    // results other than 1 and 2 pass as success.
    const int32_t result = emitter->GetNode() != nullptr ? emitter->GetNode()->SetTexture(file, region) : 1;
    if (result == 1)
        return luaL_error(L, "Invalid texture file passed to ModelNode::SetTexture!");
    if (result == 2)
        return luaL_error(L, "Invalid region passed to ModelNode::SetTexture!");
    return 0;
}

int ParticleEmitterLuaProxy::SetLayer(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // Clamping before the cast to unsigned matters: -1 becomes stage 0 and not a huge stage
    // number.
    const int32_t stage = std::clamp(LuaNumberToInt32(luaL_checknumber(L, 1)), 0, 8);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mRenderStage = uint32_t(stage);
    return 0;
}

// Gives the stage after clamping, so a script that set 20 reads back 8; without a node it gives 0,
// which is also a valid stage.
int ParticleEmitterLuaProxy::GetLayer(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushinteger(L, emitter->GetNode() != nullptr ? lua_Integer(emitter->GetNode()->mRenderStage) : 0);
    return 1;
}

int ParticleEmitterLuaProxy::SetBlendMode(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // The upper end is the last valid index, not the number of modes, so 10 and above become 9.
    const int32_t mode = std::clamp(LuaNumberToInt32(luaL_checknumber(L, 1)), 0, kLastBlendMode);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mBlendMode = mode;
    return 0;
}

int ParticleEmitterLuaProxy::SetSortOrder(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // The range is symmetric about 0 and fits the node's 8-bit field, so the narrowing below loses
    // nothing.
    const int32_t bias = std::clamp(LuaNumberToInt32(luaL_checknumber(L, 1)), -3, 3);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mPassBias = int8_t(bias);
    return 0;
}

int ParticleEmitterLuaProxy::GetSortOrder(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushinteger(L, emitter->GetNode() != nullptr ? lua_Integer(emitter->GetNode()->mPassBias) : 0);
    return 1;
}

// This writes the node's mLayer, while the script's SetLayer writes mRenderStage; the names do not
// match across the two sides.
int ParticleEmitterLuaProxy::SetFinalOffset(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const int32_t layer = std::clamp(LuaNumberToInt32(luaL_checknumber(L, 1)), -7, 7);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mLayer = int8_t(layer);
    return 0;
}

int ParticleEmitterLuaProxy::SetBloom(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const float bloom = Number(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mBloom = bloom;
    return 0;
}

int ParticleEmitterLuaProxy::SetErodeBias(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const float bias = Number(L, 1);
    if (emitter->GetNode() != nullptr)
        emitter->GetNode()->mErodeBias = bias;
    return 0;
}

int ParticleEmitterLuaProxy::SetFrameRate(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mFrameRate = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetWorldEmitterRotation(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mWorldEmitterRotation = Number(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::GetWorldEmitterRotation(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushnumber(L, emitter->mWorldEmitterRotation);
    return 1;
}

int ParticleEmitterLuaProxy::SetDeltaTimeMultiplier(lua_State* L)
{
    cParticleEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const float multiplier = Number(L, 1);
    if (emitter->mDeltaTimeMultiplier != multiplier)
        emitter->mDeltaTimeMultiplier = multiplier;
    return 0;
}

int ParticleEmitterLuaProxy::SetUseLocalReferenceFrame(lua_State* L)
{
    // This and SetGroundProjected go through component setters because their fields are private
    // there; the entity facing switch below is a public field and is written directly.
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->SetUseLocalReferenceFrame(LuaCheckBoolean(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::SetGroundProjected(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->SetGroundProjected(LuaCheckBoolean(L, 1));
    return 0;
}

int ParticleEmitterLuaProxy::UseEntityFacing(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mUseEntityFacing = LuaCheckBoolean(L, 1);
    return 0;
}

int ParticleEmitterLuaProxy::SetSpawnFacing(lua_State* L)
{
    if (cParticleEmitterComponent* emitter = Live(L))
        emitter->mSpawnFacing = LuaNumberToInt32(luaL_checknumber(L, 1));
    return 0;
}
