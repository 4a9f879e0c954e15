#pragma once
// The blobs of one other machine in this machine's range: control blobs go to a reader per BlobID, data blobs
// to the machine's data collector. An empty update means the blob is gone (destroyed, or its machine left):
// a control blob's entities are then removed. Main thread only.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/remote_control_blob.h"
#include "zarn_net/entity/remote_data_blobs.h"

#include <cstdint>
#include <map>
#include <memory>

class NetworkClient;
struct NetEvent;

namespace zarn
{

class RemoteBlobManager
{
public:
    RemoteBlobManager(ClientID clientID, std::weak_ptr<NetworkClient> client, NewEntityDataFn newEntityData,
                      AddOrUpdateEntityFn addOrUpdateEntity, RemoveEntityFn removeEntity,
                      ReadControlHeaderFn readControlHeader, MergePermanentFlagsFn mergePermanentFlags,
                      std::shared_ptr<NetLogger> logger);

    bool HandleNetEvent(uint16_t simSeqNr, const NetEvent& event);
    void ResetBlobTransferNr(EntityID entity);
    void Update();

    const std::map<BlobID, std::unique_ptr<RemoteControlBlob>>& GetControlBlobs() const { return mControlBlobs; }
    const RemoteDataBlobs& GetDataBlobs() const { return mDataBlobs; }

private:
    void HandleBlobDataUpdated(uint16_t simSeqNr, const NetEvent& event);

    std::weak_ptr<NetworkClient> mClient;
    NewEntityDataFn mNewEntityData;
    AddOrUpdateEntityFn mAddOrUpdateEntity;
    RemoveEntityFn mRemoveEntity;
    ReadControlHeaderFn mReadControlHeader;
    MergePermanentFlagsFn mMergePermanentFlags;
    std::shared_ptr<NetLogger> mLogger;
    ClientID mClientID;
    std::map<BlobID, std::unique_ptr<RemoteControlBlob>> mControlBlobs;
    RemoteDataBlobs mDataBlobs;
};

} // namespace zarn
