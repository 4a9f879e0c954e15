// TheNetEvent's spawning, loot, entity-event and presentation methods, and the pass that applies what the other
// machines sent. Methods that take an EntityID as a number (deposits, pickups, power pop-ups) refuse one wider than
// the 24 bits an EntityID travels in instead of cutting it to another entity's.

#include "game/components/network_component.h"
#include "networklib/network_event_fields.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_event_lua_proxy_rows.h"
#include "networklib/network_event_machinery.h"
#include "networklib/network_event_presentation.h"
#include "networklib/network_event_spawning.h"
#include "networklib/network_lua_table.h"
#include "simlib/entity.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using namespace NetworkEventRows;

// 24 one bits, or 16777215. RawEntityID compares the number before narrowing it, so 16777217 is
// refused and not read as 1.
constexpr int64_t kMaxEntityID = 0xFFFFFF;

int64_t Truncated(lua_Number value)
{
    // Uses the same span as CheckGUID, so a GUID read from a loot key converts just like one
    // passed as an argument. Loot counts and colour elements go through it too.
    return NetworkEventFields::TruncateNumber(value, INT32_MIN, UINT32_MAX);
}

// The EntityID of the "networked" gate: a component with an EntityID, in a network game.
EntityID Networked(const EventEntity& entity)
{
    // Ownership is not asked: a component that belongs to another machine passes, which
    // UsableEntityID would refuse unless it is minimal.
    return InNetworkGame() ? AnyEntityID(entity) : EntityID();
}

// An EntityID given as a number; none, after a warning, for one wider than its 24 bits.
EntityID RawEntityID(const char* method, int64_t value)
{
    // The number 0 passes without a warning; whether the resulting EntityID is usable is left to
    // the caller's IsValid test.
    if (value < 0 || value > kMaxEntityID)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: EntityID %lld is not an EntityID", method,
               static_cast<long long>(value));
        return EntityID();
    }
    return EntityID::FromValue(uint32_t(value));
}

// A PlayerID argument: 255 (none) for anything that is no slot.
PlayerID Player(int64_t value)
{
    // The range is tested before the cast, so 300 becomes InvalidPlayerID and is not narrowed into
    // some slot.
    return value >= 0 && value < InvalidPlayerID ? PlayerID(value) : InvalidPlayerID;
}

// Returns the count of Lua results, as a C function must. For 0 nothing is pushed, and a script
// assigning the call gets nil.
int PushResult(lua_State* L, uint32_t result)
{
    if (result == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(result));
    return 1;
}

// EntityTeardownFunction(guid, otherGuid, params).
int EntityTeardownFunction(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const uint32_t otherGUID = OptGUID(L, 2, 0);
    // Gives an omitted params a nil slot at index 3 and drops extra arguments.
    lua_settop(L, 3);
    // Only this entity must be local or minimal. The other one is optional: AnyEntityID takes it
    // whoever owns it, and gives an empty EntityID when it is missing.
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid())
        EntityTeardownFunctionEvent::Create(entity, AnyEntityID(Find(*self, otherGUID)),
                                            NetworkLuaTable::CreateFromLua(L, 3));
    return 0;
}

// The loot tables' shape, checked before anything is built: each key an entity table with a numeric "GUID", each
// value's keys prefab names and its values counts.
void CheckLootTable(lua_State* L, int arg)
{
    // Nil or any other non-table counts as no loot, here and in CollectLoot, so a script may leave
    // out either table.
    if (!lua_istable(L, arg))
        return;
    // A nil key starts the walk. Each lua_next leaves the key at -2 and its value at -1; popping
    // only the value keeps the key for the next step.
    lua_pushnil(L);
    while (lua_next(L, arg) != 0)
    {
        if (!lua_istable(L, -2))
            luaL_argerror(L, arg, "loot keys must be entity tables");
        // Pushing the string moves the loot key from -2 to -3, where lua_rawget looks. Raw access
        // skips metamethods, so this check and CollectLoot read the same stored field.
        lua_pushstring(L, "GUID");
        if (lua_rawget(L, -3) != LUA_TNUMBER)
            luaL_argerror(L, arg, "loot entity without a numeric GUID");
        lua_pop(L, 1);
        // An entity whose value is not a table is passed over, not refused, and CollectLoot does
        // the same.
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                // The strict type test also protects the walk: CollectLoot calls lua_tostring on
                // this key, and converting a number key in place would confuse lua_next.
                if (lua_type(L, -2) != LUA_TSTRING)
                    luaL_argerror(L, arg, "loot prefab names must be strings");
                // A numeric string such as "3" is refused as well, because the stored type is
                // compared.
                if (lua_type(L, -1) != LUA_TNUMBER)
                    luaL_argerror(L, arg, "loot counts must be numbers");
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

// Appends one entry per prefab and owner to the list, marked with the lucky flag. It relies on
// CheckLootTable having passed the same table, since it reads GUIDs, names and counts without
// testing them while a vector is alive.
void CollectLoot(lua_State* L, const NetworkEventLuaProxy& self, int arg, bool lucky, std::vector<LootEntry>& out)
{
    if (!lua_istable(L, arg))
        return;
    lua_pushnil(L);
    while (lua_next(L, arg) != 0)
    {
        lua_pushstring(L, "GUID");
        lua_rawget(L, -3);
        const uint32_t guid = uint32_t(Truncated(lua_tonumber(L, -1)));
        lua_pop(L, 1);
        const EntityID owner = Networked(Find(self, guid));
        // An owner that is not networked has all its loot skipped without a warning. The pop after
        // this block still runs, so the walk goes on with the next owner.
        if (guid != 0 && owner.IsValid() && lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                LootEntry entry;
                entry.mOwnerID = owner;
                entry.mPrefabName = lua_tostring(L, -2);
                // Keeps the count from before the clamp for comparison: 70 is stored as 63 and
                // logged, -2 is stored as 0 and logged, and 3.9 truncates to 3 first and passes
                // quietly.
                const int64_t count = Truncated(lua_tonumber(L, -1));
                entry.mCount = uint8_t(Clamp(Range::LootCount, count));
                if (count != entry.mCount)
                    SimLog(LogLevel_Warning, LogChannel_Network, "GenerateLoot: Loot count for %s limited to %d",
                           entry.mPrefabName.c_str(), int(entry.mCount));
                entry.mIsLucky = lucky;
                // The move comes after the warning, which still reads the prefab name from the
                // entry.
                out.push_back(std::move(entry));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

// The vector lives only in this function, which GenerateLoot calls after its last argument check,
// so no argument error can skip the vector's destructor.
void CreateLoot(lua_State* L, const NetworkEventLuaProxy& self, EntityID entity, bool ignorePostDeath)
{
    std::vector<LootEntry> entries;
    // Both tables feed one list, ordinary loot first and lucky loot after it; the flag in each
    // entry is what tells them apart.
    CollectLoot(L, self, 2, false, entries);
    CollectLoot(L, self, 3, true, entries);
    // This branch only logs; the list is passed to the event at its full length.
    if (entries.size() > GenerateLootEvent::kMaxEntries)
        SimLog(LogLevel_Warning, LogChannel_Network, "GenerateLoot: Loot entries limited to %d",
               int(GenerateLootEvent::kMaxEntries));
    // The list is empty when both tables are absent or no owner was networked, and then no event
    // is made.
    if (!entries.empty())
        GenerateLootEvent::Create(entity, std::move(entries), ignorePostDeath);
}

// GenerateLoot(guid, loot, luckyLoot, ignorePostDeath).
int GenerateLoot(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const bool ignorePostDeath = OptFlag(L, 4, false);
    // Omitted loot tables become nil at indexes 2 and 3, so what the table walks push always lands
    // above the arguments.
    lua_settop(L, 4);
    // Both tables are checked before either is collected, so a malformed lucky table raises before
    // any loot event exists.
    CheckLootTable(L, 2);
    CheckLootTable(L, 3);
    const EntityID entity = Networked(Find(*self, guid));
    if (entity.IsValid())
        CreateLoot(L, *self, entity, ignorePostDeath);
    return 0;
}

// SpawnLocalEntity(guid, prefabName, initialState).
int SpawnLocalEntity(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* prefabName = luaL_optstring(L, 2, nullptr);
    const char* initialState = luaL_optstring(L, 3, nullptr);
    const EntityID entity = Networked(Find(*self, guid));
    // A missing prefab name or state ends the row quietly, but a value that is neither string nor
    // number has already raised in luaL_optstring.
    if (entity.IsValid() && prefabName != nullptr && initialState != nullptr)
        SpawnLocalEntityEvent::Create(entity, prefabName, initialState);
    return 0;
}

// RequestSpawnCurrency(guid): asks the host for the entity's currency.
int RequestSpawnCurrency(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const EventEntity entity = Find(*self, guid);
    // No network game or no such entity is a quiet exit; the warning below is kept for an entity
    // that exists but is not local.
    if (!InNetworkGame() || entity.entity == nullptr)
        return 0;
    // IsLocal is enough because the network game was tested above. A component that is only
    // minimal does not pass.
    if (IsLocal(entity))
        RequestSpawnCurrencyEvent::Create(entity.network->GetEntityID());
    else
        SimLog(LogLevel_Warning, LogChannel_Network, "RequestSpawnCurrency: Called on non-networked or non-local entity %d",
               int32_t(guid));
    return 0;
}

float PositionElement(lua_State* L, int arg, int index)
{
    // A missing element reads as nil and raises as well, so a position table needs numbers at 1, 2
    // and 3.
    if (lua_rawgeti(L, arg, index) != LUA_TNUMBER)
        luaL_argerror(L, arg, "position elements must be numbers");
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

// SpawnCurrency(amount, position, ownerGuid, isLucky, showAmount).
int SpawnCurrency(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    // Stricter than CheckTruncated: 2.5 raises because it has no integer form, while 2.0 passes as
    // 2.
    const int64_t amount = luaL_checkinteger(L, 1);
    // Stays at the origin when the second argument is not a table.
    float position[3] = {};
    if (lua_istable(L, 2))
        for (int i = 0; i < 3; ++i)
            position[i] = PositionElement(L, 2, i + 1);
    const uint32_t ownerGUID = OptGUID(L, 3, 0);
    const bool isLucky = OptFlag(L, 4, false);
    const bool showAmount = OptFlag(L, 5, false);
    // No gate stands before this event: it is created without asking for a network game, and a
    // missing owner only leaves the owner's EntityID empty.
    SpawnCurrencyEvent::Create(amount, zarn::Vector3(position[0], position[1], position[2]),
                               AnyEntityID(Find(*self, ownerGUID)), isLucky, showAmount);
    return 0;
}

// PushEventOnMinimalEntity(guid, eventName, params).
int PushEventOnMinimalEntity(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* eventName = luaL_optstring(L, 2, nullptr);
    lua_settop(L, 3);
    // Uses the networked gate, so a script can address an entity that another machine owns.
    const EntityID entity = Networked(Find(*self, guid));
    if (entity.IsValid() && eventName != nullptr)
        PushEventOnMinimalEntityEvent::Create(entity, eventName, NetworkLuaTable::CreateFromLua(L, 3));
    return 0;
}

// PushEventOnOwnerEntity(ownerGuid, projectileGuid, eventName, params).
int PushEventOnOwnerEntity(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t ownerGUID = CheckGUID(L, 1);
    const uint32_t projectileGUID = CheckGUID(L, 2);
    const char* eventName = luaL_checkstring(L, 3);
    lua_settop(L, 4);
    // The two gates differ: the owner may belong to any machine, but the projectile must be local
    // or minimal here. If either fails, the event is dropped without a warning.
    const EntityID owner = AnyEntityID(Find(*self, ownerGUID));
    const EntityID projectile = UsableEntityID(Find(*self, projectileGUID));
    if (owner.IsValid() && projectile.IsValid())
        PushEventOnOwnerEntityEvent::Create(owner, projectile, eventName, NetworkLuaTable::CreateFromLua(L, 4));
    return 0;
}

// PlayCinematic(guid, params).
int PlayCinematic(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    // Turns an omitted params into nil. Without this it would be an absent argument, which
    // lua_isnil does not match, and the row would go on to create the event.
    lua_settop(L, 2);
    const EntityID entity = Networked(Find(*self, guid));
    if (entity.IsValid() && !lua_isnil(L, 2))
        PlayCinematicEvent::Create(entity, NetworkLuaTable::CreateFromLua(L, 2));
    return 0;
}

// RequestSpawnCharmedCreature(charmerGuid, deadGuid).
int RequestSpawnCharmedCreature(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    // An EventEntity is just a number and two pointers, so the second CheckGUID may raise after
    // this lookup with nothing to clean up.
    const EventEntity charmer = Find(*self, CheckGUID(L, 1));
    const EventEntity dead = Find(*self, CheckGUID(L, 2));
    // The charmer must belong to this machine, while the dead creature only needs a Network
    // component, whoever owns it.
    if (IsLocal(charmer) && dead.network != nullptr)
        SpawnCharmedCreatureEvent::Create(charmer.network->GetEntityID(), dead.network->GetEntityID());
    return 0;
}

// Deposit(entityID, playerID, amount).
int Deposit(lua_State* L)
{
    // The returned object is not needed, but the call must stay: it checks the receiver and
    // removes it, which puts the EntityID at index 1.
    NetworkEventProxySelf(L);
    // The three arguments are read before RawEntityID runs, so a call that ends in an argument
    // error logs no EntityID warning first.
    const int64_t raw = CheckTruncated(L, 1);
    const PlayerID player = Player(CheckTruncated(L, 2));
    const int64_t amount = CheckTruncated(L, 3);
    const EntityID entity = RawEntityID("Deposit", raw);
    if (entity.IsValid() && player != InvalidPlayerID)
        DepositEvent::Create(entity, player, amount);
    return 0;
}

// RequestSinglePickup(entityID, playerID).
int RequestSinglePickup(lua_State* L)
{
    NetworkEventProxySelf(L);
    const int64_t raw = CheckTruncated(L, 1);
    const PlayerID player = Player(CheckTruncated(L, 2));
    const EntityID entity = RawEntityID("RequestSinglePickup", raw);
    // As in Deposit, a number too wide for an EntityID has been logged by now, while a player
    // outside the slots is dropped quietly.
    if (entity.IsValid() && player != InvalidPlayerID)
        RequestSinglePickupEvent::Create(entity, player);
    return 0;
}

// DamageNumber(guid, value, numSources, activeNumbers, isFocus, isCrit, isHeal, isPlayer, isSecondaryAttack,
// playerID) -> the handler's result when not 0.
int DamageNumber(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const int64_t value = CheckTruncated(L, 2);
    // Keeps the low byte, so 255 stays 255 and 256 wraps to 0.
    const int64_t numSources = CheckTruncated(L, 3) & 0xFF;
    // Gives 0 to 6: 300 masks to 44, and 44 % 7 is 2. Masking first matters for negative input,
    // since C++ would give a negative remainder; -1 becomes 255 and then 3.
    const int64_t activeNumbers = (CheckTruncated(L, 4) & 0xFF) % 7;
    const bool isFocus = CheckFlag(L, 5);
    const bool isCrit = CheckFlag(L, 6);
    const bool isHeal = CheckFlag(L, 7);
    const bool isPlayer = CheckFlag(L, 8);
    const bool isSecondaryAttack = CheckFlag(L, 9);
    // An omitted or nil player gives InvalidPlayerID, 255, which the mask leaves unchanged.
    const PlayerID player = PlayerID(luaL_optinteger(L, 10, InvalidPlayerID) & 0xFF);
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (!entity.IsValid())
        return 0;
    return PushResult(L, DamageNumberEvent::Create(entity, value, numSources, activeNumbers, isFocus, isCrit, isHeal,
                                                   isPlayer, isSecondaryAttack, player));
}

uint8_t ColourByte(lua_State* L, int arg, int index, bool required)
{
    const int type = lua_rawgeti(L, arg, index);
    // Only an optional element may be nil, and it then counts as 1.0. A string or boolean raises
    // in any position.
    if (type != LUA_TNUMBER && (required || type != LUA_TNIL))
        luaL_argerror(L, arg, "colour elements must be numbers");
    const double value = type == LUA_TNUMBER ? lua_tonumber(L, -1) : 1.0;
    lua_pop(L, 1);
    // Adding 0.5 before truncating rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.5, cut to 255. The clamp runs before the cast, so 2.0 ends at 255 and -1.0 at
    // 0 and neither wraps.
    return uint8_t(std::clamp<int64_t>(Truncated(value * 255.0 + 0.5), 0, 255));
}

// FlickerColor(guid, colour, numTicks, fade, addTweens, symbol).
int FlickerColor(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    // These values go out unchanged when the second argument is not a table.
    uint8_t colour[4] = {0, 0, 0, 255};
    // The first three elements are required and the fourth is optional, so {1, 0, 0} becomes 255,
    // 0, 0, 255. Lua arrays start at 1, hence i + 1.
    if (lua_istable(L, 2))
        for (int i = 0; i < 4; ++i)
            colour[i] = ColourByte(L, 2, i + 1, i < 3);
    const int64_t numTicks = CheckTruncated(L, 3);
    const bool fade = CheckFlag(L, 4);
    const bool addTweens = CheckFlag(L, 5);
    const char* symbol = luaL_optstring(L, 6, nullptr);
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid())
        FlickerColorEvent::Create(entity, colour[0], colour[1], colour[2], colour[3], numTicks, fade, addTweens, symbol);
    return 0;
}

// Taking the event's Create as a template argument gives each event its own plain function, which
// a luaL_Reg row needs because it has no room for extra data. The result of Create is dropped,
// unlike in DamageNumber.
template <uint32_t (*Create)(EntityID)> int EntityOnlyRow(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const EntityID entity = UsableEntityID(Find(*self, CheckGUID(L, 1)));
    if (entity.IsValid())
        Create(entity);
    return 0;
}

// SpawnPowerPopup(entityID, powerName, hideDescription, disableTooltip, scale, offsetY).
int SpawnPowerPopup(lua_State* L)
{
    NetworkEventProxySelf(L);
    const int64_t raw = CheckTruncated(L, 1);
    const char* powerName = luaL_checkstring(L, 2);
    const bool hideDescription = CheckFlag(L, 3);
    const bool disableTooltip = CheckFlag(L, 4);
    const float scale = float(luaL_checknumber(L, 5));
    const float offsetY = float(luaL_checknumber(L, 6));
    const EntityID entity = RawEntityID("SpawnPowerPopup", raw);
    // A raw 0 creates the event even when its EntityID is not valid, while any other number must
    // give a valid one. That is why the raw number is tested besides the EntityID: 16777216 also
    // yields an empty EntityID, but it is refused.
    if (raw == 0 || entity.IsValid())
        SpawnPowerPopupEvent::Create(entity, powerName, hideDescription, disableTooltip, scale, offsetY);
    return 0;
}

// SpawnRemoteNetworkEvents(): lets what the other machines sent happen here.
int SpawnRemote(lua_State* L)
{
    // Called only for its check of the receiver; the pass below takes nothing from the object.
    NetworkEventProxySelf(L);
    SpawnRemoteNetworkEvents();
    return 0;
}

} // namespace

// Registered after the sound, effect and combat tables, so a name repeated here would replace the
// row from one of those. The EntityOnlyRow entries are separate instantiations, one for each
// event.
extern const luaL_Reg kNetworkEventSpawningRows[] = {
    {"EntityTeardownFunction", EntityTeardownFunction},
    {"GenerateLoot", GenerateLoot},
    {"SpawnLocalEntity", SpawnLocalEntity},
    {"RequestSpawnCurrency", RequestSpawnCurrency},
    {"SpawnCurrency", SpawnCurrency},
    {"PushEventOnMinimalEntity", PushEventOnMinimalEntity},
    {"PushEventOnOwnerEntity", PushEventOnOwnerEntity},
    {"PlayCinematic", PlayCinematic},
    {"RequestSpawnCharmedCreature", RequestSpawnCharmedCreature},
    {"Deposit", Deposit},
    {"RequestSinglePickup", RequestSinglePickup},
    {"DamageNumber", DamageNumber},
    {"FlickerColor", FlickerColor},
    // DeathStat(guid) and HealthBarReveal(guid).
    {"DeathStat", EntityOnlyRow<&DeathStatEvent::Create>},
    {"HealthBarReveal", EntityOnlyRow<&HealthBarRevealEvent::Create>},
    {"SpawnPowerPopup", SpawnPowerPopup},
    {"SpawnRemoteNetworkEvents", SpawnRemote},
    {nullptr, nullptr},
};
