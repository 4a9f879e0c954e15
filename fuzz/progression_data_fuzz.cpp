// What a peer can send as progression data: each record's network form through its reader, a player's whole
// data through the player-data manager, and the host's world data through the world-data manager. The first
// byte picks the reader. No crash, no read outside the input, and what is kept holds to the records' rules:
// no empty category or location, levels within their fields' ranges.

#include "net_fuzz_support.h"
#include "networklib/ascension_level_manager.h"
#include "networklib/character_creator_data.h"
#include "networklib/heart_level_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_string_registry.h"
#include "networklib/network_world_data_manager.h"
#include "networklib/unlock_manager.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using netfuzz::Check;
using netfuzz::QuietLogger;

class SilentClient final : public ProgressionDataClient
{
public:
    bool IsHost() const override { return false; }
    bool IsLocalPlayer(PlayerID) const override { return false; }
    void SetLocalPlayerData(PlayerID, const std::vector<uint8_t>&, const zarn::BitStreamMarkerList*) override {}
    void SetLocalClientData(const std::vector<uint8_t>&, const zarn::BitStreamMarkerList*) override {}
};

void CheckUnlocks(const UnlockManager& unlocks)
{
    for (const auto& [category, items] : unlocks.GetCategories())
        Check(!items.empty());
}

// A location the data names twice holds the weapons of both entries, so its weapons are bounded only by the
// entries' count; the locations are bounded by their 8-bit count.
void CheckAscension(const AscensionLevelManager& ascension)
{
    Check(ascension.GetLocations().size() <= 255);
    for (const auto& [location, weapons] : ascension.GetLocations())
    {
        Check(!weapons.empty() && weapons.size() <= 255 * 31);
        for (const auto& [weapon, level] : weapons)
            Check(level >= -16 && level <= 15);
    }
}

void CheckHearts(const HeartLevelManager& hearts)
{
    for (const auto& [region, entries] : hearts.GetRegions())
    {
        Check(!entries.empty() && entries.size() <= 4);
        for (const auto& [index, level] : entries)
            Check(index >= 0 && index <= 3 && level >= 0 && level <= 15);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const auto logger = std::make_shared<QuietLogger>();
    static const NetworkStringRegistry playerRegistry(StringRegistryType::PlayerData, logger);
    static const NetworkStringRegistry worldRegistry(StringRegistryType::WorldData, logger);
    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    switch (data[0] % 6)
    {
    case 0:
    {
        UnlockManager unlocks(true);
        const bool read = unlocks.OnLoad(reader, logger, &playerRegistry);
        Check(read == unlocks.IsValid());
        Check(read || unlocks.GetCategories().empty());
        CheckUnlocks(unlocks);
        break;
    }
    case 1:
    {
        AscensionLevelManager ascension(true);
        const bool read = ascension.OnLoad(reader, logger, &playerRegistry);
        Check(read || ascension.GetLocations().empty());
        CheckAscension(ascension);
        break;
    }
    case 2:
    {
        HeartLevelManager hearts(true);
        const bool read = hearts.OnLoad(reader, logger, &playerRegistry);
        Check(read || hearts.GetRegions().empty());
        CheckHearts(hearts);
        break;
    }
    case 3:
    {
        CharacterCreatorData creator(true);
        const bool read = creator.OnLoad(reader, logger);
        Check(read || (creator.GetBodyParts().empty() && creator.GetColorGroups().empty()));
        Check(creator.GetBodyParts().size() <= 31 && creator.GetColorGroups().size() <= 15);
        break;
    }
    case 4:
    {
        auto client = std::make_shared<SilentClient>();
        NetworkPlayerDataManager players(client, logger, nullptr, &playerRegistry);
        players.HandleNetEvent(NetEvent::CreatePlayerAdded(1, 1, 0));
        players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(1, 1, bytes));
        const NetworkPlayerDataManager::PlayerData* record = players.GetPlayerData(1);
        Check(record != nullptr);
        Check(record->m_dataSize == 0 || record->m_dataSize == int32_t(bytes.size()));
        CheckUnlocks(record->m_unlocks);
        CheckAscension(record->m_ascension);
        CheckHearts(record->m_heartLevels);
        players.Update();
        break;
    }
    default:
    {
        auto client = std::make_shared<SilentClient>();
        NetworkWorldDataManager world(client, logger, nullptr, &worldRegistry);
        world.HandleNetEvent(NetEvent::CreateLobbyConnected());
        world.HandleNetEvent(NetEvent::CreateClientDataUpdated(HostClientID, bytes));
        Check(world.GetUnlocks() != nullptr);
        Check(world.GetSize() == 0 || world.GetSize() == int32_t(bytes.size()));
        CheckUnlocks(*world.GetUnlocks());
        break;
    }
    }
    return 0;
}
