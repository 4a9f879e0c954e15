// What one changed unlock costs on the wire. A player's record is written whole at every change; what travels
// is its delta against the previous record as every blob owner sends it (CopyLiteral). Counters, same run:
// whole_bits, the whole record; one_unlock_bits, the delta after one unlock was added; ratio, their quotient
// (the target is at most 0.25). The record holds a grown game's progression: 5 synced categories of 30
// items, 6 locations of 4 weapons, 4 regions of 4 heart levels and 8 character choices.
//
// The arguments: where the unlock goes (0 the middle of "POWER", 1 the end of "WEAPON_TYPE", the last synced
// category, which is as late as any order of writing could put it), and whether the names are in the
// "PlayerData" registry, as the game's are, or travel as text.
//
// The fields are packed without alignment, so an added item shifts every later byte of the record by a few
// bits, and the byte-wise copies of CopyLiteral (and of every other delta method) find nothing to copy after
// it. Measured (sanitizer build, sizes as in any build): as text 0.33 in the middle of "POWER" and 0.18 at
// the end of the unlocks; with the registry 0.81 and 0.56, since the indices shrink the unlocks far more than
// the parts after them. A writer could put every new item last among the unlocks (a reader merges a category
// written twice), but the ascension, heart-level and character parts after them stay shifted and are over the
// target on their own with the registry: meeting it needs byte-aligned fields or a bit-wise delta method, both
// a change of what peers read.

#include "networklib/network_player_data_manager.h"
#include "networklib/network_string_registry.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/vector_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

class SendingClient final : public ProgressionDataClient
{
public:
    bool IsHost() const override { return true; }
    bool IsLocalPlayer(PlayerID) const override { return true; }
    void SetLocalPlayerData(PlayerID, const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        last = bytes;
    }
    void SetLocalClientData(const std::vector<uint8_t>&, const zarn::BitStreamMarkerList*) override {}
    std::vector<uint8_t> last;
};

const char* const kSyncedCategories[] = {"FLAG", "LOCATION", "POWER", "REGION", "WEAPON_TYPE"};

std::string ItemName(const char* category, int item) { return std::string(category) + "_item_" + std::to_string(item); }

// Every name the record writes, the added ones too.
void Register(NetworkStringRegistry& registry, const char* const added[2])
{
    for (const char* category : kSyncedCategories)
    {
        registry.AddString(category);
        for (int item = 0; item < 30; ++item)
            registry.AddString(ItemName(category, item).c_str());
    }
    for (int location = 0; location < 6; ++location)
        registry.AddString(("location_" + std::to_string(location)).c_str());
    for (int weapon = 0; weapon < 4; ++weapon)
        registry.AddString(("weapon_" + std::to_string(weapon)).c_str());
    for (int region = 0; region < 4; ++region)
        registry.AddString(("region_" + std::to_string(region)).c_str());
    for (int which = 0; which < 2; ++which)
        registry.AddString(added[which]);
    registry.Finalize();
}

void Fill(NetworkPlayerDataManager& players)
{
    for (const char* category : kSyncedCategories)
        for (int item = 0; item < 30; ++item)
            players.SetIsUnlocked(0, category, ItemName(category, item), true);
    for (int location = 0; location < 6; ++location)
        for (int weapon = 0; weapon < 4; ++weapon)
            players.SetAscensionLevelCompleted(0, "location_" + std::to_string(location),
                                               "weapon_" + std::to_string(weapon), location + weapon);
    for (int region = 0; region < 4; ++region)
        for (int index = 0; index < 4; ++index)
            players.SetHeartLevel(0, "region_" + std::to_string(region), index, region + index);
    CharacterCreatorData* creator = players.GetCharacterCreatorData(0);
    for (int part = 0; part < 8; ++part)
    {
        const std::string key = "part_" + std::to_string(part);
        const std::string name = "choice_" + std::to_string(part);
        creator->SetBodyPart(&key, &name);
    }
}

void BM_OneChangedUnlock(benchmark::State& state)
{
    const char* const categories[2] = {"POWER", "WEAPON_TYPE"};
    const char* const added[2] = {"POWER_item_15_extra", "WEAPON_TYPE_zz_last"};
    const int place = int(state.range(0));
    auto client = std::make_shared<SendingClient>();
    auto logger = std::make_shared<NetLogger>();
    NetworkStringRegistry registry(StringRegistryType::PlayerData);
    if (state.range(1) != 0)
        Register(registry, added);
    NetworkPlayerDataManager players(client, logger, nullptr, state.range(1) != 0 ? &registry : nullptr);
    players.HandleNetEvent(NetEvent::CreatePlayerAdded(0, 0, 0));
    Fill(players);
    players.Update();
    const std::vector<uint8_t> whole = client->last;
    // The largest delta seen: the iterations add one unlock in the middle of a category and take it away again.
    size_t deltaBytes = 0;
    bool add = true;
    for (auto _ : state)
    {
        const std::vector<uint8_t> base = client->last;
        players.SetIsUnlocked(0, categories[place], added[place], add);
        add = !add;
        players.Update();
        std::vector<uint8_t> delta;
        zarn::StdVectorStream out(delta);
        zarn::EncodeBlobDelta(zarn::BlobDeltaType::CopyLiteral, base.data(), base.size(), client->last.data(),
                              client->last.size(), out);
        deltaBytes = std::max(deltaBytes, delta.size());
        benchmark::DoNotOptimize(delta.data());
    }
    state.counters["whole_bits"] = double(whole.size() * 8);
    state.counters["one_unlock_bits"] = double(deltaBytes * 8);
    state.counters["ratio"] = double(deltaBytes) / double(whole.size());
}
BENCHMARK(BM_OneChangedUnlock)->ArgNames({"place", "registry"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace
