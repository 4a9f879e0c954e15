// A remote machine's control and data blobs and channel-58 pushes into the host's replication core, with a
// recording entity manager behind it. The input is a list of steps: a step byte (what, from which of two
// machines, which blob), a length byte and that many bytes. Blob steps put the bytes behind a header of this
// simulation, so that they reach the readers. No failed check may fire, and the entities bound must always be
// those the core says it spawned.

#include "../tests/support/recording_entity_manager.h"
#include "../tests/support/recording_net_logger.h"
#include "../tests/support/recording_network_client.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace
{

std::vector<uint8_t> WithHeader(bool isControlBlob, const uint8_t* bytes, size_t length)
{
    std::vector<uint8_t> out;
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBool(isControlBlob);
    writer.WriteUInt16(1);
    writer.WriteBytes(bytes, length);
    writer.Flush();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto client = std::make_shared<zarntest::RecordingNetworkClient>(true);
    client->SetClientIDs({0, 1, 2});
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    zarntest::RecordingEntityManager manager(client, logger);
    const EntityID crate = manager.CreateAndBind(zarn::NetworkType::SharedAnySpawn, "crate");
    const EntityID hero = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    manager.SetState(crate, {1, 2, 3});
    manager.SetState(hero, {4});
    const unsigned asserts = zarn::GetNetAssertCount();

    size_t at = 0;
    while (at + 2 <= size)
    {
        const uint8_t step = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* bytes = data + at + 2;
        at += 2 + length;
        const ClientID sender = 1 + ((step >> 3) & 1);
        // Blobs 99 to 106: one below the range, then the first seven of it.
        const BlobID blob(uint16_t(99 + ((step >> 4) & 7)));
        NetEvent event;
        switch (step & 7)
        {
        case 0:
            event = NetEvent::CreateBlobDataUpdated(0, blob, WithHeader(true, bytes, length));
            break;
        case 1:
            event = NetEvent::CreateBlobDataUpdated(0, blob, WithHeader(false, bytes, length));
            break;
        case 2:
            event = NetEvent::CreateBlobDataUpdated(0, blob, std::vector<uint8_t>(bytes, bytes + length));
            break;
        case 3:
            event = NetEvent::CreateDataReceived(0, EntityManager2::kPushControlChannel, bytes, length);
            break;
        case 4:
            manager.Update();
            continue;
        case 5:
            manager.HandleNetEvent(NetEvent::CreateClientRemoved(sender));
            event = NetEvent::CreateClientAdded(sender);
            break;
        case 6:
        {
            // Take or push one of the known entities.
            const auto& entities = manager.GetEntities();
            if (entities.empty() || length == 0)
                continue;
            auto it = entities.begin();
            std::advance(it, bytes[0] % entities.size());
            if (step & 0x80)
                manager.PushControlToHost(sender, it->first);
            else
                manager.TakeControl(it->first);
            continue;
        }
        default:
            event = NetEvent::CreateBlobDataUpdated(0, blob, {});
            break;
        }
        event.mClientID = sender;
        manager.HandleNetEvent(event);
    }
    manager.Update();
    if (zarn::GetNetAssertCount() != asserts || manager.validationFailures != 0)
        std::abort();
    return 0;
}
