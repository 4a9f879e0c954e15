/*
 * Keeps the authoritative run, room, game mode, power drop and item drop state on the host and
 * publishes it to the clients in three blobs. Setters and client requests change members and raise
 * a dirty flag; Update later writes the blobs whose flags are up, so several changes between two
 * updates go out together. Client traffic enters through HandleNetEvent, and decoded messages pass
 * from HandleMessage to the On... handlers, which check the sender against the player it names. A
 * room counts as ready once the clients on record have confirmed its current sequence number.
 * Power drops, game over and drop timeouts advance in Update too, so it has to be called
 * regularly.
 */
#include "networklib/network_host_state_host.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

using namespace NetworkHostStateWire;

namespace
{

// Measured from the first pickup of a drop, not from its spawn.
constexpr double kDropTimeoutSeconds = 5.0;
// Counted in calls of UpdateRoomGate that find the room not ready, not in seconds.
constexpr uint32_t kNotReadyLogInterval = 120;

} // namespace

// The client is held weakly, so the blobs are created only if it still exists at this point.
NetworkHostStateHostImplementation::NetworkHostStateHostImplementation(std::weak_ptr<NetworkClient> client,
                                                                       std::shared_ptr<NetLogger> logger,
                                                                       NetworkHostStateScripts* scripts,
                                                                       const NetClock& clock)
    : NetworkHostStateImplementation(std::move(client), std::move(logger), scripts), m_clock(clock)
{
    if (std::shared_ptr<NetworkClient> locked = LockClient())
    {
        locked->CreateBlob(DungeonBlobID, true, 0.2f, zarn::BlobDeltaType::CopyLiteral, "HostState Dungeon");
        locked->CreateBlob(GameModeBlobID, true, 0.05f, zarn::BlobDeltaType::CopyLiteral, "HostState GameMode");
        locked->CreateBlob(ActiveDropsBlobID, true, 0.05f, zarn::BlobDeltaType::CopyLiteral, "Active drops");
    }
    m_roomCompleteState.Reset();
    // Makes the first Update publish the dungeon blob even if no setter has been called by then.
    m_roomDirty = true;
}

// The client may be gone before this object is, in which case there are no blobs left to destroy
// through it.
NetworkHostStateHostImplementation::~NetworkHostStateHostImplementation()
{
    if (std::shared_ptr<NetworkClient> locked = LockClient())
    {
        locked->DestroyBlob(DungeonBlobID);
        locked->DestroyBlob(GameModeBlobID);
        locked->DestroyBlob(ActiveDropsBlobID);
    }
}

// The ownership test behind the client requests. It also fails when the network client is gone or
// the player ID is invalid, so such requests are dropped.
bool NetworkHostStateHostImplementation::OwnsPlayer(ClientID client, PlayerID player) const
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    return locked != nullptr && player != InvalidPlayerID && locked->IsPlayerOfClient(player, client);
}

// Filters the list stored at the last room change down to players that are still valid, in the
// stored order. An empty result can also mean that the network client is gone.
std::vector<PlayerID> NetworkHostStateHostImplementation::GetRoomPlayers() const
{
    std::vector<PlayerID> players;
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return players;
    for (PlayerID player : m_roomData.m_playersOnRoomChange)
        if (player != InvalidPlayerID && locked->IsPlayerValid(player))
            players.push_back(player);
    return players;
}

// ---------------------------------------------------------------------------------------------------------
// The run and the room

void NetworkHostStateHostImplementation::RequestRun(PlayerID player, NetworkRunData&& run)
{
    // The first request wins: while one is pending, later ones are dropped, even from the same
    // player, until ClearRequest runs. Ownership is not checked here but in OnRequestRun, so host
    // code can call this for a player directly.
    if (m_requestingPlayer != InvalidPlayerID)
        return;
    run.ClampMode(*m_logger);
    m_requestingPlayer = player;
    m_requestedRun.Assign(std::move(run));
    m_runDirty = true;
}

void NetworkHostStateHostImplementation::ClearRequest()
{
    m_requestingPlayer = InvalidPlayerID;
    m_requestedRun.Clear();
    m_runDirty = true;
}

void NetworkHostStateHostImplementation::CancelRunRequest(PlayerID player)
{
    // Only the player who made the request can cancel it. The second test matters when nothing is
    // pending: m_requestingPlayer is then InvalidPlayerID, and an invalid argument would match it
    // and cause a needless publish.
    if (player == m_requestingPlayer && player != InvalidPlayerID)
        ClearRequest();
}

// Stays set until SetMapData delivers the run, so repeated calls do not publish again.
void NetworkHostStateHostImplementation::SetStartRunImminent()
{
    if (m_startRunImminent)
        return;
    m_startRunImminent = true;
    m_runDirty = true;
}

// Installing a run answers whatever request was pending and ends the "imminent" phase. All three
// changes wait for the same dungeon blob, so clients do not see the new run next to the old
// request.
void NetworkHostStateHostImplementation::SetMapData(NetworkRunData&& run)
{
    run.ClampMode(*m_logger);
    m_runData.Assign(std::move(run));
    ClearRequest();
    m_startRunImminent = false;
    m_runDirty = true;
}

void NetworkHostStateHostImplementation::SetRoomChangeImminent(const char* text)
{
    // A null text means no announcement. It has to be mapped to an empty string, because assigning
    // a null pointer to a std::string is undefined.
    m_roomChangeImminent = text != nullptr ? text : "";
    m_roomDirty = true;
}

// Builds the new room aside and replaces the current one only if it differs. A real change takes a
// new sequence number, which makes the earlier client confirmations stale and so closes the room
// gate until the clients confirm again.
void NetworkHostStateHostImplementation::SetRoomData(uint8_t actionID, const std::string& worldPrefab,
                                                     const std::string& sceneGenPrefab, uint16_t roomID,
                                                     const std::vector<PlayerID>& players, bool forceReset)
{
    NetworkRoomData room;
    room.m_actionID = actionID;
    room.m_worldPrefab = worldPrefab;
    room.m_sceneGenPrefab = sceneGenPrefab;
    room.m_roomID = roomID;
    room.m_playersOnRoomChange = players;
    room.m_forceReset = forceReset;
    // Trimmed before the comparison below, so that what is compared is what would be stored.
    if (room.m_playersOnRoomChange.size() > MaxPlayersOnRoomChange)
    {
        m_logger->Log("[NetworkHostState] Warning: %d players on room change; only the first %d are kept.",
                      int(players.size()), int(MaxPlayersOnRoomChange));
        room.m_playersOnRoomChange.resize(MaxPlayersOnRoomChange);
    }
    if (room.IsSameRoom(m_roomData))
        return;
    // Continues from the outgoing room, so it must be read before the move below. The cast wraps
    // 65535 to 0; UpdateRoomGate tests for equality only, so the wrap does not disturb it.
    room.m_simSeqNr = uint16_t(m_roomData.m_simSeqNr + 1);
    m_roomData = std::move(room);
    m_roomChangeImminent.clear();
    // A new room starts locked, with its completion state reset and the announcement of the change
    // withdrawn.
    m_isRoomLocked = true;
    m_roomCompleteState.Reset();
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::SetRoomLockState(bool locked)
{
    if (locked == m_isRoomLocked)
        return;
    m_isRoomLocked = locked;
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::SetRoomCompleteState(bool complete, uint8_t enemyHighWater,
                                                              EntityID lastEnemy)
{
    m_roomCompleteState.m_isRoomComplete = complete;
    m_roomCompleteState.m_enemyHighWater = enemyHighWater;
    m_roomCompleteState.m_lastEnemy = lastEnemy;
    // Advances on each call, even with unchanged values, so a repeated completion can be told from
    // the previous one.
    ++m_roomCompleteState.m_lastRoomCompleteSeqNr;
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::SetThreatLevel(uint8_t level)
{
    // The field is one bit.
    if (level > 1)
    {
        m_logger->Log("[NetworkHostState] Warning: threat level %d is above 1; set to 1.", int(level));
        level = 1;
    }
    if (level == m_threatlevel)
        return;
    m_threatlevel = level;
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::SetFocalPointEntities(std::vector<EntityID>&& entities)
{
    // Cut down before the comparison, so that passing the same overlong list again equals the
    // stored one and is not published again. The limit also bounds the count that WriteDungeonBlob
    // writes in FocalPointCountBits bits.
    if (entities.size() > MaxFocalPoints)
    {
        m_logger->Log("[NetworkHostState] Warning: %d focal-point entities; only the first %d are kept.",
                      int(entities.size()), int(MaxFocalPoints));
        entities.resize(MaxFocalPoints);
    }
    if (entities == m_focalPointEntities)
        return;
    m_focalPointEntities = std::move(entities);
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable> table)
{
    // The history is never set back to none: without a table the call changes nothing.
    if (table == nullptr)
        return;
    // Takes ownership of the table and frees the previous one. Tables are not compared, so each
    // non-null call leads to a publish.
    m_roomTravelHistory = std::move(table);
    m_roomDirty = true;
}

void NetworkHostStateHostImplementation::EndRun(NetworkHostStateGameMode mode)
{
    m_logger->LogSuperVerbose("[NetworkHostState] Host: End Run (%d)", int(mode));
    if (mode >= NetworkHostStateGameMode_Count)
    {
        m_logger->Log("[NetworkHostState] Warning: End Run with game mode %d, which is no game mode; ignored.",
                      int(mode));
        return;
    }
    SetGameMode(mode);
}

// Drops the selection, power drops, item drops, statuses and pending request that belong to the
// room. With forceReset the same room also counts as a new one: its sequence number advances, so
// clients have to confirm again although the room data stays the same.
void NetworkHostStateHostImplementation::ResetRoomState(bool forceReset)
{
    // Not marked dirty here. UpdateRoomGate recomputes the flag in the next Update and marks the
    // room dirty if it turns true again.
    m_readyToStartRoom = false;
    SetCurrentlySelectingPowerDrop(zarn::InvalidEntityID);
    SetGameMode(NetworkHostStateGameMode_Game);
    m_selectingPlayers.clear();
    m_powerDrops.clear();
    m_doneResults.clear();
    m_runPlayerStatuses.clear();
    ClearRequest();
    m_activeDrops.clear();
    LogActiveDrops();
    // Timers go together with the drops they belong to; one left behind would still run out in a
    // later UpdateDropTimeouts.
    m_dropTimers.clear();
    m_dropsDirty = true;
    if (forceReset)
    {
        // The room stays in place, so the number is advanced directly instead of through
        // SetRoomData, which ignores an unchanged room.
        ++m_roomData.m_simSeqNr;
        m_roomChangeImminent.clear();
        m_isRoomLocked = true;
        m_roomCompleteState.Reset();
        m_roomDirty = true;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Game modes and selection

void NetworkHostStateHostImplementation::SetGameMode(NetworkHostStateGameMode mode)
{
    // Setting the current mode again has no effect: no new selection and no new sequence number.
    // Callers that also changed the selection must therefore raise m_gameModeDirty themselves.
    if (mode == m_gameMode)
        return;
    // Comes before the selection, because SelectAllPlayers chooses between all players and the
    // room's players by looking at m_gameMode.
    NetworkHostStateImplementation::SetGameMode(mode);
    if (IsParallelGameMode(mode))
    {
        m_logger->LogSuperVerbose(
            "[NetworkHostState] Changing GameMode to Parallel handling (mode = %d): Selecting all players.", int(mode));
        SelectAllPlayers();
        // In a parallel mode players choose side by side rather than through a power drop, so
        // drops still waiting are discarded.
        m_powerDrops.clear();
    }
    ++m_gameModeSeqNr;
    m_gameModeDirty = true;
}

// Fills the selection from one of two sources: in a parallel mode all players the client knows,
// otherwise those who were there at the room change and are still valid. It leaves
// m_currentSelectingPlayer alone; callers that need a turn order set it afterwards.
void NetworkHostStateHostImplementation::SelectAllPlayers()
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return;
    if (m_gameMode == NetworkHostStateGameMode_Game)
        m_logger->LogVerbose("[NetworkHostState] Warning: SelectAllPlayers called during regular gameplay");
    if (IsParallelGameMode(m_gameMode))
    {
        m_logger->LogSuperVerbose("[NetworkHostState] SelectAllPlayers: Getting all players");
        locked->GetPlayerIDs(m_selectingPlayers);
    }
    else
    {
        m_logger->LogSuperVerbose("[NetworkHostState] SelectAllPlayers: Getting all players on room change");
        m_selectingPlayers = GetRoomPlayers();
    }
    if (m_selectingPlayers.size() > MaxCount)
    {
        m_logger->Log("[NetworkHostState] Warning: %d selecting players; only the first %d are kept.",
                      int(m_selectingPlayers.size()), int(MaxCount));
        m_selectingPlayers.resize(MaxCount);
    }
    m_gameModeDirty = true;
    m_logger->LogSuperVerbose("[NetworkHostState] Selecting all %d players on room change.",
                              int(m_selectingPlayers.size()));
}

// Removes players who have left but neither marks the mode dirty nor completes the selection, so
// callers must deal with a list that has become empty.
void NetworkHostStateHostImplementation::PruneSelectingPlayers()
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return;
    std::erase_if(m_selectingPlayers,
                  [&](PlayerID player) { return player == InvalidPlayerID || !locked->IsPlayerValid(player); });
}

void NetworkHostStateHostImplementation::RemoveSelectingPlayer(PlayerID player)
{
    // With nobody selecting there is nothing to finish. Without this return, a late "done" or a
    // leaving player would run OnComplete a second time.
    if (m_selectingPlayers.empty())
        return;
    auto found = std::find(m_selectingPlayers.begin(), m_selectingPlayers.end(), player);
    if (found != m_selectingPlayers.end())
        m_selectingPlayers.erase(found);
    m_currentSelectingPlayer = InvalidPlayerID;
    m_gameModeDirty = true;
    m_logger->LogSuperVerbose("[NetworkHostState] %d selecting players remaining", int(m_selectingPlayers.size()));
    if (m_selectingPlayers.empty())
        OnComplete();
}

// Passes the turn to the next player in list order. With players 3, 5 and 7 and the turn at 5, it
// moves to 7; the next call finds nobody after 7 and completes the selection.
void NetworkHostStateHostImplementation::OnGotoNextPlayer()
{
    if (!IsSelectionGameMode(m_gameMode))
        return;
    m_logger->LogSuperVerbose("[NetworkHostState] OnGotoNextPlayer");
    m_gameModeDirty = true;
    // Must come before the search, since erasing from the vector would invalidate the iterator
    // found below.
    PruneSelectingPlayers();
    auto found = std::find(m_selectingPlayers.begin(), m_selectingPlayers.end(), m_currentSelectingPlayer);
    if (found == m_selectingPlayers.end() || found + 1 == m_selectingPlayers.end())
    {
        OnComplete();
        return;
    }
    m_currentSelectingPlayer = *(found + 1);
}

// Ends a selection by removing the power drop that started it and returning to the normal game
// mode. Parallel modes are left running; leaving them takes an explicit mode change.
void NetworkHostStateHostImplementation::OnComplete()
{
    m_logger->LogSuperVerbose("[NetworkHostState] OnComplete");
    // Erasing by key does nothing when no drop is being selected or the drop is already gone, and
    // the stored ID is then kept as it is.
    if (m_powerDrops.erase(m_currentlySelectingPowerDrop) != 0)
        SetCurrentlySelectingPowerDrop(zarn::InvalidEntityID);
    if (!IsParallelGameMode(m_gameMode))
        SetGameMode(NetworkHostStateGameMode_Game);
}

void NetworkHostStateHostImplementation::SetCurrentlySelectingPowerDrop(EntityID drop)
{
    if (drop == m_currentlySelectingPowerDrop)
        return;
    m_currentlySelectingPowerDrop = drop;
    m_gameModeDirty = true;
}

// What "done" means depends on the mode. In a selection mode only the player whose turn it is
// counts, and the result is stored before the turn moves on. In other modes players finish in any
// order; each is just taken off the list and the result is not kept.
void NetworkHostStateHostImplementation::OnPlayerDone(ClientID client, PlayerID player, int32_t result)
{
    m_logger->LogSuperVerbose("[NetworkHostState] On Player Done (player %d, result %d)", int(player), int(result));
    if (!OwnsPlayer(client, player))
        return;
    if (!IsSelectionGameMode(m_gameMode))
    {
        RemoveSelectingPlayer(player);
        return;
    }
    if (player != m_currentSelectingPlayer)
        return;
    m_doneResults[player] = result;
    OnGotoNextPlayer();
}

void NetworkHostStateHostImplementation::SetPlayerDone(PlayerID player, int32_t result)
{
    // Takes the same path as a client message with the host as sender, so it works only for
    // players of the host's own client.
    OnPlayerDone(HostClientID, player, result);
}

int32_t NetworkHostStateHostImplementation::GetPlayerDoneResult(PlayerID player) const
{
    auto found = m_doneResults.find(player);
    // A player without a stored result also yields 0, so a caller cannot tell that from a real
    // result of 0.
    return found != m_doneResults.end() ? found->second : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Power drops

void NetworkHostStateHostImplementation::SpawnPowerDrop(EntityID drop, int32_t dropType)
{
    if (dropType < PowerDropType_Relic || dropType > PowerDropType_NoSelection)
    {
        m_logger->Log("[NetworkHostState] Warning: power drop %d has the unknown type %d; not spawned.",
                      int(drop.Value()), int(dropType));
        return;
    }
    // Spawning the same drop with the same type again keeps its entry, including an activation in
    // progress. A different type replaces the entry and starts it over as spawned, without a
    // player.
    auto found = m_powerDrops.find(drop);
    if (found != m_powerDrops.end() && found->second.type == dropType)
        return;
    m_powerDrops[drop] = PowerDrop{dropType, PowerDropState_Spawned, InvalidPlayerID};
}

// Only records who activated the drop; UpdatePowerDrops acts on it in a later step. The first
// activation wins, because a drop that is no longer spawned or already has a player is left alone.
void NetworkHostStateHostImplementation::OnPowerDropActivate(ClientID client, EntityID drop, PlayerID player)
{
    if (!OwnsPlayer(client, player))
        return;
    m_logger->LogSuperVerbose("[NetworkHostState] OnPowerDropActivate %d", int(drop.Value()));
    auto found = m_powerDrops.find(drop);
    if (found == m_powerDrops.end())
    {
        m_logger->LogSuperVerbose("[NetworkHostState] PowerDrop %d NOT FOUND!", int(drop.Value()));
        return;
    }
    PowerDrop& powerDrop = found->second;
    if (powerDrop.state != PowerDropState_Spawned || powerDrop.player != InvalidPlayerID)
        return;
    powerDrop.state = PowerDropState_Activated;
    powerDrop.player = player;
    m_logger->LogSuperVerbose("[NetworkHostState] Activating Power Drop %d for player %d!", int(drop.Value()),
                              int(player));
}

void NetworkHostStateHostImplementation::ActivatePowerDrop(EntityID drop, PlayerID player)
{
    OnPowerDropActivate(HostClientID, drop, player);
}

// Starts the selection for one activated drop per call, and only in the normal game mode. Further
// activated drops keep their state and wait until the mode has returned to normal.
void NetworkHostStateHostImplementation::UpdatePowerDrops()
{
    if (m_gameMode != NetworkHostStateGameMode_Game)
        return;
    auto found = std::find_if(m_powerDrops.begin(), m_powerDrops.end(), [](const auto& entry) {
        return entry.second.state == PowerDropState_Activated && entry.second.player != InvalidPlayerID;
    });
    if (found == m_powerDrops.end())
        return;
    const EntityID drop = found->first;
    PowerDrop& powerDrop = found->second;
    const PlayerID activating = powerDrop.player;
    // Set before the branches, because OnComplete uses this ID to find the drop it has to remove.
    SetCurrentlySelectingPowerDrop(drop);
    if (powerDrop.type == PowerDropType_LootOnly)
    {
        PruneSelectingPlayers();
        // The list is filled by the first activation and kept for later ones, so a second player
        // who opens the drop joins the running round and finished players are not put back.
        if (m_selectingPlayers.empty())
        {
            m_logger->LogSuperVerbose("[NetworkHostState] LootOnly drop, selecting all players.");
            SelectAllPlayers();
            m_doneResults.clear();
        }
        if (std::find(m_selectingPlayers.begin(), m_selectingPlayers.end(), activating) != m_selectingPlayers.end())
            m_currentSelectingPlayer = activating;
        // Back to spawned, so that the next player can activate the same drop. The game mode does
        // not change for this type; the drop is removed by OnComplete once the last player on the
        // list is done.
        powerDrop.state = PowerDropState_Spawned;
        powerDrop.player = InvalidPlayerID;
        m_gameModeDirty = true;
        return;
    }
    m_selectingPlayers.clear();
    NetworkHostStateGameMode target = NetworkHostStateGameMode_Game;
    switch (powerDrop.type)
    {
    case PowerDropType_Relic:
    case PowerDropType_Skill:
        powerDrop.state = PowerDropState_Selecting;
        // The mode is still the normal one here and is switched only further down.
        // SelectAllPlayers therefore goes by its non-parallel branch, unless the list is refilled
        // by SetGameMode.
        SelectAllPlayers();
        target = powerDrop.type == PowerDropType_Relic ? NetworkHostStateGameMode_RelicSelect
                                                       : NetworkHostStateGameMode_SkillSelect;
        break;
    case PowerDropType_FabledPower:
    {
        std::shared_ptr<NetworkClient> locked = LockClient();
        // This type is for the activating player alone, who may have left between the activation
        // and this update.
        if (locked != nullptr && locked->IsPlayerValid(activating))
        {
            powerDrop.state = PowerDropState_Selecting;
            m_selectingPlayers.push_back(activating);
        }
        else
        {
            powerDrop.state = PowerDropState_Spawned;
            powerDrop.player = InvalidPlayerID;
        }
        target = NetworkHostStateGameMode_PowerFabledSelect;
        break;
    }
    default:
        break;
    }
    // Nobody is left to choose. OnComplete removes the drop, which also ends the lifetime of the
    // powerDrop reference, so nothing may use it afterwards.
    if (m_selectingPlayers.empty())
    {
        OnComplete();
        return;
    }
    m_currentSelectingPlayer = m_selectingPlayers.front();
    // Results of the previous selection are cleared only when a new one starts, so
    // GetPlayerDoneResult can still be asked after a selection has completed.
    m_doneResults.clear();
    SetGameMode(target);
    // The selecting players have changed as well, and SetGameMode raises the flag only when the
    // mode differs.
    m_gameModeDirty = true;
}

// ---------------------------------------------------------------------------------------------------------
// Run-player statuses and item drops

void NetworkHostStateHostImplementation::SetRunPlayerStatus(PlayerID player, int32_t status)
{
    if (status < 0 || status > 2)
    {
        m_logger->Log("[NetworkHostState] Warning: run-player status %d of player %d is not 0, 1 or 2; ignored.",
                      int(status), int(player));
        return;
    }
    m_runPlayerStatuses[player] = status;
}

void NetworkHostStateHostImplementation::OnRunPlayerStatus(ClientID client, PlayerID player, int32_t status)
{
    // A client can report only for its own players; a status for someone else's player is dropped.
    if (OwnsPlayer(client, player))
        m_runPlayerStatuses[player] = status;
}

void NetworkHostStateHostImplementation::GetRunPlayerStatuses(std::map<PlayerID, int32_t>& out) const
{
    out.clear();
    for (const auto& [player, status] : m_runPlayerStatuses)
        if (player != InvalidPlayerID)
            out[player] = status;
}

// Switches to game over when the number of valid players with status 1 equals the number of
// players. A single status of 0 rules it out at once. Status 2 does not count as a corpse: with
// two players at 1 and 2 the count is 1 of 2, and play goes on.
void NetworkHostStateHostImplementation::UpdateGameOver()
{
    if (m_runPlayerStatuses.empty())
        return;
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return;
    int32_t corpses = 0;
    for (auto at = m_runPlayerStatuses.begin(); at != m_runPlayerStatuses.end();)
    {
        if (!locked->IsPlayerValid(at->first))
        {
            // Entries of players who have left are dropped on the way, so they can neither block
            // game over with a 0 nor count as corpses.
            at = m_runPlayerStatuses.erase(at);
            continue;
        }
        if (at->second == 0)
            return;
        if (at->second == 1)
            ++corpses;
        ++at;
    }
    const int32_t players = locked->GetNumPlayers();
    // A player who has not reported a status yet is in the player count but not among the corpses,
    // and so also holds game over back.
    if (corpses == players && m_gameMode != NetworkHostStateGameMode_GameOver)
    {
        m_logger->LogVerbose("[NetworkHostState] Switching to GameOver because Corpses (%d) == nr players (%d).\n",
                             int(corpses), int(players));
        SetGameMode(NetworkHostStateGameMode_GameOver);
    }
}

void NetworkHostStateHostImplementation::SpawnDropForAllPlayers(EntityID drop)
{
    std::vector<PlayerID> recipients = GetRoomPlayers();
    if (recipients.empty())
        return;
    // The limit applies to new drops only. Spawning a drop that is already listed replaces its
    // recipients and does not make the list longer, so it passes even when the list is full.
    if (m_activeDrops.find(drop) == m_activeDrops.end() && m_activeDrops.size() >= MaxCount)
    {
        m_logger->Log("[NetworkHostState] Warning: %d drops are active already; drop %d not spawned.",
                      int(MaxCount), int(drop.Value()));
        return;
    }
    if (recipients.size() > MaxCount)
    {
        m_logger->Log("[NetworkHostState] Warning: %d players for drop %d; only the first %d are kept.",
                      int(recipients.size()), int(drop.Value()), int(MaxCount));
        recipients.resize(MaxCount);
    }
    m_logger->LogVerbose("[NetworkHostState] Spawning Drop (EntityID %d) for players: ", int(drop.Value()));
    for (PlayerID player : recipients)
        m_logger->LogVerbose("[NetworkHostState] \tPlayerID: %d", int(player));
    m_activeDrops[drop] = std::move(recipients);
    m_dropsDirty = true;
}

// Takes the player off the drop's list of recipients. A repeated pickup finds the player no longer
// listed and changes nothing.
void NetworkHostStateHostImplementation::OnPickupDrop(ClientID client, PlayerID player, EntityID drop)
{
    m_logger->LogSuperVerbose("[NetworkHostState] On Pickup Drop (player %d, dropEntityID %d)", int(player),
                              int(drop.Value()));
    // The host may report a pickup for any player, which is what lets PickupDrop work for remote
    // ones; other clients are held to their own players.
    if (client != HostClientID && !OwnsPlayer(client, player))
        return;
    auto found = m_activeDrops.find(drop);
    if (found == m_activeDrops.end())
        return;
    auto listed = std::find(found->second.begin(), found->second.end(), player);
    if (listed == found->second.end())
        return;
    found->second.erase(listed);
    m_logger->LogSuperVerbose("[NetworkHostState] \t\tPlayer %d successfully picked up dropEntityID %d", int(player),
                              int(drop.Value()));
    m_dropsDirty = true;
    // Keeps a timer that is already running, so the first pickup sets the deadline. With pickups
    // at 10 and 13 seconds, the remaining players time out after 15 seconds, not 18.
    m_dropTimers.try_emplace(drop, m_clock);
}

void NetworkHostStateHostImplementation::PickupDrop(EntityID drop, PlayerID player)
{
    OnPickupDrop(HostClientID, player, drop);
}

// Once a drop's timer has run past the limit, all players still listed are treated as having
// picked it up. Drops that nobody has touched have no timer and wait without limit.
void NetworkHostStateHostImplementation::UpdateDropTimeouts()
{
    for (auto at = m_dropTimers.begin(); at != m_dropTimers.end();)
    {
        if (at->second.GetElapsedSeconds() <= kDropTimeoutSeconds)
        {
            ++at;
            continue;
        }
        const EntityID drop = at->first;
        m_logger->LogSuperVerbose("[NetworkHostState] Drop (EntityID %d) timed out. Applying to all remaining players.",
                                  int(drop.Value()));
        auto found = m_activeDrops.find(drop);
        if (found != m_activeDrops.end() && !found->second.empty())
        {
            for (PlayerID player : found->second)
                m_logger->Log("[NetworkHostState] \t\tPlayer %d timed out and picked up dropEntityID %d", int(player),
                              int(drop.Value()));
            // The entry stays with an empty list, and that empty list is what gets published.
            found->second.clear();
            m_dropsDirty = true;
        }
        // The timer goes even if everyone had already picked up the drop, so a timeout is handled
        // once. Erasing returns the next iterator, which keeps the loop valid.
        at = m_dropTimers.erase(at);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Events and messages

void NetworkHostStateHostImplementation::OnPlayerRemoved(PlayerID player)
{
    // In a selection mode the list works as a turn order, so only the loss of the current player
    // moves it on; others who left are pruned later. In the other modes the player is taken off
    // the list at once.
    if (!IsSelectionGameMode(m_gameMode))
        RemoveSelectingPlayer(player);
    else if (player != InvalidPlayerID && player == m_currentSelectingPlayer)
        OnGotoNextPlayer();
    // A request left behind by a departed player would block everyone else, since RequestRun
    // refuses new ones while one is pending.
    if (player == m_requestingPlayer && player != InvalidPlayerID)
        ClearRequest();
    // A departed player can no longer pick anything up, so the name is removed from the recipients
    // of all active drops.
    for (auto& [drop, players] : m_activeDrops)
        if (std::erase(players, player) != 0)
            m_dropsDirty = true;
}

// Records which room sequence number a client has confirmed. The number is stored even if it is
// not the current one; UpdateRoomGate does the comparison. The host itself has no entry and is not
// waited for.
void NetworkHostStateHostImplementation::OnClientConfirmed(ClientID sender, const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr || sender == HostClientID || sender == InvalidClientID)
        return;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint16_t simSeqNr = 0;
    if (!reader.ReadUInt16(simSeqNr))
    {
        m_logger->Log("[NetworkHostState] Error Receiving Sim Sequence Number from Client %d.\n", int(sender));
        return;
    }
    m_logger->LogSuperVerbose("[NetworkHostState] Received Sim Sequence Number %d from Client %d.\n", int(simSeqNr),
                              int(sender));
    // A confirmation that arrives after its client left must not hold the room gate for a machine that is gone.
    if (m_clients.find(sender) == m_clients.end())
    {
        std::vector<ClientID> clients;
        locked->GetClientIDs(clients);
        if (std::find(clients.begin(), clients.end(), sender) == clients.end())
            return;
    }
    m_clients[sender] = ClientConfirmation{true, simSeqNr};
}

void NetworkHostStateHostImplementation::HandleNetEvent(const NetEvent& event)
{
    NetworkHostStateImplementation::HandleNetEvent(event);
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return;
    switch (event.mType)
    {
    case NetEventType_ClientAdded:
        if (event.GetClientID() == HostClientID || event.GetClientID() == InvalidClientID)
            break;
        // Replaces anything recorded earlier under this client ID, and from here on the room gate
        // takes the new client into account.
        m_clients[event.GetClientID()] = ClientConfirmation{};
        locked->RequestBlobUpdatesFromClient(event.GetClientID(), BlobID(0), BlobID(10));
        break;
    case NetEventType_ClientRemoved:
        // Without this the gate would keep waiting for a client that can no longer confirm.
        m_clients.erase(event.GetClientID());
        break;
    case NetEventType_PlayerRemoved:
        OnPlayerRemoved(event.GetPlayerID());
        break;
    case NetEventType_DataReceived:
        if (event.GetChannel() == Channel)
            HandleMessage(event.GetClientID(), event.GetData());
        break;
    case NetEventType_BlobDataUpdated:
        if (event.GetBlobID() == ClientBlobID)
            OnClientConfirmed(event.GetClientID(), event.GetData());
        break;
    default:
        break;
    }
}

void NetworkHostStateHostImplementation::OnRequestRun(ClientID client, PlayerID player, NetworkRunData&& run)
{
    if (OwnsPlayer(client, player))
        RequestRun(player, std::move(run));
}

void NetworkHostStateHostImplementation::OnCancelRun(ClientID client, PlayerID player)
{
    if (OwnsPlayer(client, player))
        CancelRunRequest(player);
}

// Decodes one client message and hands it to the matching handler together with the sender. The
// sender comes from the network event, not from the message body, and the handlers use it to check
// ownership.
void NetworkHostStateHostImplementation::HandleMessage(ClientID sender, const std::vector<uint8_t>& bytes)
{
    HostStateMessage message;
    const HostStateMessageRead read = ReadHostStateMessage(bytes, m_logger, message);
    if (read == HostStateMessageRead::Unrecognized)
    {
        m_logger->Log("[NetworkHostState] HostState: Unrecognized message type %d!", int(message.type));
        return;
    }
    if (read != HostStateMessageRead::Ok)
        return;
    m_logger->LogSuperVerbose("[NetworkHostState] Host State: Received %s", HostStateMessageTypeToString(message.type));
    switch (message.type)
    {
    case HostStateMessageType_PlayerDone:
        OnPlayerDone(sender, message.player, message.result);
        break;
    case HostStateMessageType_PowerDropActivate:
        OnPowerDropActivate(sender, message.entity, message.player);
        break;
    case HostStateMessageType_RunPlayerStatus:
        // One message can carry the statuses of several players; ownership is checked per entry,
        // so a foreign one does not discard the rest.
        for (const auto& [player, status] : message.statuses)
            OnRunPlayerStatus(sender, player, status);
        break;
    case HostStateMessageType_RequestRun:
        OnRequestRun(sender, message.player, std::move(message.run));
        break;
    case HostStateMessageType_CancelRun:
        OnCancelRun(sender, message.player);
        break;
    case HostStateMessageType_PickupDrop:
        OnPickupDrop(sender, message.player, message.entity);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Publishing

void NetworkHostStateHostImplementation::WriteDungeonBlob(std::vector<uint8_t>& out) const
{
    // The format has no field tags: optional parts are announced by a bool, and everything else is
    // known by its position. Any change of order or width here has to be matched by the code that
    // reads this blob.
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBool(m_requestingPlayer != InvalidPlayerID);
    if (m_requestingPlayer != InvalidPlayerID)
    {
        zarn::SerializeID8(m_requestingPlayer, writer);
        WriteRunData(writer, m_requestedRun);
    }
    WriteRunData(writer, m_runData);
    writer.WriteBool(m_startRunImminent);
    WriteRoomData(writer, m_roomData);
    writer.WriteBool(m_roomTravelHistory != nullptr);
    if (m_roomTravelHistory != nullptr)
        m_roomTravelHistory->Save(writer);
    WriteRoomCompleteState(writer, m_roomCompleteState);
    writer.WriteBool(m_isRoomLocked);
    writer.WriteBool(m_readyToStartRoom);
    writer.WriteBits(m_threatlevel != 0 ? 1 : 0, 1);
    NetworkSerializationHelper::SerializeStdString(writer, m_roomChangeImminent, nullptr, MaxStringLength);
    writer.WriteBits(m_focalPointEntities.size(), FocalPointCountBits);
    for (EntityID entity : m_focalPointEntities)
        zarn::SerializeEntityID(entity, writer);
    writer.Flush();
}

// The room is ready when all recorded clients have confirmed the current sequence number. If the
// room is at 7 and one client last confirmed 6, it is not ready. With no remote clients on record
// the loop finds nothing to wait for and the room is ready at once.
void NetworkHostStateHostImplementation::UpdateRoomGate()
{
    bool ready = true;
    for (const auto& [client, confirmation] : m_clients)
        if (!confirmation.confirmed || confirmation.simSeqNr != m_roomData.m_simSeqNr)
            ready = false;
    // Logs on the 120th, 240th and so on not-ready call, since this runs with each Update and
    // would otherwise flood the log. The counter is not reset between rooms.
    if (!ready && ++m_notReadyCounter % kNotReadyLogInterval == 0)
    {
        m_logger->LogSuperVerbose("[NetworkHostState] Not ready to start room with simseq %d. Waiting for: ",
                                  int(m_roomData.m_simSeqNr));
        for (const auto& [client, confirmation] : m_clients)
            if (!confirmation.confirmed || confirmation.simSeqNr != m_roomData.m_simSeqNr)
                m_logger->LogSuperVerbose("[NetworkHostState]\tClientID %d (simseq:%d)", int(client),
                                          int(confirmation.simSeqNr));
    }
    if (ready == m_readyToStartRoom)
        return;
    m_readyToStartRoom = ready;
    m_roomDirty = true;
    m_logger->LogSuperVerbose("[NetworkHostState] Update: m_readyToStartRoom = %s.\n", ready ? "True" : "False");
}

// The order of the steps decides what goes out in this update and what waits for the next one.
void NetworkHostStateHostImplementation::Update()
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    // The dirty flags are left as they are, so pending changes are not lost by returning here.
    if (locked == nullptr)
        return;
    PublishLocalUIData();
    // Before the dungeon blob, so that the ready flag written there already matches the sequence
    // number next to it.
    UpdateRoomGate();
    // Run and room share one blob, so a change to either rewrites both.
    if (m_runDirty || m_roomDirty)
    {
        m_runDirty = false;
        m_roomDirty = false;
        std::vector<uint8_t>& bytes = BeginWrite();
        WriteDungeonBlob(bytes);
        m_logger->LogSuperVerbose("[NetworkHostState] Host State Dungeon: StartRun Updated (seqnr = %d).\n",
                                  int(m_runData.m_seqNr));
        m_logger->LogSuperVerbose(
            "[NetworkHostState] Host State Dungeon Load Room Updated (m_readyToStartRoom=%s, m_simSeqNr=%d).\n",
            m_readyToStartRoom ? "True" : "False", int(m_roomData.m_simSeqNr));
        m_logger->LogSuperVerbose("[NetworkHostState] Host State Dungeon Updated (size %d).\n", int(bytes.size()));
        locked->SetBlobData(DungeonBlobID, bytes, nullptr);
    }
    if (m_gameModeDirty)
    {
        m_gameModeDirty = false;
        // Pruned right before writing, so that players who left since the last change are not
        // published as still selecting.
        PruneSelectingPlayers();
        std::vector<uint8_t>& bytes = BeginWrite();
        WriteGameModeBlob(bytes);
        m_logger->LogSuperVerbose("[NetworkHostState] Host State Game Mode Updated (size %d).\n", int(bytes.size()));
        locked->SetBlobData(GameModeBlobID, bytes, nullptr);
    }
    // Runs after the game mode blob has been written, so a selection or game over started here is
    // published by the next Update.
    UpdatePowerDrops();
    UpdateGameOver();
    // Runs before the drops are written, so recipients cleared by a timeout go out in this same
    // update.
    UpdateDropTimeouts();
    if (m_dropsDirty)
    {
        m_dropsDirty = false;
        std::vector<uint8_t>& bytes = BeginWrite();
        WriteActiveDropsBlob(bytes);
        LogActiveDrops();
        m_logger->LogSuperVerbose("[NetworkHostState] Host State Active Drops Updated (size %d).\n",
                                  int(bytes.size()));
        locked->SetBlobData(ActiveDropsBlobID, bytes, nullptr);
    }
}
