// What one changed unlock costs on the wire. A player's record is written whole at every change; what travels
// is its delta against the previous record as every blob owner sends it (CopyLiteral). Counters, same run:
// whole_bits, the whole record; one_unlock_bits, the delta after one unlock was added; ratio, their quotient
// (the target is at most 0.25). The record holds a grown game's progression: 5 synced categories of 30
// items, 6 locations of 4 weapons, 4 regions of 4 heart levels and 8 character choices.
//
// The fields are packed without alignment, so an item added in the middle of a category shifts every later
// byte of the record by a few bits, and the byte-wise copies of CopyLiteral find nothing to copy after it: in
// the sanitizer build the ratio was 0.33 for an item in the middle of "POWER", over the target.

#include "networklib/network_player_data_manager.h"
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

void Fill(NetworkPlayerDataManager& players)
{
    const char* categories[] = {"FLAG", "LOCATION", "POWER", "REGION", "WEAPON_TYPE"};
    for (const char* category : categories)
        for (int item = 0; item < 30; ++item)
            players.SetIsUnlocked(0, category, std::string(category) + "_item_" + std::to_string(item), true);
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
    auto client = std::make_shared<SendingClient>();
    auto logger = std::make_shared<NetLogger>();
    NetworkPlayerDataManager players(client, logger, nullptr, nullptr);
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
        players.SetIsUnlocked(0, "POWER", "POWER_item_15_extra", add);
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
BENCHMARK(BM_OneChangedUnlock);

} // namespace
