// What a peer sends on the blob channel, taken by the blob manager of a machine connected to it: no read outside
// a message, no failed check, no more blobs held than the bound allows, and every BlobDataUpdated event showing
// what the machine then holds of the blob (nothing, once it is gone).
// Input: records of a length byte and that many bytes, each a message of the blob channel as sent, one tick
// each. A record of the single byte FF drops the connection and makes it again instead. The machine owns blob 5
// with the peer as receiver, so that acknowledgements reach it.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr ConnectionID kPeer = 1;
    ManualNetClock clock;
    BlobManager manager([](ConnectionID, const std::vector<uint8_t>&, bool, int) {},
                        std::make_shared<NetLogger>(), clock);
    const unsigned asserts = zarn::GetNetAssertCount();
    std::vector<NetEvent> events{NetEvent::CreateConnected(kPeer, IPEndpoint::FromSteamID(2))};
    manager.Update(events);
    manager.CreateBlob(BlobID{5}, true, 0.05f, int32_t(zarn::BlobDeltaType::CopyLiteral));
    manager.SetBlobData(BlobID{5}, std::vector<uint8_t>(64, 7));
    std::vector<uint8_t> held;
    std::vector<BlobID> ids;
    for (size_t at = 0; at < size;)
    {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* record = data + at + 1;
        at += 1 + length;
        events.clear();
        if (length == 1 && record[0] == 0xFF)
        {
            events.push_back(NetEvent::CreateDisconnected(kPeer, IPEndpoint::FromSteamID(2)));
            events.push_back(NetEvent::CreateConnected(kPeer, IPEndpoint::FromSteamID(2)));
        }
        else
            events.push_back(NetEvent::CreateDataReceived(kPeer, BlobManager::kBlobChannel, record, length));
        clock.Advance(1.0 / 60.0);
        manager.Update(events);
        std::map<uint16_t, const std::vector<uint8_t>*> latest;
        for (const NetEvent& event : events)
        {
            if (event.mType == NetEventType_DataReceived)
                std::abort();
            if (event.mType == NetEventType_BlobDataUpdated)
                latest[event.mBlobID] = &event.mData;
        }
        for (const auto& [blob, bytes] : latest)
        {
            int32_t messageSize = 0;
            const bool holds = manager.GetRemoteBlobData(BlobID{blob}, kPeer, held, messageSize);
            if (holds ? held != *bytes : !bytes->empty())
                std::abort();
        }
        manager.GetRemoteBlobIDs(kPeer, ids);
        if (ids.size() > BlobManager::kMaxReceivedBlobs)
            std::abort();
    }
    if (zarn::GetNetAssertCount() != asserts)
        std::abort();
    return 0;
}
