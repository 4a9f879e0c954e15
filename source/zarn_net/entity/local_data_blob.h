#pragma once
// One data blob this machine publishes: up to 31 of its entities and about 1 KB of their state, written anew
// at every update; the transport sends only what changed. Main thread only.
//
// Blob: isControlBlob 0 (1 bit), simSeqNr (16), count (5), then per entity in ascending EntityID order its
// EntityID (24), BlobTransferNr (8), data length (10), zero bits to the byte boundary and the data bytes.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_sys/bit_stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetworkClient;

namespace zarn
{

// Writes the entity's state; the stream is the one under the writer, so that the caller can see how much was
// written. False when the state is refused (too large for a blob): the blob then keeps the last good state.
using EntityDataWriter =
    std::function<bool(EntityID entity, BlobID dataBlob, MarkedBitStreamWriter& writer, const Stream& stream)>;

class LocalDataBlob
{
public:
    static constexpr size_t kMaxEntities = 31;
    static constexpr size_t kMaxBytes = 1024;
    static constexpr size_t kHeaderBytes = 3;
    // The most data one entity may have: its record and the blob header around it must stay within the blob
    // limit, and the 10-bit length field must hold it.
    static constexpr size_t kMaxEntityDataBytes = kMaxBytes - kHeaderBytes - EntityDataSizeInBlob(0);

    LocalDataBlob(BlobID blobID, float sendInterval, std::weak_ptr<NetworkClient> client,
                  EntityDataWriter writeEntityData, std::shared_ptr<NetLogger> logger);
    ~LocalDataBlob();
    LocalDataBlob(const LocalDataBlob&) = delete;
    LocalDataBlob& operator=(const LocalDataBlob&) = delete;

    BlobID GetBlobID() const { return mBlobID; }
    void AddEntity(EntityID entity, const std::string& prefabName, uint8_t blobTransferNr);
    void RemoveEntity(EntityID entity);
    bool HasEntity(EntityID entity) const { return mEntities.count(entity) != 0; }
    bool HasRoom(size_t size) const;
    // The entities that no longer fit, greedily in ascending EntityID order, each with its size in the blob.
    void GetEntitiesToMoveToDifferentBlob(std::vector<std::pair<EntityID, size_t>>& out) const;
    bool MoveEntity(EntityID entity, LocalDataBlob* target);
    void SerializeEntities();
    // False when the blob holds no entity, so that the owner destroys it.
    bool UpdateBlob(uint16_t simSeqNr);

    size_t GetEntityCount() const { return mEntities.size(); }
    const std::vector<uint8_t>& GetBytes() const { return mBytes; }

private:
    struct Entry
    {
        std::string prefabName;
        uint8_t blobTransferNr = 0;
        std::vector<uint8_t> data;
    };

    size_t UsedSize() const;

    BlobID mBlobID;
    std::weak_ptr<NetworkClient> mClient;
    EntityDataWriter mWriteEntityData;
    std::shared_ptr<NetLogger> mLogger;
    std::vector<uint8_t> mBytes;
    BitStreamMarkerList mMarkers;
    std::map<EntityID, Entry> mEntities;
    // The data bytes of all entries, so that the blob's size is known without a walk over them.
    size_t mDataBytes = 0;
    // Where the entities' new states are written before each replaces its last good one.
    std::vector<uint8_t> mScratch;
};

} // namespace zarn
