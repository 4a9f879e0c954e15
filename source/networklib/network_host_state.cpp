/*
 * Stands between the game and whichever host-state implementation is current, so callers can keep
 * one object across connects and disconnects. Lobby events create and destroy the implementation;
 * other events and the frame update are passed on to it. Setters go through a macro that drops the
 * call when there is no implementation, while getters choose a neutral answer one by one. Pointers
 * and references handed out by the getters mostly lead into the implementation, so they must not
 * be kept past a lobby event.
 */
#include "networklib/network_host_state.h"

#include "networklib/network_host_state_client.h"
#include "networklib/network_host_state_host.h"
#include "simlib/simulation_game.h"
#include "simlib/simulation_host_state_scripts.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"

// The link is borrowed here: mOwnedScripts stays null and only the raw pointer is set.
NetworkHostState::NetworkHostState(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                   NetworkHostStateScripts* scripts)
    : mClient(std::move(client)), mLogger(std::move(logger)), mScripts(scripts)
{
}

// mOwnedScripts is declared before mScripts, so it is already filled when its raw pointer is
// taken. It is also declared before mImplementation and therefore destroyed after it, which keeps
// the link alive for as long as the implementation may use it.
NetworkHostState::NetworkHostState(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                   std::unique_ptr<NetworkHostStateScripts> scripts)
    : mOwnedScripts(std::move(scripts)), mClient(std::move(client)), mLogger(std::move(logger)),
      mScripts(mOwnedScripts.get())
{
}

NetworkHostState::~NetworkHostState() = default;

std::unique_ptr<NetworkGameManager> MakeNetworkHostState(const NetworkGameManagerContext& context)
{
    cSimulationGame* game = context.game;
    // The lambda captures the game pointer and asks for the simulation on each call, so a
    // simulation replaced during the game is picked up. The game must outlive this object.
    return std::make_unique<NetworkHostState>(
        context.client, context.logger,
        std::make_unique<cSimulationHostStateScripts>([game] { return game != nullptr ? game->GetSimulation() : nullptr; }));
}

void NetworkHostState::OnNetEvent(const NetEvent& event)
{
    if (event.mType == NetEventType_LobbyConnected)
    {
        // If the client is already gone, the current implementation is left in place.
        if (std::shared_ptr<NetworkClient> client = mClient.lock())
        {
            // The old implementation goes first: its blobs are destroyed before the new one creates its own.
            mImplementation.reset();
            // The role is read once, at connection; a later change of role takes effect here only
            // with another LobbyConnected event.
            if (client->IsHost())
                mImplementation = std::make_unique<NetworkHostStateHostImplementation>(mClient, mLogger, mScripts);
            else
                mImplementation = std::make_unique<cNetworkHostStateClientImplementation>(mClient, mLogger, mScripts);
        }
    }
    else if (event.mType == NetEventType_LobbyDisconnected)
        mImplementation.reset();
    // Runs after the switch, so a new implementation also receives the LobbyConnected event that
    // created it, while a LobbyDisconnected event reaches none.
    if (mImplementation != nullptr)
        mImplementation->HandleNetEvent(event);
}

void NetworkHostState::Update()
{
    if (mImplementation != nullptr)
        mImplementation->Update();
}

// The arguments are evaluated only inside the null check, so without an implementation a std::move
// in them never happens. The do/while wrapper makes each use a single statement that needs its own
// semicolon.
#define HOSTSTATE_FORWARD(call)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (mImplementation != nullptr)                                                                                \
            mImplementation->call;                                                                                     \
    } while (false)

// Without an implementation, run is not moved from and the caller still holds its contents.
void NetworkHostState::RequestRun(PlayerID player, NetworkRunData&& run)
{
    HOSTSTATE_FORWARD(RequestRun(player, std::move(run)));
}
void NetworkHostState::CancelRunRequest(PlayerID player)
{
    HOSTSTATE_FORWARD(CancelRunRequest(player));
}
void NetworkHostState::SetStartRunImminent()
{
    HOSTSTATE_FORWARD(SetStartRunImminent());
}
// As with RequestRun, the caller's data is consumed only when an implementation takes it.
void NetworkHostState::SetMapData(NetworkRunData&& run)
{
    HOSTSTATE_FORWARD(SetMapData(std::move(run)));
}
void NetworkHostState::SetRoomChangeImminent(const char* text)
{
    HOSTSTATE_FORWARD(SetRoomChangeImminent(text));
}
void NetworkHostState::SetRoomData(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                                   uint16_t roomID, const std::vector<PlayerID>& players, bool forceReset)
{
    HOSTSTATE_FORWARD(SetRoomData(actionID, worldPrefab, sceneGenPrefab, roomID, players, forceReset));
}
void NetworkHostState::SetRoomLockState(bool locked)
{
    HOSTSTATE_FORWARD(SetRoomLockState(locked));
}
void NetworkHostState::SetRoomCompleteState(const NetworkRoomCompleteState& state)
{
    // The facade takes the whole struct, but the implementation takes its three fields separately.
    HOSTSTATE_FORWARD(SetRoomCompleteState(state.m_isRoomComplete, state.m_enemyHighWater, state.m_lastEnemy));
}
void NetworkHostState::SetThreatLevel(uint8_t level)
{
    HOSTSTATE_FORWARD(SetThreatLevel(level));
}
void NetworkHostState::SetFocalPointEntities(std::vector<EntityID>&& entities)
{
    HOSTSTATE_FORWARD(SetFocalPointEntities(std::move(entities)));
}
// Taken by value, so the table is destroyed on return when no implementation accepts it.
void NetworkHostState::SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable> table)
{
    HOSTSTATE_FORWARD(SetRoomTravelHistory(std::move(table)));
}
void NetworkHostState::ConfirmRoomLoadReady(uint16_t simSeqNr)
{
    HOSTSTATE_FORWARD(ConfirmRoomLoadReady(simSeqNr));
}
void NetworkHostState::EndRun(NetworkHostStateGameMode mode)
{
    HOSTSTATE_FORWARD(EndRun(mode));
}
void NetworkHostState::ResetRoomState(bool forceReset)
{
    HOSTSTATE_FORWARD(ResetRoomState(forceReset));
}
void NetworkHostState::SetPlayerDone(PlayerID player, int32_t result)
{
    HOSTSTATE_FORWARD(SetPlayerDone(player, result));
}
void NetworkHostState::SpawnPowerDrop(EntityID drop, int32_t dropType)
{
    HOSTSTATE_FORWARD(SpawnPowerDrop(drop, dropType));
}
void NetworkHostState::ActivatePowerDrop(EntityID drop, PlayerID player)
{
    HOSTSTATE_FORWARD(ActivatePowerDrop(drop, player));
}
void NetworkHostState::SpawnDropForAllPlayers(EntityID drop)
{
    HOSTSTATE_FORWARD(SpawnDropForAllPlayers(drop));
}
void NetworkHostState::PickupDrop(EntityID drop, PlayerID player)
{
    HOSTSTATE_FORWARD(PickupDrop(drop, player));
}
void NetworkHostState::SetRunPlayerStatus(PlayerID player, int32_t status)
{
    HOSTSTATE_FORWARD(SetRunPlayerStatus(player, status));
}
// Without an implementation out is left as it came, not cleared, so a caller that reuses a map
// must empty it first.
void NetworkHostState::GetRunPlayerStatuses(std::map<PlayerID, int32_t>& out) const
{
    HOSTSTATE_FORWARD(GetRunPlayerStatuses(out));
}
void NetworkHostState::SetPlayerUIData(PlayerID player, std::unique_ptr<NetworkLuaTable> table)
{
    HOSTSTATE_FORWARD(SetPlayerUIData(player, std::move(table)));
}
// Leaves out untouched without an implementation, as GetRunPlayerStatuses does.
void NetworkHostState::GetFocalPointEntities(std::vector<EntityID>& out) const
{
    HOSTSTATE_FORWARD(GetFocalPointEntities(out));
}

#undef HOSTSTATE_FORWARD

int32_t NetworkHostState::GetPlayerDoneResult(PlayerID player) const
{
    return mImplementation != nullptr ? mImplementation->GetPlayerDoneResult(player) : 0;
}
// True without an implementation, so code waiting for all players does not wait for a game that is
// not connected.
bool NetworkHostState::AreAllPlayersDone() const
{
    return mImplementation == nullptr || mImplementation->AreAllPlayersDone();
}
// False without an implementation, and then nothing has been pushed on the Lua stack.
bool NetworkHostState::PushPlayerUIData(PlayerID player, lua_State* L) const
{
    return mImplementation != nullptr && mImplementation->GetPlayerUIData(player, L);
}
// The short circuit leaves out unchanged when there is no implementation, so check the result
// before reading it.
bool NetworkHostState::GetRemainingPlayersForDrop(EntityID drop, std::vector<PlayerID>& out) const
{
    return mImplementation != nullptr && mImplementation->GetRemainingPlayersForDrop(drop, out);
}
int32_t NetworkHostState::PushRoomTravelHistory(lua_State* L) const
{
    // Two cases give 0: no implementation, and an implementation that holds no history table yet.
    // The stack is untouched in both.
    if (mImplementation == nullptr || mImplementation->GetRoomTravelHistory() == nullptr)
        return 0;
    mImplementation->GetRoomTravelHistory()->PushToLua(L);
    return 1;
}
// Without an implementation the mode reads as NetworkHostStateGameMode_Game, the same value a
// connected game can report.
int32_t NetworkHostState::GetGameMode() const
{
    return mImplementation != nullptr ? int32_t(mImplementation->GetGameMode()) : NetworkHostStateGameMode_Game;
}
uint8_t NetworkHostState::GetGameModeSeqNr() const
{
    return mImplementation != nullptr ? mImplementation->GetGameModeSeqNr() : 0;
}
PlayerID NetworkHostState::GetCurrentSelectingPlayer() const
{
    return mImplementation != nullptr ? mImplementation->GetCurrentSelectingPlayer() : InvalidPlayerID;
}
const std::vector<PlayerID>& NetworkHostState::GetSelectingPlayers() const
{
    // A static empty list, because the function returns a reference and needs something that
    // outlives the call.
    static const std::vector<PlayerID> sNone;
    return mImplementation != nullptr ? mImplementation->GetSelectingPlayers() : sNone;
}
EntityID NetworkHostState::GetActivePowerDrop() const
{
    return mImplementation != nullptr ? mImplementation->GetActivePowerDrop() : zarn::InvalidEntityID;
}
// Both outputs are written in every case. The run pointer is non-null whenever an implementation
// exists, so by itself it does not show that a player has requested a run.
void NetworkHostState::GetRequestedRun(PlayerID& player, const NetworkRunData*& run) const
{
    player = mImplementation != nullptr ? mImplementation->GetRequestingPlayer() : InvalidPlayerID;
    run = mImplementation != nullptr ? &mImplementation->GetRequestedRun() : nullptr;
}
// Null means no implementation, not an empty run. The pointer leads into the implementation and
// dangles once that is replaced or reset.
const NetworkRunData* NetworkHostState::GetRunData() const
{
    return mImplementation != nullptr ? &mImplementation->GetRunData() : nullptr;
}
bool NetworkHostState::IsStartRunImminent() const
{
    return mImplementation != nullptr && mImplementation->IsStartRunImminent();
}
const NetworkRoomData* NetworkHostState::GetRoomData() const
{
    return mImplementation != nullptr ? &mImplementation->GetRoomData() : nullptr;
}
const char* NetworkHostState::GetRoomChangeImminent() const
{
    if (mImplementation == nullptr || mImplementation->GetRoomChangeImminent().empty())
        return nullptr;
    // Points into the implementation's own string, so copy the text if it must survive a change to
    // it.
    return mImplementation->GetRoomChangeImminent().c_str();
}
// Without an implementation the room counts as locked, unlike the other flags that mean no state,
// such as IsStartRunImminent, which answer false.
bool NetworkHostState::GetRoomLockState() const
{
    return mImplementation == nullptr || mImplementation->GetRoomLockState();
}
const NetworkRoomCompleteState* NetworkHostState::GetRoomCompleteState() const
{
    return mImplementation != nullptr ? &mImplementation->GetRoomCompleteState() : nullptr;
}
uint8_t NetworkHostState::GetThreatLevel() const
{
    return mImplementation != nullptr ? mImplementation->GetThreatLevel() : 0;
}
// Ready without an implementation, since there are no other machines to wait for.
bool NetworkHostState::IsReadyToStartRoom() const
{
    return mImplementation == nullptr || mImplementation->IsReadyToStartRoom();
}
// Falls back to 1 rather than 0, counting the local player alone.
size_t NetworkHostState::GetNrPlayersOnRoomChange() const
{
    return mImplementation != nullptr ? mImplementation->GetNrPlayersOnRoomChange() : 1;
}
