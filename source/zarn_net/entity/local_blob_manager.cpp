/*
 * Places locally controlled entities into blobs and keeps the blobs and their BlobIDs in step.
 * AddEntity lists an entity in one control blob and puts its state in one data blob, or in neither
 * when the BlobIDs run out; RemoveEntity and StartTransfer take it out of the data blobs again.
 * These calls only change the lists, and Update, run once a tick, does the sending and drops blobs
 * that report themselves finished. Control and data blobs draw on the same free list, and a BlobID
 * returns to it only in Update.
 */
#include "zarn_net/entity/local_blob_manager.h"

#include "systemlib/profiler.h"
#include "zarn_net/common/net_assert.h"

namespace zarn
{

LocalBlobManager::LocalBlobManager(std::weak_ptr<NetworkClient> client, ControlHeaderWriter writeActiveHeader,
                                   ControlHeaderWriter writeTransferringHeader, EntityDataWriter writeEntityData,
                                   BlobID firstBlobID, BlobID lastBlobID, float controlSendInterval,
                                   float dataSendInterval, std::shared_ptr<NetLogger> logger)
    : mClient(std::move(client)), mLogger(std::move(logger)), mControlSendInterval(controlSendInterval),
      mDataSendInterval(dataSendInterval), mWriteActiveHeader(std::move(writeActiveHeader)),
      mWriteTransferringHeader(std::move(writeTransferringHeader)), mWriteEntityData(std::move(writeEntityData))
{
    // The range excludes lastBlobID, and it is pushed downwards because TakeBlobID pops from the
    // back: with first 10 and last 13 the list is 12, 11, 10, and 10 is handed out first. Equal
    // bounds leave it empty.
    for (uint32_t id = lastBlobID; id > firstBlobID; --id)
        mFreeBlobIDs.push_back(BlobID(uint16_t(id - 1)));
}

// The blobs go before the callbacks they hold, and each destroys its blob on the client.
LocalBlobManager::~LocalBlobManager()
{
    mControlBlobs.clear();
    mDataBlobs.clear();
}

bool LocalBlobManager::TakeBlobID(BlobID& out)
{
    if (mFreeBlobIDs.empty())
    {
        mLogger->Log("[zarn_net] ERROR: Out of BlobID's!\n");
        return false;
    }
    out = mFreeBlobIDs.back();
    mFreeBlobIDs.pop_back();
    return true;
}

LocalControlBlob* LocalBlobManager::GetControlBlobWithRoom()
{
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
        if (blob->HasRoom())
            return blob.get();
    BlobID id;
    if (!TakeBlobID(id))
        return nullptr;
    mControlBlobs.push_back(std::make_unique<LocalControlBlob>(id, mControlSendInterval, mClient, mWriteActiveHeader,
                                                               mWriteTransferringHeader, mLogger));
    return mControlBlobs.back().get();
}

// First fit in list order. A newly created blob is returned without a size check, so AddEntity
// checks HasRoom itself; null means no BlobID was left.
LocalDataBlob* LocalBlobManager::GetDataBlobWithRoom(size_t size)
{
    for (const std::unique_ptr<LocalDataBlob>& blob : mDataBlobs)
        if (blob->HasRoom(size))
            return blob.get();
    return CreateDataBlob();
}

LocalDataBlob* LocalBlobManager::CreateDataBlob()
{
    BlobID id;
    if (!TakeBlobID(id))
        return nullptr;
    mDataBlobs.push_back(std::make_unique<LocalDataBlob>(id, mDataSendInterval, mClient, mWriteEntityData, mLogger));
    return mDataBlobs.back().get();
}

bool LocalBlobManager::AddEntity(EntityID entity, const std::string& prefabName, size_t size, BlobID& controlBlobID)
{
    if (!ZARN_NET_ASSERT(size < LocalDataBlob::kMaxBytes))
        size = LocalDataBlob::kMaxEntityDataBytes;
    // An entity taken back while its transferring header is still listed must become active in
    // that same blob; adding it elsewhere would publish two headers for it.
    LocalControlBlob* control = nullptr;
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
    {
        if (blob->Reactivate(entity))
        {
            control = blob.get();
            break;
        }
    }
    // Remembers which undo applies if no data blob can be had: a new entry is removed, while a
    // reactivated one goes back to transferring, with its full number of updates ahead of it
    // again.
    bool addedActive = false;
    if (control == nullptr)
    {
        control = GetControlBlobWithRoom();
        if (control == nullptr)
            return false;
        if (!ZARN_NET_ASSERT(control->HasRoom()))
            return false;
        control->AddActive(entity);
        addedActive = true;
    }
    LocalDataBlob* data = GetDataBlobWithRoom(size);
    if (data == nullptr || !ZARN_NET_ASSERT(data->HasRoom(size)))
    {
        // Refused whole: the entity must not stay listed in a control blob without a record behind it.
        if (addedActive)
            control->RemoveActive(entity);
        else
            control->StartTransfer(entity);
        return false;
    }
    data->AddEntity(entity, prefabName, 0);
    controlBlobID = control->GetBlobID();
    return true;
}

// Only an active entry is taken out of the control blobs. An entity already in transfer keeps its
// header there until that expires.
void LocalBlobManager::RemoveEntity(EntityID entity)
{
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
        blob->RemoveActive(entity);
    LeaveDataBlobs(entity);
}

void LocalBlobManager::StartTransfer(EntityID entity)
{
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
        blob->StartTransfer(entity);
    LeaveDataBlobs(entity);
}

void LocalBlobManager::LeaveDataBlobs(EntityID entity)
{
    for (const std::unique_ptr<LocalDataBlob>& blob : mDataBlobs)
        blob->RemoveEntity(entity);
}

int LocalBlobManager::GetControlState(EntityID entity) const
{
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
    {
        int state = -1;
        if (blob->GetState(entity, state))
            return state;
    }
    return -1;
}

void LocalBlobManager::MarkControlBlobsDirty(EntityID entity)
{
    for (const std::unique_ptr<LocalControlBlob>& blob : mControlBlobs)
        blob->MarkDirtyIfListed(entity);
}

void LocalBlobManager::Update(uint16_t simSeqNr)
{
    ZARN_PROFILE_SCOPE("zarn::LocalBlobManager::Update");
    for (size_t i = 0; i < mControlBlobs.size();)
    {
        if (mControlBlobs[i]->Update(simSeqNr))
        {
            ++i;
            continue;
        }
        // The BlobID is read before the slot is overwritten. The last blob then fills the gap, so
        // i stays put to visit it next; the order of blobs is not kept.
        mFreeBlobIDs.push_back(mControlBlobs[i]->GetBlobID());
        mControlBlobs[i] = std::move(mControlBlobs.back());
        mControlBlobs.pop_back();
    }
    // All data blobs serialize before the split and none is updated until after it. Blobs the
    // split creates are appended, so the last loop updates them in the same tick.
    for (const std::unique_ptr<LocalDataBlob>& blob : mDataBlobs)
        blob->SerializeEntities();
    SplitUpLargeDataBlobs();
    for (size_t i = 0; i < mDataBlobs.size();)
    {
        if (mDataBlobs[i]->UpdateBlob(simSeqNr))
        {
            ++i;
            continue;
        }
        mFreeBlobIDs.push_back(mDataBlobs[i]->GetBlobID());
        mDataBlobs[i] = std::move(mDataBlobs.back());
        mDataBlobs.pop_back();
    }
}

void LocalBlobManager::SplitUpLargeDataBlobs()
{
    ZARN_PROFILE_SCOPE("zarn::LocalBlobManager::SplitUpLargeDataBlobs");
    // Blobs created during the pass can receive entities but are not split themselves. Entities
    // only move to higher indexes: with two blobs, one leaving blob 0 may go to blob 1 or a new
    // blob 2, one leaving blob 1 only to blob 2 or later. Indexes are used because CreateDataBlob
    // may reallocate the vector.
    const size_t existing = mDataBlobs.size();
    for (size_t i = 0; i < existing; ++i)
    {
        mDataBlobs[i]->GetEntitiesToMoveToDifferentBlob(mToMove);
        for (const auto& [entity, size] : mToMove)
        {
            LocalDataBlob* target = nullptr;
            for (size_t j = i + 1; j < mDataBlobs.size(); ++j)
            {
                if (mDataBlobs[j]->HasRoom(size))
                {
                    target = mDataBlobs[j].get();
                    break;
                }
            }
            if (target == nullptr)
                target = CreateDataBlob();
            // Without a target the entity stays in its present blob, and the remaining ones are
            // still tried.
            if (target == nullptr || !ZARN_NET_ASSERT(target->HasRoom(size)))
                continue;
            mDataBlobs[i]->MoveEntity(entity, target);
        }
    }
    mToMove.clear();
}

} // namespace zarn
