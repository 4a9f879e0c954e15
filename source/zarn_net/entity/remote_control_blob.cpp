/*
 * Turns each version of a control blob into callbacks: announce the entity, merge its flags, and
 * at the end remove what the version no longer names. mListed holds the entities of the last
 * version read; mPrevious is used only during a read, as the set to compare with. A version of
 * another simulation, or one that ends before its simSeqNr is read, leaves both as they were.
 */
#include "zarn_net/entity/remote_control_blob.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

namespace zarn
{

RemoteControlBlob::RemoteControlBlob(ClientID clientID, BlobID blobID, std::weak_ptr<NetworkClient> client,
                                     AddOrUpdateEntityFn addOrUpdateEntity, RemoveEntityFn removeEntity,
                                     ReadControlHeaderFn readControlHeader, MergePermanentFlagsFn mergePermanentFlags,
                                     std::shared_ptr<NetLogger> logger)
    : mBlobID(blobID), mClient(std::move(client)), mClientID(clientID), mLogger(std::move(logger)),
      mAddOrUpdateEntity(std::move(addOrUpdateEntity)), mRemoveEntity(std::move(removeEntity)),
      mReadControlHeader(std::move(readControlHeader)), mMergePermanentFlags(std::move(mergePermanentFlags))
{
}

bool RemoteControlBlob::HandleNetEvent(uint16_t simSeqNr, const NetEvent& event)
{
    if (event.mType == NetEventType_BlobDataUpdated)
        HandleBlobData(simSeqNr, event);
    return false;
}

void RemoteControlBlob::HandleBlobData(uint16_t simSeqNr, const NetEvent& event)
{
    if (!ZARN_NET_ASSERT(event.mClientID == mClientID && event.mBlobID == mBlobID))
        return;
    StdVectorStream stream(event.mData);
    BitStreamReader reader(stream);
    bool isControlBlob = false;
    if (!reader.ReadBool(isControlBlob))
    {
        mLogger->Log("[zarn_net] RemoteControlBlob: ERROR reading isControlBlob. BlobID %d, ClientID %d\n",
                     int(uint16_t(mBlobID)), int(event.mClientID));
        return;
    }
    if (!ZARN_NET_ASSERT(isControlBlob))
        return;
    uint16_t blobSimSeqNr = 0;
    if (!reader.ReadUInt16(blobSimSeqNr))
    {
        mLogger->Log("[zarn_net] RemoteControlBlob: ERROR reading simSeqNr. BlobID %d, ClientID %d\n",
                     int(uint16_t(mBlobID)), int(event.mClientID));
        return;
    }
    if (CompareSeqNr16(blobSimSeqNr, simSeqNr) != 0)
        return;

    // The swap comes only after the checks above, so a rejected version removes nothing. mListed
    // is then rebuilt from nothing, and an entity in mPrevious that does not get back into it is
    // removed at the end.
    mPrevious.swap(mListed);
    mListed.clear();
    uint8_t count = 0;
    // An unreadable count is taken as 0: no header is read and all entities listed before are
    // removed.
    if (!reader.ReadUInt8(count, 7))
        count = 0;
    std::string prefabName;
    for (uint8_t i = 0; i < count; ++i)
    {
        reader.AlignToByte();
        // A count the bytes cannot hold ends the read at the end of the data, with one line for the rest.
        if (reader.GetBitsAvailable() < kMinHeaderBits)
        {
            mLogger->Log("[zarn_net] RemoteControlBlob: %d control headers announced, the blob ends after %d. "
                         "BlobID %d, ClientID %d\n",
                         int(count), int(i), int(uint16_t(mBlobID)), int(mClientID));
            break;
        }
        EntityID entity;
        EntityControlState state = EntityControlState::Active;
        NetworkType type = NetworkType::None;
        uint16_t seqNr = 0;
        uint8_t flags = 0;
        prefabName.clear();
        // A header the callback turns down is not listed, so an entity named by it alone is
        // removed below if the last version had it.
        if (!mReadControlHeader(mClientID, mBlobID, reader, entity, state, prefabName, type, seqNr, flags))
            continue;
        // A transferring header announces nothing and keeps Accepted, so it is listed and its
        // flags are merged; an Ignored one is listed without its flags.
        AnnounceResult result = AnnounceResult::Accepted;
        if (state == EntityControlState::Active)
            result = mAddOrUpdateEntity(mClientID, entity, mBlobID, type, prefabName, seqNr);
        if (result == AnnounceResult::Refused)
            continue;
        if (result == AnnounceResult::Accepted)
            mMergePermanentFlags(mClientID, entity, flags, state);
        mListed.insert(entity);
    }
    // Removal waits until all headers are read: an entity that only moved from the active to the
    // transferring section is in both sets and stays.
    for (EntityID entity : mPrevious)
        if (mListed.count(entity) == 0)
            mRemoveEntity(mClientID, entity);
    mPrevious.clear();
}

void RemoteControlBlob::RemoveAllEntities()
{
    for (EntityID entity : mListed)
        mRemoveEntity(mClientID, entity);
}

} // namespace zarn
