#pragma once
// One control blob this machine publishes: which of its entities it controls (the active section) and which
// it is handing over to another machine (the transferring section, kept for 120 updates of the blob so that
// every peer sees the hand-over). The per-entity headers are written by the entity manager, which knows the
// records; this blob keeps the sections and writes the blob only when they changed. Main thread only.
//
// Blob: isControlBlob 1 (1 bit), simSeqNr (16), count (7), then count headers, active ones first, each
// section in ascending EntityID order, every header starting on a byte boundary.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_sys/bit_stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class NetworkClient;

namespace zarn
{

using ControlHeaderWriter = std::function<bool(MarkedBitStreamWriter& writer, EntityID entity)>;

class LocalControlBlob
{
public:
    static constexpr size_t kMaxEntities = 127;
    // Updates of the blob an entity stays in the transferring section.
    static constexpr uint32_t kTransferUpdates = 120;

    LocalControlBlob(BlobID blobID, float sendInterval, std::weak_ptr<NetworkClient> client,
                     ControlHeaderWriter writeActiveHeader, ControlHeaderWriter writeTransferringHeader,
                     std::shared_ptr<NetLogger> logger);
    ~LocalControlBlob();
    LocalControlBlob(const LocalControlBlob&) = delete;
    LocalControlBlob& operator=(const LocalControlBlob&) = delete;

    BlobID GetBlobID() const { return mBlobID; }
    bool HasRoom() const { return mActive.size() + mTransferring.size() < kMaxEntities; }
    void AddActive(EntityID entity);
    // 0 active, 1 transferring; false when neither section holds the entity.
    bool GetState(EntityID entity, int& state) const;
    void StartTransfer(EntityID entity);
    void RemoveActive(EntityID entity);
    // Back from the transferring section into the active one; false when it is not transferring.
    bool Reactivate(EntityID entity);
    void MarkDirtyIfListed(EntityID entity);
    // False when both sections are empty: the owner then destroys the blob.
    bool Update(uint16_t simSeqNr);

    const std::vector<uint8_t>& GetBytes() const { return mBytes; }

private:
    BlobID mBlobID;
    std::weak_ptr<NetworkClient> mClient;
    ControlHeaderWriter mWriteActiveHeader;
    ControlHeaderWriter mWriteTransferringHeader;
    std::shared_ptr<NetLogger> mLogger;
    std::vector<uint8_t> mBytes;
    BitStreamMarkerList mMarkers;
    std::set<EntityID> mActive;
    // The update count at which each entry expires.
    std::map<EntityID, uint32_t> mTransferring;
    uint32_t mUpdateCount = 0;
    bool mChanged = true;
};

} // namespace zarn
