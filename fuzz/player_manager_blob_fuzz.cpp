// A peer's "Player Manager" blob as a damaged or forged one would be: no crash and no read outside the bytes;
// no more entries are applied than the count says, each names a PlayerID the blob can hold, and the entries
// read write back to bytes that read to the same entries.

#include "networklib/network_player_manager.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<std::pair<PlayerID, uint32_t>> applied;
    const auto failed = NetworkPlayerManager::ReadBlob(
        bytes, [&](PlayerID player, uint32_t entity) { applied.emplace_back(player, entity); });
    const size_t count = size > 0 ? size_t(data[0] >> 4) : 0;
    if (applied.size() > count || (failed == NetworkPlayerManager::BlobField::None && applied.size() != count))
        std::abort();
    if (size == 0 && failed != NetworkPlayerManager::BlobField::Count)
        std::abort();
    std::vector<NetworkPlayerManager::PlayerRecord> records;
    for (const auto& [player, entity] : applied)
    {
        if (player < 0 || uint32_t(player) > NetworkPlayerManager::kMaxBlobEntries)
            std::abort();
        NetworkPlayerManager::PlayerRecord record;
        record.playerID = player;
        record.entityID = entity;
        records.push_back(record);
    }
    std::vector<const NetworkPlayerManager::PlayerRecord*> locals;
    for (const auto& record : records)
        locals.push_back(&record);
    std::vector<uint8_t> written;
    NetworkPlayerManager::WriteBlob(locals, written);
    std::vector<std::pair<PlayerID, uint32_t>> again;
    if (NetworkPlayerManager::ReadBlob(written, [&](PlayerID player, uint32_t entity)
                                       { again.emplace_back(player, entity); }) != NetworkPlayerManager::BlobField::None)
        std::abort();
    // The writer keeps at most 15 entries; a count of 15 is the most the 4 bits can say.
    if (again != applied)
        std::abort();
    return 0;
}
