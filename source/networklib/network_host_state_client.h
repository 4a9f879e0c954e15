#pragma once
// The host state on a machine that joined another machine's lobby: it mirrors the host's blobs 2, 3 and 4
// (from ClientID 0 only), confirms each room it has loaded in blob 9, sends run requests and cancels at once
// and batches done, power-drop activation, run-player status and pickup messages every 0.1 s. A new run of
// the host reaches the scripts through "OnNetworkClientStartRun".

#include "networklib/network_host_state_implementation.h"
#include "zarn_net/util/net_clock.h"

#include <map>

class cNetworkHostStateClientImplementation final : public NetworkHostStateImplementation
{
public:
    // The clock paces the batches; it must outlive the object.
    cNetworkHostStateClientImplementation(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                          NetworkHostStateScripts* scripts, const NetClock& clock = SystemNetClock());
    ~cNetworkHostStateClientImplementation() override;

    void Update() override;
    void HandleNetEvent(const NetEvent& event) override;
    void RequestRun(PlayerID player, NetworkRunData&& run) override;
    void CancelRunRequest(PlayerID player) override;
    void SetStartRunImminent() override {}
    void SetMapData(NetworkRunData&& run) override;
    void SetRoomChangeImminent(const char*) override {}
    void SetRoomData(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                     uint16_t roomID, const std::vector<PlayerID>& players, bool forceReset) override;
    void SetRoomLockState(bool) override {}
    void SetRoomCompleteState(bool, uint8_t, EntityID) override {}
    void SetThreatLevel(uint8_t) override {}
    void SetFocalPointEntities(std::vector<EntityID>&&) override {}
    void SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable>) override {}
    void ConfirmRoomLoadReady(uint16_t simSeqNr) override;
    void EndRun(NetworkHostStateGameMode) override {}
    void ResetRoomState(bool forceReset) override;
    void SetPlayerDone(PlayerID player, int32_t result) override { m_doneQueue[player] = result; }
    int32_t GetPlayerDoneResult(PlayerID) const override { return 0; }
    void SpawnPowerDrop(EntityID, int32_t) override {}
    void ActivatePowerDrop(EntityID drop, PlayerID player) override;
    void SpawnDropForAllPlayers(EntityID) override {}
    void PickupDrop(EntityID drop, PlayerID player) override { m_pickupQueue[player] = drop; }
    void SetRunPlayerStatus(PlayerID player, int32_t status) override;
    void GetRunPlayerStatuses(std::map<PlayerID, int32_t>&) const override {}

private:
    void ReadDungeonBlob(const std::vector<uint8_t>& bytes);
    void SendToHost(NetworkClient& client, const std::vector<uint8_t>& bytes);
    void SendBatch(NetworkClient& client);

    NetTimer m_batchTimer;
    std::map<PlayerID, int32_t> m_doneQueue;
    EntityID m_pendingActivationDrop;
    PlayerID m_pendingActivationPlayer = InvalidPlayerID;
    bool m_activationPending = false;
    std::map<PlayerID, int32_t> m_runPlayerStatuses;
    bool m_runPlayerStatusesChanged = false;
    std::map<PlayerID, EntityID> m_pickupQueue;
};
