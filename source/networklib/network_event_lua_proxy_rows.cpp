/*
 * Joins the binding files' method tables into one Lua class and gives those methods their shared
 * steps. A typical method reads a GUID with CheckGUID, looks it up with Find, passes the result
 * through a gate such as PassesLocalOrMinimal or UsableEntityID, holds its numbers with Clamp and
 * then creates an event. The helpers keep no state between calls, so an EventEntity is looked up
 * afresh and its pointers are meant for the current call. The key readers pop what they push, so
 * argument indexes stay the same from one read to the next.
 */
#include "networklib/network_event_lua_proxy_rows.h"

#include "game/components/network_component.h"
#include "networklib/network_event_fields.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"

#include <algorithm>

// Each binding file's table, declared here so that adding a file is two lines of this one.
extern const luaL_Reg kNetworkEventSoundRows[];
extern const luaL_Reg kNetworkEventEffectRows[];
extern const luaL_Reg kNetworkEventCombatRows[];
extern const luaL_Reg kNetworkEventSpawningRows[];

namespace
{

// One entry a binding file, in the order of registration; a later row of the same name replaces an earlier one.
const luaL_Reg* const kRowTables[] = {
    kNetworkEventSoundRows,
    kNetworkEventEffectRows,
    kNetworkEventCombatRows,
    kNetworkEventSpawningRows,
};

} // namespace

NetworkEventLuaProxy* NetworkEventProxySelf(lua_State* L)
{
    return Lunar<NetworkEventLuaProxy>::CheckSelf(L);
}

void AddNetworkEventProxyRows(lua_State* L)
{
    Lunar<NetworkEventLuaProxy>::AddRows(L, kRowTables);
}

namespace NetworkEventRows
{

bool InNetworkGame()
{
    // A null manager counts as no network game, so the gates that ask here fail instead of
    // dereferencing it.
    return gNetworkManager != nullptr && gNetworkManager->IsInGame();
}

EventEntity Find(const NetworkEventLuaProxy& proxy, uint32_t guid)
{
    EventEntity found;
    found.guid = guid;
    const cSimulation* simulation = proxy.GetSimulation();
    const cEntityManager* entities = simulation != nullptr ? simulation->GetEntityManager() : nullptr;
    // The fallback of 0 that rows pass to OptGUID for an omitted entity ends here, with both
    // pointers null, and the gates then turn it down.
    if (guid == 0 || entities == nullptr)
        return found;
    found.entity = entities->FindEntity(guid);
    // An entity without the component keeps entity set and network null. Callers use that
    // difference to warn about it while staying quiet about a missing entity.
    found.network = found.entity != nullptr ? found.entity->GetNetworkComponent() : nullptr;
    return found;
}

bool IsLocal(const EventEntity& entity)
{
    return entity.network != nullptr && entity.network->IsLocal();
}

bool PassesLocal(const EventEntity& entity)
{
    return IsLocal(entity) && InNetworkGame();
}

bool PassesLocalOrMinimal(const EventEntity& entity)
{
    return entity.network != nullptr && entity.network->IsLocalOrMinimal() && InNetworkGame();
}

EntityID UsableEntityID(const EventEntity& entity)
{
    // Asks nothing about a network game; a row that needs one tests InNetworkGame as well.
    return entity.network != nullptr && entity.network->IsLocalOrMinimal() ? entity.network->GetEntityID()
                                                                           : EntityID();
}

EntityID AnyEntityID(const EventEntity& entity)
{
    return entity.network != nullptr ? entity.network->GetEntityID() : EntityID();
}

uint32_t CheckGUID(lua_State* L, int arg)
{
    // The span covers both signed and unsigned spellings of a GUID: -1 is accepted and the cast
    // makes it 4294967295.
    return uint32_t(NetworkEventFields::TruncateNumber(luaL_checknumber(L, arg), INT32_MIN, UINT32_MAX));
}

uint32_t OptGUID(lua_State* L, int arg, uint32_t fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : CheckGUID(L, arg);
}

int64_t CheckTruncated(lua_State* L, int arg)
{
    return NetworkEventFields::TruncateNumber(luaL_checknumber(L, arg), INT32_MIN, INT32_MAX);
}

int64_t OptTruncated(lua_State* L, int arg, int64_t fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : CheckTruncated(L, arg);
}

bool OptFlag(lua_State* L, int arg, bool fallback)
{
    // Lua truthiness does not apply: 1 passed for a flag whose fallback is false leaves it false.
    return lua_type(L, arg) == LUA_TBOOLEAN ? lua_toboolean(L, arg) != 0 : fallback;
}

bool CheckFlag(lua_State* L, int arg)
{
    luaL_checktype(L, arg, LUA_TBOOLEAN);
    return lua_toboolean(L, arg) != 0;
}

namespace
{

// Pushes the key's value; the caller pops it.
int PushKey(lua_State* L, int arg, const char* key)
{
    return lua_getfield(L, arg, key);
}

int KeyError(lua_State* L, int arg, const char* key, const char* expected)
{
    // Drops the value PushKey left. luaL_argerror then raises and does not return, so the int
    // result only lets callers write this as a return statement.
    lua_pop(L, 1);
    return luaL_argerror(L, arg, lua_pushfstring(L, "key '%s': %s expected", key, expected));
}

} // namespace

bool FlagKey(lua_State* L, int arg, const char* key, bool fallback)
{
    const bool value = PushKey(L, arg, key) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : fallback;
    lua_pop(L, 1);
    return value;
}

float NumberKey(lua_State* L, int arg, const char* key, float fallback)
{
    const float value = PushKey(L, arg, key) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

int64_t IntegerKey(lua_State* L, int arg, const char* key, int64_t fallback)
{
    const int type = PushKey(L, arg, key);
    if (type == LUA_TNIL)
    {
        lua_pop(L, 1);
        return fallback;
    }
    // The stored type decides, so the string "50" raises here, while CheckTruncated would convert
    // it through luaL_checknumber.
    if (type != LUA_TNUMBER)
        return KeyError(L, arg, key, "number");
    const int64_t value = NetworkEventFields::TruncateNumber(lua_tonumber(L, -1), INT32_MIN, INT32_MAX);
    lua_pop(L, 1);
    return value;
}

const char* StringKey(lua_State* L, int arg, const char* key)
{
    const int type = PushKey(L, arg, key);
    if (type == LUA_TNIL)
    {
        lua_pop(L, 1);
        return nullptr;
    }
    // Numbers are refused too: lua_tostring would convert one on the stack into a new string that
    // the table does not hold, and the pointer would not outlast the pop.
    if (type != LUA_TSTRING)
        return KeyError(L, arg, key, "string"), nullptr;
    // The table keeps the string alive while the method runs.
    const char* value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

const char* RequiredStringKey(lua_State* L, int arg, const char* key)
{
    if (PushKey(L, arg, key) != LUA_TSTRING)
        return KeyError(L, arg, key, "string"), nullptr;
    const char* value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

namespace
{

struct Bounds
{
    double min;
    double max;
};

// The switch has no default, so compilers that warn about unhandled enumerators can point at a new
// Range. Without its own case it would get 0 to 0, and each value would clamp to 0.
Bounds BoundsOf(Range range)
{
    switch (range)
    {
    case Range::Offset:
        return {-10.0, 10.0};
    case Range::Scale:
        return {-1.0, 5.0};
    case Range::Volume:
        return {0.0, 100.0};
    case Range::SoundMaxCount:
        return {0.0, 127.0};
    case Range::WindowFrames:
        return {0.0, 15.0};
    case Range::SwipeSlot:
        return {1.0, 7.0};
    case Range::Impact:
        return {1.0, 3.0};
    case Range::ScorchRotation:
        return {0.0, 360.0};
    case Range::ScorchFadeScale:
        return {0.5, 1.25};
    case Range::LootCount:
        return {0.0, 63.0};
    }
    return {0.0, 0.0};
}

} // namespace

float Clamp(Range range, float value)
{
    const Bounds bounds = BoundsOf(range);
    return NetworkEventFields::ClampFloat(value, float(bounds.min), float(bounds.max));
}

int64_t Clamp(Range range, int64_t value)
{
    const Bounds bounds = BoundsOf(range);
    // The limits are cut to whole numbers, so 250 for Volume becomes 100. ScorchFadeScale would
    // shrink from 0.5..1.25 to 0..1 here, so it belongs with the float overload.
    return std::clamp(value, int64_t(bounds.min), int64_t(bounds.max));
}

} // namespace NetworkEventRows
