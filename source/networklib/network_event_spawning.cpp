/*
 * Carries requests and results around spawning, loot, currency, pickups and Lua events between
 * machines. Create fills an event and queues it; Handle decides whether this machine should act,
 * then calls a Lua function, and returns 0 when it does not get that far. A successful Begin
 * leaves the function on the Lua stack, so a path that gives up after it must pop one slot, while
 * checks made before it need no cleanup. Some handlers ask GetAppliedEventSender who sent the
 * event, so they give the right answer only while that event is being applied. OnSave and OnLoad
 * must keep the same fields, order and widths.
 */
#include "networklib/network_event_spawning.h"

#include "game/components/network_component.h"
#include "networklib/network_event_fields.h"
#include "networklib/network_event_sender.h"
#include "networklib/network_event_types.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_manager.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/prefab_owner.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <map>

namespace
{

using NetworkEventPayload::WriteEntity;
using NetworkEventPayload::WriteOptionalTable;
using NetworkEventPayload::WriteString;

// Six bits hold 0 to 63. The width serves both the number of loot entries and the count inside
// each entry, so kMaxEntries and kMaxCount must not go beyond 63.
constexpr int32_t kLootCountBits = 6;

cSimulation* SimulationOf(cSimulationGame* game)
{
    return game != nullptr ? game->GetSimulation() : nullptr;
}

// A missing game, simulation or entity manager, an invalid ID and an unknown entity all end in
// null, so callers need just one check.
const cEntity* EntityOf(cSimulationGame* game, EntityID id)
{
    const cSimulation* simulation = SimulationOf(game);
    const cNetworkEntityManager* entities = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    return entities != nullptr && id.IsValid() ? entities->GetEntity(id) : nullptr;
}

// The format's first number is the simulation tick, followed by the caller's one or two. A format
// with a single ID leaves the last argument unused, which printf-style formatting allows.
void Warn(cSimulationGame* game, const char* format, int32_t first, int32_t second = 0)
{
    SimLog(LogLevel_Warning, LogChannel_Network, format, NetworkEventFields::TickOf(SimulationOf(game)), first, second);
}

// A prefab this machine can spawn: one its registry knows. A game without a registry (tools, tests) takes any.
bool IsKnownPrefab(cSimulationGame* game, const std::string& name)
{
    IPrefabOwner* prefabs = game != nullptr ? game->GetPrefabOwner() : nullptr;
    if (prefabs == nullptr || prefabs->FindPrefab(name.c_str()) != nullptr)
        return true;
    SimLog(LogLevel_Warning, LogChannel_Network, "Network event names the unknown prefab '%s'", name.c_str());
    return false;
}

const NetworkPlayerManager* Players()
{
    return GetNetworkPlayerManager(gNetworkManager);
}

// A player of the game whose machine sent the event: a peer speaks only for its own players.
bool IsSendersPlayer(PlayerID player)
{
    // The player must be valid before its client is looked up. For an event applied where it was
    // made, the sender is this machine, so the same test then accepts only this machine's own
    // players.
    const NetworkPlayerManager* players = Players();
    return players != nullptr && players->IsValidPlayer(player) && players->GetClientID(player) == GetAppliedEventSender();
}

bool InGame()
{
    return gNetworkManager != nullptr && gNetworkManager->IsInGame();
}

// Without a network manager no machine counts as host, so the handlers that ask this do nothing
// then.
bool IsHost()
{
    return gNetworkManager != nullptr && gNetworkManager->IsHost();
}

} // namespace

// --- EntityTeardownFunction ----------------------------------------------------------------------------------

EntityTeardownFunctionEvent::EntityTeardownFunctionEvent()
    : SpawningNetworkEvent(NetworkEventType_EntityTeardownFunction, kDefaultLifetime)
{
}
// Create uses this form, which names the entity at once. The form without an entity suits a
// received event, whose entity comes with its header; the same pair recurs in most classes below.
EntityTeardownFunctionEvent::EntityTeardownFunctionEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_EntityTeardownFunction, entity, true, kDefaultLifetime)
{
}

// The event takes over the table, which may be null. The other entity may be absent too; Handle
// and the payload cope with either one missing.
void EntityTeardownFunctionEvent::Create(EntityID entity, EntityID other, std::unique_ptr<NetworkLuaTable> params)
{
    auto event = std::make_unique<EntityTeardownFunctionEvent>(entity);
    event->mOtherID = other;
    event->mParams = std::move(params);
    QueueNetworkEvent(std::move(event));
}

uint32_t EntityTeardownFunctionEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventEntityTeardownFunction"))
        return 0;
    call.PushGUID();
    // The argument list shrinks from the end. With both present the handler gets GUID, other,
    // table; with only the other entity GUID, other; with only the table GUID, nil, table; with
    // neither just the GUID. The nil keeps the table in third place when the other entity isn't
    // found here.
    if (const uint32_t other = call.FindGUID(mOtherID); other != 0)
        call.PushInt(other);
    else if (mParams != nullptr)
        call.PushNil();
    if (mParams != nullptr)
        call.PushTable(mParams.get());
    return call.Call();
}

void EntityTeardownFunctionEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, mOtherID);
    WriteOptionalTable(writer, mParams.get());
}

bool EntityTeardownFunctionEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Entity(mOtherID, "mOtherID") && in.OptionalTable(mParams, "hasParams");
}

// --- GenerateLoot --------------------------------------------------------------------------------------------

GenerateLootEvent::GenerateLootEvent() : SpawningNetworkEvent(NetworkEventType_GenerateLoot, kDefaultLifetime) {}
GenerateLootEvent::GenerateLootEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_GenerateLoot, entity, true, kDefaultLifetime)
{
}

// The entries are taken by value, so the trimming and clamping below change the event's copy and
// not a list the caller still holds.
uint32_t GenerateLootEvent::Create(EntityID entity, std::vector<LootEntry> entries, bool ignorePostDeath)
{
    auto event = std::make_unique<GenerateLootEvent>(entity);
    // Entries beyond the limit are cut from the end, so the order of the list decides which ones
    // stay.
    if (entries.size() > kMaxEntries)
        entries.resize(kMaxEntries);
    // Counts are narrowed before queueing and not only on the wire, so the machine that makes the
    // event works with the same numbers as those that receive it: a count of 100 is 63 for both.
    for (LootEntry& entry : entries)
        entry.mCount = uint8_t(ClampEventField(entry.mCount, kLootCountBits, "GenerateLoot", "loot.mCount"));
    event->mEntries = std::move(entries);
    event->mIgnorePostDeath = ignorePostDeath;
    return QueueNetworkEvent(std::move(event));
}

// Two drops may hold identical entries and still be separate, so no candidate is ever matched.
bool GenerateLootEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

// Works in two passes over the entries: the first gathers the owners this machine should serve,
// the second builds the Lua arguments. The function gets the entity's GUID, a table of ordinary
// loot, a table of lucky loot and the post-death flag. Each loot table maps an owner's Lua table
// to an inner table of prefab name to count.
uint32_t GenerateLootEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventGenerateLoot"))
        return 0;
    lua_State* L = call.GetLuaState();
    // Loot is handed out by the machines that do not control its owner.
    std::map<EntityID, uint32_t> owners;
    for (const LootEntry& entry : mEntries)
    {
        // An owner already accepted needs no second lookup, since several entries often share one.
        // Owners that were turned down are not remembered and are simply looked up again.
        if (owners.count(entry.mOwnerID) != 0)
            continue;
        const cEntity* owner = EntityOf(game, entry.mOwnerID);
        const cNetworkComponent* network = owner != nullptr ? owner->GetNetworkComponent() : nullptr;
        // The map holds only owners that exist here, have a network component and are controlled
        // elsewhere. The second pass treats absence from it as a reason to skip the entry.
        if (network != nullptr && !network->IsLocal())
            owners[entry.mOwnerID] = owner->GetGUID();
    }
    // With nobody to serve, the handler isn't called. Begin has already put its function on the
    // stack, so that one slot is taken off again.
    if (owners.empty())
    {
        lua_pop(L, 1);
        return 0;
    }
    call.PushGUID();
    // Ordinary loot comes first, then lucky. Both tables are pushed even if they stay empty, so
    // the flag after them keeps its position.
    for (bool lucky : {false, true})
    {
        call.PushNewTable();
        for (const LootEntry& entry : mEntries)
        {
            const auto owner = owners.find(entry.mOwnerID);
            // The prefab is tested last. An entry passes the luck test in only one of the two
            // rounds, so an unknown prefab is warned about once at most for each entry.
            if (entry.mIsLucky != lucky || owner == owners.end() || !IsKnownPrefab(game, entry.mPrefabName))
                continue;
            NetworkEventFields::PushEntityTable(L, owner->second);
            // Lua raises an error when nil is used as a key in a raw store, so an owner without a
            // Lua table is skipped. Popping the nil leaves the loot table on top for the next
            // entry.
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                continue;
            }
            // The owner's table is copied because lua_rawget consumes its key, and the original is
            // needed again if the inner table has yet to be made. From the top down the stack is
            // then key, owner, loot table, which puts the loot table at -3.
            lua_pushvalue(L, -1);
            if (lua_rawget(L, -3) != LUA_TTABLE)
            {
                // First entry for this owner: the nil is replaced by a new inner table. The two
                // copies below push owner and inner table as key and value, putting the loot table
                // at -5; the store consumes the copies and leaves the inner table on top, just as
                // if it had been found.
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, -5);
            }
            lua_pushinteger(L, entry.mCount);
            // The count is set, not added. If one owner has the same prefab twice with the same
            // luck, first 2 and then 3, the handler sees 3.
            lua_setfield(L, -2, entry.mPrefabName.c_str());
            // Removes the inner table and the owner, so the loot table is on top again, ready for
            // the next entry or as a finished argument.
            lua_pop(L, 2);
        }
    }
    call.PushBool(mIgnorePostDeath);
    return call.Call();
}

void GenerateLootEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteBool(mIgnorePostDeath);
    // The limit is applied again on the way out, so the number written always equals the number of
    // entries that follow it.
    const size_t count = std::min<size_t>(mEntries.size(), kMaxEntries);
    writer.WriteUInt32(uint32_t(count), kLootCountBits);
    for (size_t i = 0; i < count; ++i)
    {
        const LootEntry& entry = mEntries[i];
        WriteEntity(writer, entry.mOwnerID);
        WriteString(writer, entry.mPrefabName);
        writer.WriteUInt8(std::min<uint8_t>(entry.mCount, kMaxCount), kLootCountBits);
        writer.WriteBool(entry.mIsLucky);
    }
}

bool GenerateLootEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    uint8_t count = 0;
    if (!in.Bool(mIgnorePostDeath, "mIgnorePostDeath") || !in.Bits(count, kLootCountBits, "count"))
        return false;
    // The count comes from six bits, so at most 63 entries are made before their contents are
    // read.
    mEntries.assign(count, LootEntry());
    // The first bad field ends the load, with the remaining entries still at their defaults. The
    // list is then only partly filled and the false result tells the caller so.
    for (LootEntry& entry : mEntries)
        if (!in.Entity(entry.mOwnerID, "loot.mOwnerID") || !in.String(entry.mPrefabName, "loot.mPrefabName") ||
            !in.Bits(entry.mCount, kLootCountBits, "loot.mCount") || !in.Bool(entry.mIsLucky, "loot.mIsLucky"))
            return false;
    return true;
}

// --- SpawnLocalEntity ----------------------------------------------------------------------------------------

SpawnLocalEntityEvent::SpawnLocalEntityEvent()
    : SpawningNetworkEvent(NetworkEventType_SpawnLocalEntity, kDefaultLifetime)
{
}
SpawnLocalEntityEvent::SpawnLocalEntityEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_SpawnLocalEntity, entity, true, kDefaultLifetime)
{
}

uint32_t SpawnLocalEntityEvent::Create(EntityID entity, const char* prefabName, const char* initialState)
{
    auto event = std::make_unique<SpawnLocalEntityEvent>(entity);
    // Assigning a null pointer to a std::string is undefined, so missing names become empty ones.
    event->mPrefabName = prefabName != nullptr ? prefabName : "";
    event->mInitialState = initialState != nullptr ? initialState : "";
    return QueueNetworkEvent(std::move(event));
}

// Needs both the entity and a prefab known to this machine. An unknown prefab is dropped here, so
// its name never reaches the Lua handler.
uint32_t SpawnLocalEntityEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventSpawnLocalEntity"))
    {
        // Begin also fails when there is no simulation, and then there is no entity to report as
        // missing, so the warning is kept for a running one.
        if (SimulationOf(game) != nullptr)
            Warn(game, "<%d> SpawnLocalEntityEvent: Could not find GUID for entity netID=%d", int32_t(mEntityID.Value()));
        return 0;
    }
    if (!IsKnownPrefab(game, mPrefabName))
    {
        // Begin succeeded, so its function has to come off the stack before leaving.
        lua_pop(call.GetLuaState(), 1);
        return 0;
    }
    call.PushGUID();
    call.PushString(mPrefabName);
    call.PushString(mInitialState);
    return call.Call();
}

void SpawnLocalEntityEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mPrefabName);
    WriteString(writer, mInitialState);
}

bool SpawnLocalEntityEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mPrefabName, "mPrefabName") && in.String(mInitialState, "mInitialState");
}

// --- RequestSpawnCurrency ------------------------------------------------------------------------------------

RequestSpawnCurrencyEvent::RequestSpawnCurrencyEvent()
    : SpawningNetworkEvent(NetworkEventType_RequestSpawnCurrency, kDefaultLifetime)
{
}
RequestSpawnCurrencyEvent::RequestSpawnCurrencyEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_RequestSpawnCurrency, entity, true, kDefaultLifetime)
{
}

uint32_t RequestSpawnCurrencyEvent::Create(EntityID entity)
{
    return QueueNetworkEvent(std::make_unique<RequestSpawnCurrencyEvent>(entity));
}

uint32_t RequestSpawnCurrencyEvent::Handle(cSimulationGame* game)
{
    // Tested before anything else, so on the other machines the request passes without a lookup or
    // a warning about an entity they may not have.
    if (!IsHost())
        return 0;
    NetworkEventLuaCall call;
    if (!mEntityID.IsValid() || !call.Begin(game, mEntityID, "HandleNetEventRequestSpawnCurrency"))
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "RequestSpawnCurrencyEvent: Received a stale netID=%d",
               int32_t(mEntityID.Value()));
        return 0;
    }
    call.PushGUID();
    return call.Call();
}

bool RequestSpawnCurrencyEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    (void)reader;
    (void)logger;
    // Nothing to read: the entity in the header is the whole request.
    return true;
}

// --- SpawnCurrency -------------------------------------------------------------------------------------------

SpawnCurrencyEvent::SpawnCurrencyEvent() : SpawningNetworkEvent(NetworkEventType_SpawnCurrency, true, kDefaultLifetime)
{
}

uint32_t SpawnCurrencyEvent::Create(int64_t amount, const zarn::Vector3& position, EntityID owner, bool isLucky,
                                    bool showAmount)
{
    auto event = std::make_unique<SpawnCurrencyEvent>();
    // The amount travels as a full byte. An amount of 300 is held to 255, where a plain cast would
    // have left 44.
    event->mAmount = uint8_t(ClampEventField(amount, 8, "SpawnCurrency", "mAmount"));
    event->mPos = position;
    event->mOwnerID = owner;
    event->mIsLucky = isLucky;
    event->mShowAmount = showAmount;
    return QueueNetworkEvent(std::move(event));
}

// Two spawns of the same amount at the same place are still two spawns, so none is matched with
// another.
bool SpawnCurrencyEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t SpawnCurrencyEvent::Handle(cSimulationGame* game)
{
    // Currency is the host's to spawn.
    NetworkEventLuaCall call;
    // The sender is tested first, so an event from another machine never puts a function on the
    // stack. On the host, its own event passes because the sender falls back to the local client;
    // on another machine, an event made there is refused by the same rule.
    if (GetAppliedEventSender() != HostClientID || !call.BeginWithoutEntity(game, "HandleNetEventSpawnCurrency"))
        return 0;
    lua_State* L = call.GetLuaState();
    call.PushInt(mAmount);
    call.PushNewTable();
    const float position[3] = {mPos.x, mPos.y, mPos.z};
    // Lua arrays start at 1, so x, y and z land in slots 1, 2 and 3. The table sits at -2 while
    // the number to store is on top.
    for (int i = 0; i < 3; ++i)
    {
        lua_pushnumber(L, position[i]);
        lua_rawseti(L, -2, i + 1);
    }
    const cEntity* owner = EntityOf(game, mOwnerID);
    // The owner is optional, but two flags follow it, so a nil holds its place when the owner is
    // absent or has no GUID here.
    if (owner != nullptr && owner->GetGUID() != 0)
        call.PushInt(owner->GetGUID());
    else
        call.PushNil();
    call.PushBool(mIsLucky);
    call.PushBool(mShowAmount);
    return call.Call();
}

void SpawnCurrencyEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteUInt8(mAmount);
    NetworkSerializationHelper::SerializePosition(writer, mPos);
    WriteEntity(writer, mOwnerID);
    writer.WriteBool(mIsLucky);
    writer.WriteBool(mShowAmount);
}

bool SpawnCurrencyEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.Bits(mAmount, 8, "mAmount"))
        return false;
    // The position is read straight from the bit stream, between the fields read through the
    // wrapper. It must stay between the amount and the owner, as OnSave writes it there; a failure
    // is reported under the field's name.
    if (!NetworkSerializationHelper::DeserializePosition(reader, mPos))
        return in.Fail("mPos");
    return in.Entity(mOwnerID, "mOwnerID") && in.Bool(mIsLucky, "mIsLucky") && in.Bool(mShowAmount, "mShowAmount");
}

// --- PushEventOnMinimalEntity --------------------------------------------------------------------------------

PushEventOnMinimalEntityEvent::PushEventOnMinimalEntityEvent()
    : SpawningNetworkEvent(NetworkEventType_PushEventOnMinimalEntity, kDefaultLifetime)
{
}
PushEventOnMinimalEntityEvent::PushEventOnMinimalEntityEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_PushEventOnMinimalEntity, entity, true, kDefaultLifetime)
{
}

void PushEventOnMinimalEntityEvent::Create(EntityID entity, const char* eventName,
                                           std::unique_ptr<NetworkLuaTable> params)
{
    auto event = std::make_unique<PushEventOnMinimalEntityEvent>(entity);
    event->mEventName = eventName != nullptr ? eventName : "";
    event->mParams = std::move(params);
    QueueNetworkEvent(std::move(event));
}

// Entity, event name and parameters go to the handler in that order. If the entity can't be
// resolved here, the event is dropped with a warning, not kept for another try.
uint32_t PushEventOnMinimalEntityEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPushEventOnMinimalEntity"))
    {
        if (SimulationOf(game) != nullptr)
            Warn(game, "<%d> PushEventOnMinimalEntityEvent: Could not find GUID for entity netID=%d",
                 int32_t(mEntityID.Value()));
        return 0;
    }
    call.PushGUID();
    call.PushString(mEventName);
    call.PushTable(mParams.get());
    return call.Call();
}

void PushEventOnMinimalEntityEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mEventName);
    WriteOptionalTable(writer, mParams.get());
}

bool PushEventOnMinimalEntityEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mEventName, "mEventName") && in.OptionalTable(mParams, "hasParams");
}

// --- PushEventOnOwnerEntity ----------------------------------------------------------------------------------

PushEventOnOwnerEntityEvent::PushEventOnOwnerEntityEvent()
    : SpawningNetworkEvent(NetworkEventType_PushEventOnOwnerEntity, kDefaultLifetime)
{
}
PushEventOnOwnerEntityEvent::PushEventOnOwnerEntityEvent(EntityID owner)
    : SpawningNetworkEvent(NetworkEventType_PushEventOnOwnerEntity, owner, true, kDefaultLifetime)
{
}

// The owner becomes the event's own entity and travels in the header, while the projectile is part
// of the payload. Both are EntityIDs, so swapping them would compile.
void PushEventOnOwnerEntityEvent::Create(EntityID owner, EntityID projectile, const char* eventName,
                                         std::unique_ptr<NetworkLuaTable> params)
{
    auto event = std::make_unique<PushEventOnOwnerEntityEvent>(owner);
    event->mProjectileEntityID = projectile;
    event->mEventName = eventName != nullptr ? eventName : "";
    event->mParams = std::move(params);
    QueueNetworkEvent(std::move(event));
}

uint32_t PushEventOnOwnerEntityEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    const bool found = call.Begin(game, mEntityID, "HandleNetEventPushEventOnOwnerEntity");
    // The projectile is looked up only once the owner is found. Both failures then share one exit,
    // where 0 stands for a projectile that isn't known here.
    const uint32_t projectile = found ? call.FindGUID(mProjectileEntityID) : 0;
    if (!found || projectile == 0)
    {
        // Only the case of a found owner and a missing projectile has a function on the stack;
        // popping after a failed Begin would take a value that belongs to someone else.
        if (found)
            lua_pop(call.GetLuaState(), 1);
        if (SimulationOf(game) != nullptr)
            Warn(game, "<%d> PushEventOnOwnerEntityEvent: Could not find GUID for entity netID=%d or projectile netID=%d",
                 int32_t(mEntityID.Value()), int32_t(mProjectileEntityID.Value()));
        return 0;
    }
    call.PushGUID();
    call.PushInt(projectile);
    call.PushString(mEventName);
    // Missing parameters become an empty table, so the handler can index its last argument without
    // a nil check.
    if (mParams != nullptr)
        call.PushTable(mParams.get());
    else
        call.PushNewTable();
    return call.Call();
}

void PushEventOnOwnerEntityEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, mProjectileEntityID);
    WriteString(writer, mEventName);
    WriteOptionalTable(writer, mParams.get());
}

bool PushEventOnOwnerEntityEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Entity(mProjectileEntityID, "mProjectileEntityID") && in.String(mEventName, "mEventName") &&
           in.OptionalTable(mParams, "hasParams");
}

// --- PlayCinematic -------------------------------------------------------------------------------------------

PlayCinematicEvent::PlayCinematicEvent() : SpawningNetworkEvent(NetworkEventType_PlayCinematic, kLifetime) {}
// This event passes kLifetime, where the others in these sections pass kDefaultLifetime.
PlayCinematicEvent::PlayCinematicEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_PlayCinematic, entity, true, kLifetime)
{
}

void PlayCinematicEvent::Create(EntityID entity, std::unique_ptr<NetworkLuaTable> params)
{
    // The parameters are required here, so a request without them makes no event at all.
    if (params == nullptr)
        return;
    auto event = std::make_unique<PlayCinematicEvent>(entity);
    event->mParams = std::move(params);
    QueueNetworkEvent(std::move(event));
}

uint32_t PlayCinematicEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlayCinematic"))
    {
        if (SimulationOf(game) != nullptr)
            Warn(game, "<%d> PlayCinematicEvent: Could not find GUID for entity netID=%d", int32_t(mEntityID.Value()));
        return 0;
    }
    call.PushGUID();
    call.PushTable(mParams.get());
    return call.Call();
}

void PlayCinematicEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // The payload has no presence bit, so a table must always be written. An empty one stands in
    // for null, or the receiver would take whatever bits come next for the table.
    if (mParams != nullptr)
        mParams->Save(writer);
    else
        NetworkLuaTable::Create()->Save(writer);
}

bool PlayCinematicEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    mParams = NetworkLuaTable::Load(reader, logger);
    // Fail runs only when no table could be loaded, and makes the whole load fail under this
    // field's name.
    return mParams != nullptr || NetworkEventPayload::Reader(reader, logger).Fail("mParams");
}

// --- SpawnCharmedCreature ------------------------------------------------------------------------------------

SpawnCharmedCreatureEvent::SpawnCharmedCreatureEvent()
    : SpawningNetworkEvent(NetworkEventType_SpawnCharmedCreature, kDefaultLifetime)
{
}
SpawnCharmedCreatureEvent::SpawnCharmedCreatureEvent(EntityID charmer)
    : SpawningNetworkEvent(NetworkEventType_SpawnCharmedCreature, charmer, true, kDefaultLifetime)
{
}

// The charmer is the event's entity and goes with the header; the dead creature's ID is the whole
// payload.
uint32_t SpawnCharmedCreatureEvent::Create(EntityID charmer, EntityID dead)
{
    auto event = std::make_unique<SpawnCharmedCreatureEvent>(charmer);
    event->m_deadEntityToCharm = dead;
    return QueueNetworkEvent(std::move(event));
}

bool SpawnCharmedCreatureEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t SpawnCharmedCreatureEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventSpawnCharmedCreature"))
        return 0;
    const uint32_t dead = call.FindGUID(m_deadEntityToCharm);
    // The dead creature must still be known on this machine. If it is already gone, nothing is
    // called, and the function that Begin pushed is removed.
    if (dead == 0)
    {
        lua_pop(call.GetLuaState(), 1);
        return 0;
    }
    call.PushGUID();
    call.PushInt(dead);
    return call.Call();
}

void SpawnCharmedCreatureEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, m_deadEntityToCharm);
}

bool SpawnCharmedCreatureEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    return NetworkEventPayload::Reader(reader, logger).Entity(m_deadEntityToCharm, "m_deadEntityToCharm");
}

// --- Deposit -------------------------------------------------------------------------------------------------

DepositEvent::DepositEvent() : SpawningNetworkEvent(NetworkEventType_Deposit, kDefaultLifetime) {}
DepositEvent::DepositEvent(EntityID entity) : SpawningNetworkEvent(NetworkEventType_Deposit, entity, true, kDefaultLifetime)
{
}

uint32_t DepositEvent::Create(EntityID entity, PlayerID player, int64_t amount)
{
    auto event = std::make_unique<DepositEvent>(entity);
    event->mPlayerID = player;
    event->mAmount = amount;
    return QueueNetworkEvent(std::move(event));
}

// Two equal deposits by one player are two payments, so neither may be matched with the other.
bool DepositEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t DepositEvent::Handle(cSimulationGame* game)
{
    // The host banks a player's deposit, as that player's machine asked it to.
    if (!IsHost() || !InGame() || !IsSendersPlayer(mPlayerID))
        return 0;
    // The tests above come before Begin, so a refusal leaves the Lua stack untouched. If client 2
    // sends a deposit for a player of client 3, the player's client and the sender differ, and the
    // host ignores it.
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventDeposit"))
        return 0;
    call.PushGUID();
    call.PushInt(mPlayerID);
    call.PushInt(mAmount);
    return call.Call();
}

void DepositEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    zarn::SerializeID8(mPlayerID, writer);
    writer.WriteUInt8(mAmount < 0 || mAmount > 255 ? uint8_t(255) : uint8_t(mAmount));
}

bool DepositEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    // The wire holds one byte, so it is read into a byte first and widened into mAmount only after
    // the read has succeeded.
    uint8_t amount = 0;
    if (!zarn::DeserializeID8(reader, mPlayerID))
        return in.Fail("mPlayerID");
    if (!in.Bits(amount, 8, "mAmount"))
        return false;
    mAmount = amount;
    return true;
}

// --- RequestSinglePickup -------------------------------------------------------------------------------------

RequestSinglePickupEvent::RequestSinglePickupEvent()
    : SpawningNetworkEvent(NetworkEventType_RequestSinglePickup, kDefaultLifetime)
{
}
RequestSinglePickupEvent::RequestSinglePickupEvent(EntityID entity)
    : SpawningNetworkEvent(NetworkEventType_RequestSinglePickup, entity, true, kDefaultLifetime)
{
}

uint32_t RequestSinglePickupEvent::Create(EntityID entity, PlayerID player)
{
    auto event = std::make_unique<RequestSinglePickupEvent>(entity);
    event->mPlayerID = player;
    return QueueNetworkEvent(std::move(event));
}

// Repeated requests from one player for the same entity stay separate events; none is matched.
bool RequestSinglePickupEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t RequestSinglePickupEvent::Handle(cSimulationGame* game)
{
    // The machine that controls the pickup hands it to the player whose machine asked.
    if (!InGame() || !IsSendersPlayer(mPlayerID))
        return 0;
    // The event's entity is the pickup itself. Machines where it is unknown or controlled
    // elsewhere leave before any Lua is touched, so the request is answered only where the entity
    // is local.
    const cEntity* entity = EntityOf(game, mEntityID);
    if (entity == nullptr || !entity->IsLocal())
        return 0;
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventRequestSinglePickup"))
        return 0;
    call.PushGUID();
    call.PushInt(mPlayerID);
    return call.Call();
}

void RequestSinglePickupEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    zarn::SerializeID8(mPlayerID, writer);
}

bool RequestSinglePickupEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The wrapper is built only if the read fails, to report the field and return false.
    return zarn::DeserializeID8(reader, mPlayerID) || NetworkEventPayload::Reader(reader, logger).Fail("mPlayerID");
}

// A class added to these events needs its line here as well, with the same type number that its
// constructors pass.
void RegisterSpawningEvents(NetworkEventFactory& factory)
{
    factory.Register<EntityTeardownFunctionEvent>(NetworkEventType_EntityTeardownFunction);
    factory.Register<GenerateLootEvent>(NetworkEventType_GenerateLoot);
    factory.Register<SpawnLocalEntityEvent>(NetworkEventType_SpawnLocalEntity);
    factory.Register<RequestSpawnCurrencyEvent>(NetworkEventType_RequestSpawnCurrency);
    factory.Register<SpawnCurrencyEvent>(NetworkEventType_SpawnCurrency);
    factory.Register<PushEventOnMinimalEntityEvent>(NetworkEventType_PushEventOnMinimalEntity);
    factory.Register<PushEventOnOwnerEntityEvent>(NetworkEventType_PushEventOnOwnerEntity);
    factory.Register<PlayCinematicEvent>(NetworkEventType_PlayCinematic);
    factory.Register<SpawnCharmedCreatureEvent>(NetworkEventType_SpawnCharmedCreature);
    factory.Register<DepositEvent>(NetworkEventType_Deposit);
    factory.Register<RequestSinglePickupEvent>(NetworkEventType_RequestSinglePickup);
}
