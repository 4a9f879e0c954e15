// A peer's Events blobs as the receiving event manager takes them: chunks of the input are updates of blobs 10
// to 20, each followed by an apply pass, then the peer leaves. Whatever the bytes, the manager refuses or holds
// them within its bounds.

#include "../tests/support/recording_network_client.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_event_manager.h"
#include "support/fuzz_check.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// Every entity is here: two in three controlled by the sender, the rest by a third machine; the replay moves on
// with every update.
class EveryEntity final : public NetworkEventEntities
{
public:
    bool Find(EntityID entity, NetworkEventEntity& out) const override
    {
        out = NetworkEventEntity();
        out.owner = entity.Value() % 3 == 0 ? 2 : 0;
        out.hasHistory = entity.Value() % 2 == 0;
        out.currentHistorySeqNr = history;
        return true;
    }
    uint8_t history = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto client = std::make_shared<zarntest::RecordingNetworkClient>(false);
    ManualNetClock clock;
    auto entities = std::make_unique<EveryEntity>();
    EveryEntity* history = entities.get();
    // No game: the handlers find no simulation and do nothing.
    NetworkEventManager manager(client, nullptr, 7, nullptr, clock, std::move(entities));
    manager.SetReadyForRemoteData(true);
    size_t at = 0;
    while (at + 2 <= size)
    {
        const uint16_t blob = uint16_t(10 + data[at] % 11);
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        NetEvent event =
            NetEvent::CreateBlobDataUpdated(1, BlobID(blob), std::vector<uint8_t>(data + at, data + at + length));
        event.mClientID = 0;
        at += length;
        manager.HandleNetEvent(event);
        history->history = uint8_t(history->history + 3);
        manager.ApplyRemoteEvents();
        for (const auto& [sender, list] : manager.GetRemoteLists())
            FUZZ_CHECK(list->GetEntries().size() <= RemoteEventList::kMaxEntries);
    }
    manager.HandleNetEvent(NetEvent::CreateClientRemoved(0));
    FUZZ_CHECK(manager.GetRemoteLists().empty());
    return 0;
}
