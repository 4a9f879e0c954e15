#pragma once
// The data of every data blob of one other machine, collected by EntityID and handed to the entity manager,
// which may not know the entity yet: undelivered data is offered again at each update, at most 120 times
// more. A per-entity transfer number orders data across the sender's blobs, so that the blob an entity left
// cannot overwrite the blob it moved to. Main thread only.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class NetworkClient;
struct NetEvent;

namespace zarn
{

// True when the data was taken (the entity exists or was created from it).
using NewEntityDataFn =
    std::function<bool(ClientID client, EntityID entity, BlobID dataBlob, const std::vector<uint8_t>& bytes)>;

class RemoteDataBlobs
{
public:
    static constexpr int32_t kMaxFailedDeliveries = 120;
    // As many entities as the sender's data blobs can hold at once: 899 blobs of 31.
    static constexpr size_t kMaxEntries = 899 * 31;
    // The record header in front of each entity's data, in bits.
    static constexpr int64_t kRecordHeaderBits = EntityIDBits + 8 + 10;

    RemoteDataBlobs(ClientID clientID, std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger);

    bool HandleNetEvent(uint16_t simSeqNr, const NetEvent& event);
    void HandleBlobData(uint16_t simSeqNr, const NetEvent& event);
    void Update(const NewEntityDataFn& newEntityData);
    void ResetBlobTransferNr(EntityID entity);

    struct Entry
    {
        bool hasTransferNr = false;
        uint8_t blobTransferNr = 0;
        std::vector<uint8_t> data;
        BlobID dataBlobID;
        bool pending = false;
        int32_t failedDeliveries = 0;
    };
    const std::map<EntityID, Entry>& GetEntries() const { return mEntries; }

private:
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    ClientID mClientID;
    std::map<EntityID, Entry> mEntries;
    std::vector<uint8_t> mScratch;
};

} // namespace zarn
