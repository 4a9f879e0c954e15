#pragma once
// The shared run, room and game-mode state of one network game, on either side: the host's implementation
// owns it and publishes it in blobs 2, 3 and 4, a client's mirrors those blobs and sends its requests on
// channel 1. This base holds all the state, the game-mode change, the players' interface data (blob 8, every
// machine) and the readers of the host's game-mode and drop blobs. Main thread only.

#include "networklib/network_host_state_data.h"
#include "zarn_net/common/net_event.h"

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NetLogger;
class NetworkClient;
class NetworkHostStateScripts;

struct NetworkPlayerUIData
{
    std::unique_ptr<NetworkLuaTable> m_table;
    // The game mode's number when the entry was set; the entry counts only while it is current.
    uint8_t m_gameModeSeqNr = 0;
};

class NetworkHostStateImplementation
{
public:
    // Blob 8 is created when the client is alive.
    NetworkHostStateImplementation(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                   NetworkHostStateScripts* scripts);
    virtual ~NetworkHostStateImplementation();
    NetworkHostStateImplementation(const NetworkHostStateImplementation&) = delete;
    NetworkHostStateImplementation& operator=(const NetworkHostStateImplementation&) = delete;

    virtual void Update() = 0;
    // The common part; each side runs it first.
    virtual void HandleNetEvent(const NetEvent& event);
    virtual void RequestRun(PlayerID player, NetworkRunData&& run) = 0;
    virtual void CancelRunRequest(PlayerID player) = 0;
    virtual void SetStartRunImminent() = 0;
    virtual void SetMapData(NetworkRunData&& run) = 0;
    // Null for none.
    virtual void SetRoomChangeImminent(const char* text) = 0;
    virtual void SetRoomData(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                             uint16_t roomID, const std::vector<PlayerID>& players, bool forceReset) = 0;
    virtual void SetRoomLockState(bool locked) = 0;
    virtual void SetRoomCompleteState(bool complete, uint8_t enemyHighWater, EntityID lastEnemy) = 0;
    virtual void SetThreatLevel(uint8_t level) = 0;
    virtual void SetFocalPointEntities(std::vector<EntityID>&& entities) = 0;
    virtual void SetRoomTravelHistory(std::unique_ptr<NetworkLuaTable> table) = 0;
    virtual void ConfirmRoomLoadReady(uint16_t simSeqNr) = 0;
    virtual void EndRun(NetworkHostStateGameMode mode) = 0;
    virtual void ResetRoomState(bool forceReset) = 0;
    virtual void SetPlayerDone(PlayerID player, int32_t result) = 0;
    virtual int32_t GetPlayerDoneResult(PlayerID player) const = 0;
    virtual void SpawnPowerDrop(EntityID drop, int32_t dropType) = 0;
    virtual void ActivatePowerDrop(EntityID drop, PlayerID player) = 0;
    virtual void SpawnDropForAllPlayers(EntityID drop) = 0;
    virtual void PickupDrop(EntityID drop, PlayerID player) = 0;
    virtual void SetRunPlayerStatus(PlayerID player, int32_t status) = 0;
    virtual void GetRunPlayerStatuses(std::map<PlayerID, int32_t>& out) const = 0;
    // The base change: a new mode clears the local interface data.
    virtual void SetGameMode(NetworkHostStateGameMode mode);

    // In a parallel mode when nobody is left selecting, in a selection mode when nobody is current; in Game.
    bool AreAllPlayersDone() const;

    // Stored for a local player under the current game-mode number; dropped for any other.
    void SetPlayerUIData(PlayerID player, std::unique_ptr<NetworkLuaTable> table);
    // Pushes the player's current table, remote first; false (nothing pushed) when neither map has one.
    bool GetPlayerUIData(PlayerID player, lua_State* L) const;
    void GetFocalPointEntities(std::vector<EntityID>& out) const { out = m_focalPointEntities; }
    bool GetRemainingPlayersForDrop(EntityID drop, std::vector<PlayerID>& out) const;

    NetworkHostStateGameMode GetGameMode() const { return m_gameMode; }
    uint8_t GetGameModeSeqNr() const { return m_gameModeSeqNr; }
    PlayerID GetCurrentSelectingPlayer() const { return m_currentSelectingPlayer; }
    const std::vector<PlayerID>& GetSelectingPlayers() const { return m_selectingPlayers; }
    EntityID GetActivePowerDrop() const { return m_currentlySelectingPowerDrop; }
    PlayerID GetRequestingPlayer() const { return m_requestingPlayer; }
    const NetworkRunData& GetRequestedRun() const { return m_requestedRun; }
    const NetworkRunData& GetRunData() const { return m_runData; }
    bool IsStartRunImminent() const { return m_startRunImminent; }
    const NetworkRoomData& GetRoomData() const { return m_roomData; }
    bool GetRoomLockState() const { return m_isRoomLocked; }
    bool IsReadyToStartRoom() const { return m_readyToStartRoom; }
    uint8_t GetThreatLevel() const { return m_threatlevel; }
    const NetworkRoomCompleteState& GetRoomCompleteState() const { return m_roomCompleteState; }
    const std::string& GetRoomChangeImminent() const { return m_roomChangeImminent; }
    const NetworkLuaTable* GetRoomTravelHistory() const { return m_roomTravelHistory.get(); }
    size_t GetNrPlayersOnRoomChange() const { return m_roomData.m_playersOnRoomChange.size(); }
    const std::map<EntityID, std::vector<PlayerID>>& GetActiveDrops() const { return m_activeDrops; }

protected:
    std::shared_ptr<NetworkClient> LockClient() const { return m_client.lock(); }
    const std::shared_ptr<NetLogger>& GetLogger() const { return m_logger; }
    NetworkHostStateScripts* GetScripts() const { return m_scripts; }
    // The reusable buffer, emptied.
    std::vector<uint8_t>& BeginWrite()
    {
        m_buffer.clear();
        return m_buffer;
    }

    // Blob 8 from the local map when it changed.
    void PublishLocalUIData();
    void WriteGameModeBlob(std::vector<uint8_t>& out) const;
    void WriteActiveDropsBlob(std::vector<uint8_t>& out) const;
    // What the host published; fields read before a short one keep their new values.
    void ReadGameModeBlob(const std::vector<uint8_t>& bytes);
    // Only a whole read replaces the drops.
    void ReadActiveDropsBlob(const std::vector<uint8_t>& bytes);
    void LogActiveDrops() const;

    std::shared_ptr<NetLogger> m_logger;
    PlayerID m_requestingPlayer = InvalidPlayerID;
    NetworkRunData m_requestedRun;
    bool m_startRunImminent = false;
    NetworkRunData m_runData;
    NetworkRoomData m_roomData;
    std::string m_roomChangeImminent;
    std::unique_ptr<NetworkLuaTable> m_roomTravelHistory;
    NetworkRoomCompleteState m_roomCompleteState;
    bool m_isRoomLocked = true;
    bool m_readyToStartRoom = false;
    uint8_t m_threatlevel = 0;
    std::vector<EntityID> m_focalPointEntities;
    NetworkHostStateGameMode m_gameMode = NetworkHostStateGameMode_Game;
    uint8_t m_gameModeSeqNr = 0;
    PlayerID m_currentSelectingPlayer = InvalidPlayerID;
    std::vector<PlayerID> m_selectingPlayers;
    std::map<PlayerID, NetworkPlayerUIData> m_localUIData;
    bool m_localUIDataDirty = false;
    std::map<PlayerID, NetworkPlayerUIData> m_remoteUIData;
    EntityID m_currentlySelectingPowerDrop;
    std::map<EntityID, std::vector<PlayerID>> m_activeDrops;

private:
    void ReadUIDataBlob(ClientID sender, const std::vector<uint8_t>& bytes);
    void RemoveRemoteUIDataOfClient(const NetworkClient& client, ClientID owner);

    std::weak_ptr<NetworkClient> m_client;
    NetworkHostStateScripts* m_scripts;
    std::vector<uint8_t> m_buffer;
};
