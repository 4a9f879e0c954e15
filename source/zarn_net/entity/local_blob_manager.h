#pragma once
// All blobs this machine publishes for the entities it controls: control blobs that list them and data blobs
// that carry their state. It hands out BlobIDs from its range (lowest first, a freed one next), places each
// new entity, moves entities out of data blobs that grew too large, and drives every blob once a tick. What it
// knows of an entity beyond its EntityID comes through the writer callbacks. Main thread only.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/local_control_blob.h"
#include "zarn_net/entity/local_data_blob.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetworkClient;

namespace zarn
{

class LocalBlobManager
{
public:
    LocalBlobManager(std::weak_ptr<NetworkClient> client, ControlHeaderWriter writeActiveHeader,
                     ControlHeaderWriter writeTransferringHeader, EntityDataWriter writeEntityData, BlobID firstBlobID,
                     BlobID lastBlobID, float controlSendInterval, float dataSendInterval,
                     std::shared_ptr<NetLogger> logger);
    ~LocalBlobManager();
    LocalBlobManager(const LocalBlobManager&) = delete;
    LocalBlobManager& operator=(const LocalBlobManager&) = delete;

    // The size estimate must be below 1024. False when no BlobID is left; the entity is then in no blob.
    bool AddEntity(EntityID entity, const std::string& prefabName, size_t size, BlobID& controlBlobID);
    void RemoveEntity(EntityID entity);
    void StartTransfer(EntityID entity);
    // Out of every data blob; its control header stays as it is.
    void LeaveDataBlobs(EntityID entity);
    // -1 in no control blob, 0 active, 1 transferring.
    int GetControlState(EntityID entity) const;
    void MarkControlBlobsDirty(EntityID entity);
    void Update(uint16_t simSeqNr);
    void SplitUpLargeDataBlobs();

    const std::vector<std::unique_ptr<LocalControlBlob>>& GetControlBlobs() const { return mControlBlobs; }
    const std::vector<std::unique_ptr<LocalDataBlob>>& GetDataBlobs() const { return mDataBlobs; }

private:
    bool TakeBlobID(BlobID& out);
    LocalControlBlob* GetControlBlobWithRoom();
    LocalDataBlob* GetDataBlobWithRoom(size_t size);
    LocalDataBlob* CreateDataBlob();

    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    float mControlSendInterval;
    float mDataSendInterval;
    std::vector<BlobID> mFreeBlobIDs;
    std::vector<std::unique_ptr<LocalControlBlob>> mControlBlobs;
    std::vector<std::unique_ptr<LocalDataBlob>> mDataBlobs;
    ControlHeaderWriter mWriteActiveHeader;
    ControlHeaderWriter mWriteTransferringHeader;
    EntityDataWriter mWriteEntityData;
    std::vector<std::pair<EntityID, size_t>> mToMove;
};

} // namespace zarn
