#pragma once
// The one way to the shared run, room and game-mode state of a network game. It has no implementation until
// the lobby connects, then the host's or a client's by the role this machine has at that moment, and none again
// once the lobby is lost; every call without one does nothing or gives the neutral answer, so callers need no
// checks of their own. Main thread only.

#include "networklib/network_game_manager.h"
#include "networklib/network_host_state_implementation.h"

#include <lua.hpp>

#include <map>
#include <memory>
#include <vector>

class NetLogger;
class NetworkClient;
class NetworkHostStateScripts;
struct NetEvent;

class NetworkHostState final : public NetworkGameManager
{
public:
    // The scripts' link may be null; it must outlive the facade.
    NetworkHostState(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                     NetworkHostStateScripts* scripts);
    // The same with a link the facade owns.
    NetworkHostState(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                     std::unique_ptr<NetworkHostStateScripts> scripts);
    ~NetworkHostState() override;
    NetworkHostState(const NetworkHostState&) = delete;
    NetworkHostState& operator=(const NetworkHostState&) = delete;

    void OnNetEvent(const NetEvent& event) override;
    void Update() override;

    void RequestRun(PlayerID player, NetworkRunData&& run);
    void CancelRunRequest(PlayerID player);
    void SetStartRunImminent();
    void SetMapData(NetworkRunData&& run);
    void SetRoomChangeImminent(const char* text);
    void SetRoomData(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                     uint16_t roomID, const std::vector<PlayerID>& players, bool forceReset);
    void SetRoomLockState(bool locked);
    void SetRoomCompleteState(const NetworkRoomCompleteState& state);
    void SetThreatLevel(uint8_t level);
    void SetFocalPointEntities(std::vector<EntityID>&& entities);
    void SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable> table);
    void ConfirmRoomLoadReady(uint16_t simSeqNr);
    void EndRun(NetworkHostStateGameMode mode);
    void ResetRoomState(bool forceReset);
    void SetPlayerDone(PlayerID player, int32_t result);
    int32_t GetPlayerDoneResult(PlayerID player) const;
    bool AreAllPlayersDone() const;
    void SpawnPowerDrop(EntityID drop, int32_t dropType);
    void ActivatePowerDrop(EntityID drop, PlayerID player);
    void SpawnDropForAllPlayers(EntityID drop);
    void PickupDrop(EntityID drop, PlayerID player);
    void SetRunPlayerStatus(PlayerID player, int32_t status);
    void GetRunPlayerStatuses(std::map<PlayerID, int32_t>& out) const;

    void SetPlayerUIData(PlayerID player, std::unique_ptr<NetworkLuaTable> table);
    bool PushPlayerUIData(PlayerID player, lua_State* L) const;
    void GetFocalPointEntities(std::vector<EntityID>& out) const;
    bool GetRemainingPlayersForDrop(EntityID drop, std::vector<PlayerID>& out) const;
    // The number of values pushed: 1 with a history, else 0.
    int32_t PushRoomTravelHistory(lua_State* L) const;

    int32_t GetGameMode() const;
    uint8_t GetGameModeSeqNr() const;
    PlayerID GetCurrentSelectingPlayer() const;
    const std::vector<PlayerID>& GetSelectingPlayers() const;
    EntityID GetActivePowerDrop() const;
    void GetRequestedRun(PlayerID& player, const NetworkRunData*& run) const;
    const NetworkRunData* GetRunData() const;
    bool IsStartRunImminent() const;
    const NetworkRoomData* GetRoomData() const;
    // Null for none or an empty text.
    const char* GetRoomChangeImminent() const;
    bool GetRoomLockState() const;
    const NetworkRoomCompleteState* GetRoomCompleteState() const;
    uint8_t GetThreatLevel() const;
    bool IsReadyToStartRoom() const;
    size_t GetNrPlayersOnRoomChange() const;

    // The current implementation, null without one.
    NetworkHostStateImplementation* GetImplementation() const { return mImplementation.get(); }

private:
    std::unique_ptr<NetworkHostStateScripts> mOwnedScripts;
    std::unique_ptr<NetworkHostStateImplementation> mImplementation;
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    NetworkHostStateScripts* mScripts;
};

// The network manager's maker of the host-state slot: the facade over the game's client, reaching the game's
// current simulation.
std::unique_ptr<NetworkGameManager> MakeNetworkHostState(const NetworkGameManagerContext& context);
