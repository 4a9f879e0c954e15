/*
 * Binds each player to its client, its input and its character's replicated entity, and keeps the
 * machines agreed on it. PlayerAdded makes the record and, once SpawnLocalPlayers has enabled it,
 * spawns the character of a local player. UpdatePlayerBinding then stores the EntityID and marks
 * the state dirty, and Update sends all local bindings as one blob. A peer's blob comes in through
 * ReadRemoteBlob and the same UpdatePlayerBinding. Update also announces each character to the
 * scripts once its entity and its character data are there.
 */
#include "networklib/network_player_manager.h"

#include "game/components/network_component.h"
#include "networklib/network_game_client.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

// Goes from EntityID to GUID to entity and gives null at the first step that fails. A null is not
// always an error: a peer's binding can be known before its entity is, so Update simply tries
// again in the next frame.
cEntity* FindReplicatedEntity(cSimulation* simulation, uint32_t entityID)
{
    if (simulation == nullptr || entityID == 0)
        return nullptr;
    const cNetworkEntityManager* entities = simulation->GetNetworkEntityManager();
    if (entities == nullptr)
        return nullptr;
    const uint32_t guid = entities->FindGUID(entityID);
    // 0xFFFFFFFF is the GUID that stands for an EntityID the network entity manager does not know.
    if (guid == 0xFFFFFFFFu || simulation->GetEntityManager() == nullptr)
        return nullptr;
    return simulation->GetEntityManager()->FindEntity(guid);
}

// The game is a plain pointer that is not owned; the script calls go through the same game. The
// client is held weakly, so each method locks it and has its own answer for when it is gone.
NetworkPlayerManager::NetworkPlayerManager(std::weak_ptr<NetworkGameClient> client, std::shared_ptr<NetLogger> logger,
                                           cSimulationGame* game, CharacterReadyCheck characterReady)
    : mClient(std::move(client)), mLogger(std::move(logger)), mGame(game), mScripts(game),
      mCharacterReady(std::move(characterReady))
{
}

NetworkPlayerManager::~NetworkPlayerManager() = default;

// Asked anew at each use rather than stored, so a simulation that has been replaced or is missing
// is noticed.
cSimulation* NetworkPlayerManager::GetSimulation() const
{
    return mGame != nullptr ? mGame->GetSimulation() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Events

void NetworkPlayerManager::HandleNetEvent(const NetEvent& event)
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return;
    switch (event.mType)
    {
    case NetEventType_LobbyConnected:
        // The blob exists for as long as the lobby connection does: made here, destroyed on
        // LobbyDisconnected, and filled by SendPlayerStates in between.
        client->CreateBlob(BlobID(kBlobID), true, kBlobSendInterval, zarn::BlobDeltaType::CopyLiteral, kBlobName);
        break;
    case NetEventType_LobbyDisconnected:
        client->DestroyBlob(BlobID(kBlobID));
        break;
    case NetEventType_ClientAdded:
        // Only this machine's own arrival matters here; other clients make themselves known
        // through their players.
        if (event.GetClientID() == client->GetLocalClientID())
            OnClientAdded(*client);
        break;
    case NetEventType_PlayerAdded:
        OnPlayerAdded(*client, event);
        break;
    case NetEventType_PlayerInputIDChanged:
        mLogger->LogSuperVerbose("NetworkPlayerManager: Player %d, InputID changed to InputID %d\n",
                                 event.GetPlayerID(), event.GetInputID());
        UpdateInputBinding(event.GetClientID(), event.GetPlayerID(), event.GetInputID());
        break;
    case NetEventType_PlayerRemoved:
        mLogger->LogSuperVerbose("NetworkPlayerManager: PlayerRemoved %d\n", event.GetPlayerID());
        RemovePlayerInternal(event.GetPlayerID());
        break;
    case NetEventType_BlobDataUpdated:
        // Blobs with other IDs are not in this format and must not reach the parser.
        if (event.GetBlobID() == kBlobID)
            ReadRemoteBlob(event.GetClientID(), event.GetData());
        break;
    default:
        break;
    }
}

void NetworkPlayerManager::OnClientAdded(NetworkGameClient& client)
{
    // This machine has just been let in: it asks for the players it was started with.
    const std::vector<InputID> inputs = client.GetLocalInputIDs();
    int added = 0;
    for (InputID input : inputs)
    {
        // Asked again for each input, since each player added can use up the room. With two inputs
        // and one free place, the first is added, the second is logged, and the machine stays in
        // the game.
        if (client.CanAddLocalPlayer())
        {
            client.AddLocalPlayer(input);
            ++added;
        }
        else
            mLogger->Log("Unable to add player with inputID %d\n", input);
    }
    // A machine without a single player leaves again; an empty input list leads here too.
    if (added == 0)
        client.LeaveGame();
}

void NetworkPlayerManager::OnPlayerAdded(NetworkGameClient& client, const NetEvent& event)
{
    const PlayerID player = event.GetPlayerID();
    mLogger->LogSuperVerbose("NetworkPlayerManager: PlayerAdded %d, InputID %d\n", player, event.GetInputID());
    // A second PlayerAdded of a slot (a transport that re-announced it) replaces the record: the new owner's
    // binding starts afresh.
    auto record = std::make_unique<PlayerRecord>();
    record->clientID = event.GetClientID();
    record->playerID = player;
    record->inputID = event.GetInputID();
    // Copied out because the record is moved into the map on the next line.
    const ClientID owner = record->clientID;
    mPlayers[player] = std::move(record);
    // Only a remote player's owner has bindings to tell; a local player's come from the spawn
    // below.
    if (!client.IsLocalPlayer(player) && owner != InvalidClientID)
        client.RequestBlobUpdatesFromClient(owner, BlobID(kBlobID), BlobID(kBlobID));
    // Does nothing for a remote player, nor before SpawnLocalPlayers has enabled spawning; that
    // call then catches up on the local players already here.
    SpawnPlayerInternal(player);
}

// Reads the format WriteBlob writes: a count, then a PlayerID and an EntityID for each entry. The
// result names the field at which the data ran out, or None. Entries are applied as they are read,
// so with a count of 2 and data ending inside the second EntityID, the first entry has been
// applied and EntityID is returned.
NetworkPlayerManager::BlobField NetworkPlayerManager::ReadBlob(const std::vector<uint8_t>& bytes,
                                                               const std::function<void(PlayerID, uint32_t)>& apply)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint32_t count = 0;
    if (!reader.ReadUInt32(count, kCountBits))
        return BlobField::Count;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t player = 0;
        if (!reader.ReadUInt32(player, kPlayerIDBits))
            return BlobField::PlayerID;
        uint32_t entity = 0;
        if (!reader.ReadUInt32(entity, kEntityIDBits))
            return BlobField::EntityID;
        apply(PlayerID(player), entity);
    }
    return BlobField::None;
}

void NetworkPlayerManager::ReadRemoteBlob(ClientID sender, const std::vector<uint8_t>& bytes)
{
    mLogger->LogSuperVerbose("NetworkPlayerManager: Receiving PlayerState Blob clientID=%d size=%d\n", sender,
                             int(bytes.size()));
    // An empty blob means there is no state to read, not that reading failed, so it is left before
    // the parser could report a missing count.
    if (bytes.empty())
        return;
    const BlobField failed = ReadBlob(bytes,
                                      [&](PlayerID player, uint32_t entity)
                                      {
                                          mLogger->LogSuperVerbose(
                                              "NetworkPlayerManager: Updating playerID %d to entityID %d", player,
                                              int(entity));
                                          // The sender goes along as the owner, so that entries
                                          // for players who do not belong to it are turned away.
                                          UpdatePlayerBinding(sender, player, entity);
                                      });
    switch (failed)
    {
    case BlobField::Count:
        mLogger->Log("NetworkPlayerManager: Error parsing remote PlayerState count.\n");
        break;
    case BlobField::PlayerID:
        mLogger->Log("NetworkPlayerManager: Error parsing remote PlayerState playerID.\n");
        break;
    case BlobField::EntityID:
        mLogger->Log("NetworkPlayerManager: Error parsing remote PlayerState entityID.\n");
        break;
    case BlobField::None:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Requests

bool NetworkPlayerManager::RequestAddPlayer(InputID input)
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr || !client->CanAddLocalPlayer())
        return false;
    // True only means that the client was asked; the record and the character follow with the
    // PlayerAdded event.
    client->AddLocalPlayer(input);
    return true;
}

bool NetworkPlayerManager::RequestChangePlayerInputID(PlayerID player, InputID input)
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return false;
    client->ChangePlayerInputID(player, input);
    return true;
}

bool NetworkPlayerManager::RequestRemovePlayer(PlayerID player, bool removeNow)
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr || !client->IsLocalPlayer(player))
        return false;
    client->RemoveLocalPlayer(player);
    // With removeNow the character goes at once. The PlayerRemoved event that comes later finds no
    // record and does nothing.
    if (removeNow)
        RemovePlayerInternal(player);
    return true;
}

void NetworkPlayerManager::SpawnLocalPlayers()
{
    // Set before the client is looked at, so that players added later spawn on their own
    // PlayerAdded event even if there is no client now.
    mSpawningEnabled = true;
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return;
    // The IDs are copied out first because each spawn runs scripts, which may change the set of
    // players.
    std::vector<PlayerID> players;
    client->GetPlayerIDs(players);
    for (PlayerID player : players)
        if (client->IsLocalPlayer(player))
            SpawnPlayerInternal(player);
}

// ---------------------------------------------------------------------------------------------------------
// Queries

int32_t NetworkPlayerManager::GetNrLocalPlayers() const
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return 0;
    // Counts records, not the client's players: one that was asked for but not yet announced is
    // not included.
    int32_t count = 0;
    for (const auto& [player, record] : mPlayers)
        if (client->IsLocalPlayer(player))
            ++count;
    return count;
}

void NetworkPlayerManager::GetAllPlayerIDs(std::vector<PlayerID>& out) const
{
    out.clear();
    for (const auto& [player, record] : mPlayers)
        out.push_back(player);
}

bool NetworkPlayerManager::IsLocalPlayer(PlayerID player) const
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    // With no client to ask, every player counts as local, whereas GetNrLocalPlayers gives 0 in
    // that case.
    return client == nullptr || client->IsLocalPlayer(player);
}

const NetworkPlayerManager::PlayerRecord* NetworkPlayerManager::FindRecord(PlayerID player) const
{
    const auto found = mPlayers.find(player);
    return found != mPlayers.end() ? found->second.get() : nullptr;
}

// 0 stands both for an unknown player and for one that has no character yet.
uint32_t NetworkPlayerManager::GetEntityID(PlayerID player) const
{
    const PlayerRecord* record = FindRecord(player);
    return record != nullptr ? record->entityID : 0;
}

InputID NetworkPlayerManager::GetInputID(PlayerID player) const
{
    const PlayerRecord* record = FindRecord(player);
    return record != nullptr ? record->inputID : InvalidInputID;
}

ClientID NetworkPlayerManager::GetClientID(PlayerID player) const
{
    const PlayerRecord* record = FindRecord(player);
    return record != nullptr ? record->clientID : InvalidClientID;
}

PlayerID NetworkPlayerManager::FindPlayerIDForLocalInputID(InputID input) const
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return InvalidPlayerID;
    // The locality test is needed besides the input: a remote player's record carries an InputID
    // too, and it may be the same number.
    for (const auto& [player, record] : mPlayers)
        if (record->inputID == input && client->IsLocalPlayer(player))
            return player;
    return InvalidPlayerID;
}

uint32_t NetworkPlayerManager::FindEntityIDForLocalInputID(InputID input) const
{
    // Without a match InvalidPlayerID is looked up, which gives 0 when no record has that ID.
    return GetEntityID(FindPlayerIDForLocalInputID(input));
}

// ---------------------------------------------------------------------------------------------------------
// Bindings

bool NetworkPlayerManager::CheckBindingOwner(ClientID owner, PlayerID player, bool& isLocal) const
{
    // Set first, so that the caller has a defined value on each way out.
    isLocal = false;
    std::shared_ptr<NetworkGameClient> client = LockClient();
    // Without a client there is nobody to ask: the binding is let through but counts as not local,
    // so it never marks the state for sending.
    if (client == nullptr)
        return true;
    // Ownership is asked of the client, not read from the record, so a blob from one machine
    // cannot rebind another machine's player.
    if (!client->IsPlayerOfClient(player, owner))
    {
        mLogger->LogVerbose(
            "NetworkPlayerManager: UpdatePlayerBinding ignored, playerID %d is not owned by clientID %d", player, owner);
        return false;
    }
    isLocal = owner == client->GetLocalClientID();
    return true;
}

// The one way in for EntityIDs, used for this machine's spawns and for peers' blobs alike. It
// refuses a player the owner does not have and one without a record.
void NetworkPlayerManager::UpdatePlayerBinding(ClientID owner, PlayerID player, uint32_t entityID)
{
    bool isLocal = false;
    if (!CheckBindingOwner(owner, player, isLocal))
        return;
    mLogger->LogVerbose("NetworkPlayerManager: UpdatePlayerBinding called for playerID=%d, entityID=%d", player,
                        int(entityID));
    const auto found = mPlayers.find(player);
    if (found == mPlayers.end())
    {
        mLogger->LogVerbose("NetworkPlayerManager: UpdatePlayerBinding failed for unknown playerID=%d", player);
        return;
    }
    PlayerRecord& record = *found->second;
    // A blob lists all the sender's local players, so most repeats change nothing. Without this
    // return each repeat would clear entered and announce the character again.
    if (record.entityID == entityID)
        return;
    record.entityID = entityID;
    // A new entity has yet to be announced, so Update treats the player as waiting again.
    record.entered = false;
    // Only local bindings go into this machine's blob; a change learnt from a peer must not set
    // off a send here.
    if (isLocal)
        mDirty = true;
}

void NetworkPlayerManager::UpdateInputBinding(ClientID owner, PlayerID player, InputID input)
{
    bool isLocal = false;
    if (!CheckBindingOwner(owner, player, isLocal))
        return;
    const auto found = mPlayers.find(player);
    if (found == mPlayers.end())
    {
        mLogger->LogVerbose("NetworkPlayerManager: UpdatePlayerBinding failed for unknown playerID=%d", player);
        return;
    }
    PlayerRecord& record = *found->second;
    // The same input again is no change, so the script is not called for it.
    if (record.inputID == input)
        return;
    record.inputID = input;
    // The record is already updated for everyone, but the script hears only of a local player that
    // has a character. The InputID is not part of the blob, so the state is not marked for
    // sending.
    if (!isLocal || record.entityID == 0)
        return;
    if (const cEntity* entity = FindReplicatedEntity(GetSimulation(), record.entityID))
    {
        const uint32_t guid = entity->GetGUID();
        CallNetworkScript(&mScripts, "LocalPlayerChangedInputID",
                          [guid](lua_State* L)
                          {
                              lua_pushinteger(L, guid);
                              return 1;
                          });
    }
}

void NetworkPlayerManager::OnEntityIDReleased(uint32_t entityID)
{
    (void)entityID;
    // The binding keeps its EntityID: it changes only with a new binding or the player's removal. Only
    // "ThePlayer" must stop naming an entity the replicated-entity manager has forgotten. The release comes
    // from inside the entity's teardown (the entity manager may be clearing), so the look-up waits for the
    // frame's update, which runs before the scripts' next frame.
    mRefreshThePlayer = true;
}

// ---------------------------------------------------------------------------------------------------------
// Spawning and removal

void NetworkPlayerManager::SpawnPlayerInternal(PlayerID player)
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    cSimulation* simulation = GetSimulation();
    // The conditions for having a character spawned here. Failing one is normal, for instance for
    // a remote player, so nothing is logged.
    if (!mSpawningEnabled || client == nullptr || !client->IsLocalPlayer(player) || simulation == nullptr)
        return;
    cEntity* entity = simulation->SpawnPrefab(kPlayerPrefab, false);
    if (entity == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_Network, "Problem spawing local player with playerID %d!\n", player);
        return;
    }
    cNetworkComponent* network = entity->GetNetworkComponent();
    if (network == nullptr)
    {
        // A character no peer can see would leave the player bound to nothing everywhere else: the spawn
        // stops here and the player stays without a character.
        LogPrintf(LogLevel_Error, LogChannel_Network,
                  "Problem spawing local player with playerID %d: \"%s\" has no Network component!\n", player,
                  kPlayerPrefab);
        return;
    }
    // The component learns its player first; its EntityID is then what the record and the peers
    // use to find this character.
    network->SetPlayerID(player);
    const uint32_t entityID = network->GetEntityID().Value();
    // UpdatePlayerBinding can only fill in an existing record, so one must be there before the new
    // EntityID is stored.
    if (!ZARN_NET_ASSERT_MSG(mPlayers.count(player) != 0, "No local player binding!"))
        return;
    // Takes the same path as a peer's binding. As the owner is this client, it marks the state
    // dirty and the next Update sends it.
    UpdatePlayerBinding(client->GetLocalClientID(), player, entityID);
    const uint32_t guid = entity->GetGUID();
    // Only an entity that can already be found by its EntityID can become "ThePlayer", since
    // RefreshThePlayer searches in the same way.
    if (FindReplicatedEntity(simulation, entityID) != nullptr)
    {
        simulation->PushEntityEvent("setowner", guid);
        RefreshThePlayer();
    }
    mLogger->LogSuperVerbose("NetworkPlayerManager: SpawnPlayerInternal playerID %d to entityID %d", player,
                             int(entityID));
    // Called last, so that the script finds the binding in place. The GUID and player are captured
    // as values and do not depend on the entity or the record.
    CallNetworkScript(&mScripts, "SpawnLocalPlayerFromSim",
                      [guid, player](lua_State* L)
                      {
                          lua_pushinteger(L, guid);
                          lua_pushinteger(L, player);
                          return 2;
                      });
}

void NetworkPlayerManager::RemovePlayerInternal(PlayerID player)
{
    const auto found = mPlayers.find(player);
    if (found == mPlayers.end())
        return;
    // Copied now because the script below may remove the record.
    const uint32_t entityID = found->second->entityID;
    // Without a client, or for a player with no character, only the record is dropped.
    if (LockClient() != nullptr && entityID != 0)
    {
        mLogger->LogSuperVerbose("NetworkPlayerManager: RemovePlayerInternal playerID %d to entityID %d", player,
                                 int(entityID));
        const cEntity* entity = FindReplicatedEntity(GetSimulation(), entityID);
        // The script is asked to remove only a character that is local to this machine; a peer's
        // character is left alone.
        if (entity != nullptr && entity->IsLocal())
        {
            const uint32_t guid = entity->GetGUID();
            CallNetworkScript(&mScripts, "RemoveLocalPlayerFromSim",
                              [guid, player](lua_State* L)
                              {
                                  lua_pushinteger(L, guid);
                                  lua_pushinteger(L, player);
                                  return 2;
                              });
        }
    }
    // The script may have asked for changes of the players meanwhile: the record is looked up again.
    mPlayers.erase(player);
}

// ---------------------------------------------------------------------------------------------------------
// Per frame

bool NetworkPlayerManager::CheckEntityOwner(PlayerRecord& record, const cEntity& entity, ClientID localClient)
{
    // A local entity is this machine's; a peer's carries its creator in its EntityID, and a player's character
    // is client-authoritative, so it never changes hands.
    const cNetworkComponent* network = entity.GetNetworkComponent();
    // An entity without a network component is known to no peer, so it counts as local.
    const bool local = network == nullptr || network->IsLocal();
    // For example, if client 2's player is bound to an entity that is local on client 1, the owner
    // comes out as 1, does not equal 2, and the binding is dropped.
    const ClientID entityOwner = local ? localClient : EntityID::FromValue(record.entityID).GetOwner();
    if (entityOwner == record.clientID)
        return true;
    mLogger->LogVerbose("NetworkPlayerManager: binding of playerID %d to entityID %d dropped, the entity is not "
                        "owned by clientID %d",
                        record.playerID, int(record.entityID), record.clientID);
    // With EntityID 0 Update no longer considers the player, until a new binding from its owner
    // arrives.
    record.entityID = 0;
    record.entered = false;
    return false;
}

void NetworkPlayerManager::Update()
{
    cSimulation* simulation = GetSimulation();
    const std::shared_ptr<NetworkGameClient> client = LockClient();
    // Read once for the whole pass; it is what CheckEntityOwner takes as the owner of local
    // entities.
    const ClientID localClient = client != nullptr ? client->GetLocalClientID() : InvalidClientID;
    // Snapshot of the players to look at: a script called here may add or remove players.
    std::vector<PlayerID> waiting;
    for (const auto& [player, record] : mPlayers)
        if (!record->entered && player != InvalidPlayerID && record->entityID != 0)
            waiting.push_back(player);
    for (PlayerID player : waiting)
    {
        // Looked up again for each player, since the script called for an earlier one may have
        // removed or rebound this one.
        const auto found = mPlayers.find(player);
        if (found == mPlayers.end())
            continue;
        PlayerRecord& record = *found->second;
        if (record.entered || record.entityID == 0)
            continue;
        // A player whose character data is not there yet stays waiting and is tried again next
        // frame. With no check supplied, no player is ever announced.
        if (!mCharacterReady || !mCharacterReady(player))
            continue;
        // Binding and entity come separately, so the entity may still be missing; the player then
        // waits as well.
        const cEntity* entity = FindReplicatedEntity(simulation, record.entityID);
        if (entity == nullptr || !CheckEntityOwner(record, *entity, localClient))
            continue;
        // Set before the script runs, so the character is announced once, and because the record
        // may no longer exist after the call.
        record.entered = true;
        const uint32_t guid = entity->GetGUID();
        CallNetworkScript(&mScripts, "OnPlayerEntered",
                          [guid](lua_State* L)
                          {
                              lua_pushinteger(L, guid);
                              return 1;
                          });
    }
    if (mRefreshThePlayer)
    {
        // Cleared before the refresh, so that an EntityID released from then on asks for another
        // one.
        mRefreshThePlayer = false;
        RefreshThePlayer();
    }
    // Sending waits until here, so several bindings changed in one frame go out as a single blob.
    if (mDirty)
    {
        mDirty = false;
        SendPlayerStates();
    }
}

void NetworkPlayerManager::WriteBlob(const std::vector<const PlayerRecord*>& locals, std::vector<uint8_t>& out)
{
    out.clear();
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    // The format holds 15 entries of PlayerIDs below 16; the game's slots are far fewer.
    std::vector<const PlayerRecord*> written;
    // The same limit serves for the number of entries and for the highest PlayerID, 15 in both
    // cases. A record outside it is skipped rather than written with bits cut off, which could
    // name another player.
    for (const PlayerRecord* record : locals)
        if (written.size() < kMaxBlobEntries && uint32_t(record->playerID) <= kMaxBlobEntries)
            written.push_back(record);
    // The count is that of the filtered list, so it matches the entries that follow. With no
    // entries it is still written as 0, which the reader takes as a valid state.
    writer.WriteUInt32(uint32_t(written.size()), kCountBits);
    for (const PlayerRecord* record : written)
    {
        writer.WriteUInt32(uint32_t(record->playerID), kPlayerIDBits);
        writer.WriteUInt32(record->entityID, kEntityIDBits);
    }
    // Brings the last, partly filled byte into the buffer; without it the final EntityID could be
    // cut short.
    writer.Flush();
}

void NetworkPlayerManager::SendPlayerStates()
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    if (client == nullptr)
        return;
    // All local players are sent each time, not just the changed ones, including those whose
    // EntityID is 0.
    std::vector<const PlayerRecord*> locals;
    for (const auto& [player, record] : mPlayers)
        if (client->IsLocalPlayer(player))
            locals.push_back(record.get());
    WriteBlob(locals, mBlobBytes);
    client->SetBlobData(BlobID(kBlobID), mBlobBytes, nullptr);
    mLogger->LogSuperVerbose("NetworkPlayerManager: Sending PlayerState Blob size=%d\n", int(mBlobBytes.size()));
}

void NetworkPlayerManager::RefreshThePlayer()
{
    std::shared_ptr<NetworkGameClient> client = LockClient();
    cSimulation* simulation = GetSimulation();
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (client == nullptr || L == nullptr)
        return;
    // The character of the player on input 0 when it has one, else the last local character before it.
    bool found = false;
    uint32_t candidate = 0;
    for (const auto& [player, record] : mPlayers)
    {
        if (!client->IsLocalPlayer(player))
            continue;
        // A player without a character has EntityID 0, for which the look-up gives null, so it
        // never becomes the candidate.
        if (const cEntity* entity = FindReplicatedEntity(simulation, record->entityID))
        {
            candidate = entity->GetGUID();
            found = true;
        }
        // Stops at the player on input 0 even if it has no character itself, provided one was
        // found before. With inputs 1, 0, 2 in this order and no character on input 0, the
        // character of input 1 is taken; with 0, 1, 2 the search runs on and ends with that of
        // input 2.
        if (record->inputID == 0 && found)
            break;
    }
    if (found)
    {
        // "Ents" is indexed by GUID and read raw, without metamethods. When it is no table a nil
        // takes the entity's place, so that lua_setglobal has one value to pop either way and the
        // lua_pop below removes "Ents" itself.
        lua_getglobal(L, "Ents");
        if (lua_istable(L, -1))
            lua_rawgeti(L, -1, lua_Integer(candidate));
        else
            lua_pushnil(L);
        lua_setglobal(L, "ThePlayer");
        lua_pop(L, 1);
    }
    else
    {
        // Without any local character the global is cleared, so the scripts do not keep hold of
        // one that has gone.
        lua_pushnil(L);
        lua_setglobal(L, "ThePlayer");
    }
}
