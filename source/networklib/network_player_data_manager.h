#pragma once
// The progression data of every player of a network game: unlocks, cosmetics, ascension and heart levels and
// character-creator choices. Each machine owns its local players' records, changes them from Lua and, in each
// frame in which a sent part changed, sends the whole record as the player's data; the other machines keep a
// read-only copy that the owner's data replaces. The scripts hear "OnNetworkPlayerDataChanged"(player,
// fromNetwork, flags) after every send, receive and load.
//
// Player data on the wire, one bit stream flushed to a byte: the unlocks with the five synced categories,
// the ascension levels, the heart levels, the character-creator data, and the changed-parts flags in 8 bits.
// The cosmetics stay on this machine.

#include "networklib/ascension_level_manager.h"
#include "networklib/character_creator_data.h"
#include "networklib/heart_level_manager.h"
#include "networklib/network_game_manager.h"
#include "networklib/network_scripts.h"
#include "networklib/progression_data_client.h"
#include "networklib/unlock_manager.h"
#include "zarn_net/common/network_ids.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NetLogger;
class NetworkStringRegistry;

namespace zarn
{
class BitStreamReader;
} // namespace zarn

class NetworkPlayerDataManager final : public NetworkGameManager
{
public:
    enum DataChangedFlags : uint8_t
    {
        kUnlocksChanged = 0x01,
        kAscensionChanged = 0x02,
        kHeartLevelsChanged = 0x08,
        kCharacterCreatorChanged = 0x10,
        // Given to the scripts after a load from save data, never sent.
        kEverythingLoaded = 0xFF,
    };

    struct PlayerData
    {
        explicit PlayerData(bool isLocal, ClientID owner);
        // The four sent parts; the cosmetics only on a local record.
        bool IsValid() const;
        uint8_t DirtyMask() const;
        std::array<ProgressionRecord*, 4> SentParts();

        UnlockManager m_unlocks;
        UnlockManager m_cosmetics;
        AscensionLevelManager m_ascension;
        HeartLevelManager m_heartLevels;
        CharacterCreatorData m_characterCreator;
        const bool m_isLocal;
        // The machine the player belongs to: only its data counts for the record.
        const ClientID m_owner;
        int32_t m_dataSize = 0;
    };

    // The registry names the record's unlocks, ascension and heart levels (the "PlayerData" one).
    NetworkPlayerDataManager(std::weak_ptr<ProgressionDataClient> client, std::shared_ptr<NetLogger> logger,
                             std::shared_ptr<NetworkScripts> scripts, const NetworkStringRegistry* registry);

    void HandleNetEvent(const NetEvent& event);
    void OnNetEvent(const NetEvent& event) override { HandleNetEvent(event); }
    // Once per frame, after the frame's events: sends each local record with a changed sent part.
    void Update() override;

    // Raises before anything changes for keys that are no string or number and for parts of the wrong form;
    // no C++ object is alive while it may raise.
    void SetLoadData(PlayerID id, lua_State* L, int index);
    // The save table, 1; nothing and 0 without record.
    int GetSaveData(PlayerID id, lua_State* L) const;
    bool IsValid(PlayerID id) const;
    bool IsValidForAllPlayers() const;
    bool IsCategorySynced(const std::string& category) const { return m_syncedCategories.count(category) != 0; }
    int32_t GetSize(PlayerID id) const;
    CharacterCreatorData* GetCharacterCreatorData(PlayerID id);
    const PlayerData* GetPlayerData(PlayerID id) const;

    void ResetUnlocks(PlayerID id, const std::string* category);
    void SetIsUnlocked(PlayerID id, const std::string& category, const std::string& item, bool unlocked);
    bool IsUnlocked(PlayerID id, const std::string& category, const std::string& item) const;
    int GetAllUnlocked(PlayerID id, const std::string& category, lua_State* L) const;
    void ResetCosmetics(PlayerID id);
    void SetCosmeticIsUnlocked(PlayerID id, const std::string& category, const std::string& item, bool unlocked);
    bool IsCosmeticUnlocked(PlayerID id, const std::string& category, const std::string& item) const;
    int GetAllUnlockedCosmetics(PlayerID id, const std::string& category, lua_State* L) const;
    void ResetAscension(PlayerID id);
    void SetAscensionLevelCompleted(PlayerID id, const std::string& location, const std::string& weapon, int32_t level);
    int32_t GetCompletedAscensionLevel(PlayerID id, const std::string& location, const std::string& weapon) const;
    int GetAllAscensionData(PlayerID id, lua_State* L) const;
    void ResetHeartLevels(PlayerID id);
    void SetHeartLevel(PlayerID id, const std::string& region, int32_t index, int32_t level);
    int32_t GetHeartLevel(PlayerID id, const std::string& region, int32_t index) const;
    int GetAllHeartLevelData(PlayerID id, lua_State* L) const;

    // Writes a local record's sent parts and the flags, clearing their dirty flags.
    void WriteRecord(PlayerData& record, zarn::BitStreamWriter& writer, uint8_t flags) const;
    // Reads a remote record: every part decodes into fresh parts, which replace the record's only when the
    // whole data reads. The flags read, or 0 on failure.
    uint8_t ReadRecord(PlayerData& record, zarn::BitStreamReader& reader, size_t dataSize) const;

private:
    PlayerData* Find(PlayerID id);
    const PlayerData* Find(PlayerID id) const;
    void CallChanged(PlayerID id, bool fromNetwork, uint8_t flags);

    std::weak_ptr<ProgressionDataClient> m_client;
    std::shared_ptr<NetLogger> m_logger;
    std::shared_ptr<NetworkScripts> m_scripts;
    const NetworkStringRegistry* m_registry;
    UnlockManager::Filter m_syncedCategories;
    std::map<PlayerID, std::unique_ptr<PlayerData>> m_playerData;
    std::vector<uint8_t> m_sendBuffer;
};
