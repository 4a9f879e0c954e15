/*
 * Sorts one peer's blob updates by kind. HandleNetEvent passes an update on to a
 * RemoteControlBlob, made at the first content for its BlobID, or to the one RemoteDataBlobs.
 * Control headers reach the callbacks during that call, while entity data waits in the collector
 * until Update offers it, so without regular calls of Update received data is never delivered.
 */
#include "zarn_net/entity/remote_blob_manager.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"

namespace zarn
{

// mClient and mLogger copy their arguments, because mDataBlobs, initialised last, takes the same
// two again; moving them would hand it empty pointers.
RemoteBlobManager::RemoteBlobManager(ClientID clientID, std::weak_ptr<NetworkClient> client,
                                     NewEntityDataFn newEntityData, AddOrUpdateEntityFn addOrUpdateEntity,
                                     RemoveEntityFn removeEntity, ReadControlHeaderFn readControlHeader,
                                     MergePermanentFlagsFn mergePermanentFlags, std::shared_ptr<NetLogger> logger)
    : mClient(client), mNewEntityData(std::move(newEntityData)), mAddOrUpdateEntity(std::move(addOrUpdateEntity)),
      mRemoveEntity(std::move(removeEntity)), mReadControlHeader(std::move(readControlHeader)),
      mMergePermanentFlags(std::move(mergePermanentFlags)), mLogger(logger), mClientID(clientID),
      mDataBlobs(clientID, client, logger)
{
}

bool RemoteBlobManager::HandleNetEvent(uint16_t simSeqNr, const NetEvent& event)
{
    if (event.mType == NetEventType_BlobDataUpdated)
        HandleBlobDataUpdated(simSeqNr, event);
    return false;
}

void RemoteBlobManager::HandleBlobDataUpdated(uint16_t simSeqNr, const NetEvent& event)
{
    if (!ZARN_NET_ASSERT(event.mClientID == mClientID))
        return;
    if (event.mData.empty())
    {
        // A data blob has no reader in this map, so its empty update changes nothing here: what it
        // delivered stays collected in mDataBlobs.
        auto it = mControlBlobs.find(event.mBlobID);
        if (it != mControlBlobs.end())
        {
            // Out of the map first: removing entities reaches the subclass, which must not find a reader of a
            // blob that is gone.
            std::unique_ptr<RemoteControlBlob> gone = std::move(it->second);
            mControlBlobs.erase(it);
            gone->RemoveAllEntities();
        }
        return;
    }
    // The first bit is the top bit of the first byte; the data is not empty.
    const bool isControlBlob = (event.mData[0] & 0x80) != 0;
    if (!isControlBlob)
    {
        mDataBlobs.HandleNetEvent(simSeqNr, event);
        return;
    }
    // operator[] puts a null reader in for a new BlobID, which the next lines fill before it is
    // used.
    std::unique_ptr<RemoteControlBlob>& reader = mControlBlobs[event.mBlobID];
    if (reader == nullptr)
        reader = std::make_unique<RemoteControlBlob>(mClientID, event.mBlobID, mClient, mAddOrUpdateEntity,
                                                     mRemoveEntity, mReadControlHeader, mMergePermanentFlags, mLogger);
    reader->HandleNetEvent(simSeqNr, event);
}

void RemoteBlobManager::ResetBlobTransferNr(EntityID entity)
{
    mDataBlobs.ResetBlobTransferNr(entity);
}

void RemoteBlobManager::Update()
{
    mDataBlobs.Update(mNewEntityData);
}

} // namespace zarn
