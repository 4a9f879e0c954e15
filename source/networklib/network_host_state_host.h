#pragma once
// The host state on the machine that owns the lobby: the one authority over the run. It takes the clients'
// channel-1 requests (each only from the machine that owns the player it names), gates a new room until every
// client has confirmed it, drives the game modes with their player selection, power drops, item drops and the
// game-over check, and publishes blobs 2, 3 and 4. The host's own players act through the same handlers with
// ClientID 0 as sender.

#include "networklib/network_host_state_implementation.h"
#include "zarn_net/util/net_clock.h"

#include <map>

class NetworkHostStateHostImplementation final : public NetworkHostStateImplementation
{
public:
    enum PowerDropType : int32_t
    {
        PowerDropType_Relic = 0,
        PowerDropType_Skill = 1,
        PowerDropType_FabledPower = 2,
        PowerDropType_LootOnly = 3,
        PowerDropType_NoSelection = 4,
    };
    enum PowerDropState : int32_t
    {
        PowerDropState_Spawned = 1,
        PowerDropState_Activated = 2,
        PowerDropState_Selecting = 3,
    };
    struct PowerDrop
    {
        int32_t type = PowerDropType_Relic;
        int32_t state = PowerDropState_Spawned;
        PlayerID player = InvalidPlayerID;
    };
    struct ClientConfirmation
    {
        bool confirmed = false;
        uint16_t simSeqNr = 0;
    };

    // The clock times the item drops; it must outlive the object.
    NetworkHostStateHostImplementation(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                       NetworkHostStateScripts* scripts, const NetClock& clock = SystemNetClock());
    ~NetworkHostStateHostImplementation() override;

    void Update() override;
    void HandleNetEvent(const NetEvent& event) override;
    void RequestRun(PlayerID player, NetworkRunData&& run) override;
    void CancelRunRequest(PlayerID player) override;
    void SetStartRunImminent() override;
    void SetMapData(NetworkRunData&& run) override;
    void SetRoomChangeImminent(const char* text) override;
    void SetRoomData(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                     uint16_t roomID, const std::vector<PlayerID>& players, bool forceReset) override;
    void SetRoomLockState(bool locked) override;
    void SetRoomCompleteState(bool complete, uint8_t enemyHighWater, EntityID lastEnemy) override;
    void SetThreatLevel(uint8_t level) override;
    void SetFocalPointEntities(std::vector<EntityID>&& entities) override;
    void SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable> table) override;
    void ConfirmRoomLoadReady(uint16_t) override {}
    void EndRun(NetworkHostStateGameMode mode) override;
    void ResetRoomState(bool forceReset) override;
    void SetPlayerDone(PlayerID player, int32_t result) override;
    int32_t GetPlayerDoneResult(PlayerID player) const override;
    void SpawnPowerDrop(EntityID drop, int32_t dropType) override;
    void ActivatePowerDrop(EntityID drop, PlayerID player) override;
    void SpawnDropForAllPlayers(EntityID drop) override;
    void PickupDrop(EntityID drop, PlayerID player) override;
    void SetRunPlayerStatus(PlayerID player, int32_t status) override;
    void GetRunPlayerStatuses(std::map<PlayerID, int32_t>& out) const override;
    void SetGameMode(NetworkHostStateGameMode mode) override;

    const std::map<ClientID, ClientConfirmation>& GetClientRegistry() const { return m_clients; }
    const std::map<EntityID, PowerDrop>& GetPowerDrops() const { return m_powerDrops; }

    // Blob 2 as the next Update would publish it.
    void WriteDungeonBlob(std::vector<uint8_t>& out) const;

private:
    void HandleMessage(ClientID sender, const std::vector<uint8_t>& bytes);
    void OnPlayerDone(ClientID client, PlayerID player, int32_t result);
    void OnPowerDropActivate(ClientID client, EntityID drop, PlayerID player);
    void OnPickupDrop(ClientID client, PlayerID player, EntityID drop);
    void OnRunPlayerStatus(ClientID client, PlayerID player, int32_t status);
    void OnRequestRun(ClientID client, PlayerID player, NetworkRunData&& run);
    void OnCancelRun(ClientID client, PlayerID player);
    void OnPlayerRemoved(PlayerID player);
    void OnClientConfirmed(ClientID client, const std::vector<uint8_t>& bytes);
    bool OwnsPlayer(ClientID client, PlayerID player) const;
    void SelectAllPlayers();
    void PruneSelectingPlayers();
    void RemoveSelectingPlayer(PlayerID player);
    void OnGotoNextPlayer();
    void OnComplete();
    void ClearRequest();
    void UpdateRoomGate();
    void UpdatePowerDrops();
    void UpdateGameOver();
    void UpdateDropTimeouts();
    void SetCurrentlySelectingPowerDrop(EntityID drop);
    // The room's players that are still in the game.
    std::vector<PlayerID> GetRoomPlayers() const;

    const NetClock& m_clock;
    bool m_runDirty = false;
    bool m_roomDirty = true;
    bool m_gameModeDirty = false;
    bool m_dropsDirty = false;
    uint32_t m_notReadyCounter = 0;
    std::map<ClientID, ClientConfirmation> m_clients;
    std::map<EntityID, PowerDrop> m_powerDrops;
    std::map<PlayerID, int32_t> m_doneResults;
    std::map<PlayerID, int32_t> m_runPlayerStatuses;
    std::map<EntityID, NetTimer> m_dropTimers;
};
