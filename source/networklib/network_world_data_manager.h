#pragma once
// The world's unlocks of a network game. They belong to the host, which changes them from Lua and sends them
// as its client data; each client holds a read-only copy that the host's data replaces. The scripts hear
// "OnNetworkWorldDataChanged"(fromNetwork) after every send and receive.
//
// World data on the wire: the unlocks with the three synced categories ("FLAG", "LOCATION", "REGION"),
// flushed to a byte.

#include "networklib/network_game_manager.h"
#include "networklib/network_scripts.h"
#include "networklib/progression_data_client.h"
#include "networklib/unlock_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetLogger;
class NetworkStringRegistry;

class NetworkWorldDataManager final : public NetworkGameManager
{
public:
    // The registry names the unlocks (the "WorldData" one).
    NetworkWorldDataManager(std::weak_ptr<ProgressionDataClient> client, std::shared_ptr<NetLogger> logger,
                            std::shared_ptr<NetworkScripts> scripts, const NetworkStringRegistry* registry);

    void HandleNetEvent(const NetEvent& event);
    void OnNetEvent(const NetEvent& event) override { HandleNetEvent(event); }
    // Once per frame: the host sends its unlocks when they changed.
    void Update() override;

    bool IsValid() const { return m_unlocks != nullptr && m_unlocks->IsValid(); }
    bool IsUnlocked(const std::string& category, const std::string& item) const;
    // Nothing and 0 before the lobby connection.
    int GetAllUnlocked(const std::string& category, lua_State* L) const;
    void ResetUnlocks(const std::string* category);
    void SetIsUnlocked(const std::string& category, const std::string& item, bool unlocked);
    // { Unlocks = ... }, 1; nothing and 0 before the lobby connection.
    int GetSaveData(lua_State* L) const;
    // Raises before anything changes for keys that are no string or number and for unlocks of the wrong form.
    void SetLoadData(lua_State* L, int index);
    int32_t GetSize() const { return m_dataSize; }
    const UnlockManager* GetUnlocks() const { return m_unlocks.get(); }
    // The report of a load with no world unlocks to load into (before the lobby connection, or outside a game).
    static void ReportLoadWithoutUnlocks(NetLogger& logger, lua_State* L);

private:
    bool IsHost() const;
    void CallChanged(bool fromNetwork);

    std::weak_ptr<ProgressionDataClient> m_client;
    std::shared_ptr<NetLogger> m_logger;
    std::shared_ptr<NetworkScripts> m_scripts;
    const NetworkStringRegistry* m_registry;
    UnlockManager::Filter m_syncedCategories;
    std::unique_ptr<UnlockManager> m_unlocks;
    std::vector<uint8_t> m_data;
    int32_t m_dataSize = 0;
};
