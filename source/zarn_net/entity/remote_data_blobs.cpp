/*
 * Takes the records out of a peer's data blobs and keeps the newest state of each entity until it
 * is delivered. HandleBlobData only stores and marks entries pending; Update is the one place that
 * calls the receiver. A delivered entry stays in mEntries with its transfer number, since later
 * records are judged by that number. ResetBlobTransferNr lifts the check for one entity, so that
 * its next record is taken whatever its number.
 */
#include "zarn_net/entity/remote_data_blobs.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

namespace zarn
{

RemoteDataBlobs::RemoteDataBlobs(ClientID clientID, std::weak_ptr<NetworkClient> client,
                                 std::shared_ptr<NetLogger> logger)
    : mClient(std::move(client)), mLogger(std::move(logger)), mClientID(clientID)
{
    mScratch.reserve(1024);
}

bool RemoteDataBlobs::HandleNetEvent(uint16_t simSeqNr, const NetEvent& event)
{
    if (event.mType == NetEventType_BlobDataUpdated)
        HandleBlobData(simSeqNr, event);
    return false;
}

void RemoteDataBlobs::HandleBlobData(uint16_t simSeqNr, const NetEvent& event)
{
    if (!ZARN_NET_ASSERT(event.mClientID == mClientID))
        return;
    const int blob = int(uint16_t(event.mBlobID));
    const int client = int(event.mClientID);
    StdVectorStream stream(event.mData);
    BitStreamReader reader(stream);
    bool isControlBlob = true;
    if (!reader.ReadBool(isControlBlob))
    {
        mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading isControlBlob. BlobID %d, ClientID %d\n", blob, client);
        return;
    }
    if (!ZARN_NET_ASSERT(!isControlBlob))
        return;
    uint16_t blobSimSeqNr = 0;
    if (!reader.ReadUInt16(blobSimSeqNr))
    {
        mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading simSeqNr. BlobID %d, ClientID %d\n", blob, client);
        return;
    }
    if (CompareSeqNr16(blobSimSeqNr, simSeqNr) != 0)
        return;
    uint8_t count = 0;
    if (!reader.ReadUInt8(count, 5))
    {
        mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading nr of entities. BlobID %d, ClientID %d\n", blob,
                     client);
        return;
    }
    // Records are stored as they are read, so a blob cut short in its third record has already
    // updated the entities of the first two.
    for (uint8_t i = 0; i < count; ++i)
    {
        EntityID entity;
        if (!DeserializeEntityID(reader, entity))
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading EntityID. BlobID %d, ClientID %d\n", blob, client);
            return;
        }
        uint8_t transferNr = 0;
        if (!reader.ReadUInt8(transferNr))
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading BlobTransferNr. BlobID %d, ClientID %d\n", blob,
                         client);
            return;
        }
        uint16_t length = 0;
        if (!reader.ReadUInt16(length, 10))
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading length of entity. BlobID %d, ClientID %d\n", blob,
                         client);
            return;
        }
        // The 22 bits of blob header and the 42 of the first record end on a byte, 64 in all; each
        // later record has 42 bits, and 6 are skipped here.
        reader.AlignToByte();
        // The length is checked against what the blob still holds before anything is read or sized by it.
        if (reader.GetBitsAvailable() < int64_t(length) * 8)
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading EntityData for EntityID %d. BlobID %d, "
                         "ClientID %d\n",
                         int(entity.Value()), blob, client);
            return;
        }
        mScratch.resize(length);
        // A length of 0 is valid: the entity's state becomes empty, and nothing is read.
        if (length > 0 && !reader.ReadBytes(mScratch.data(), length))
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: ERROR reading EntityData for EntityID %d. BlobID %d, "
                         "ClientID %d\n",
                         int(entity.Value()), blob, client);
            return;
        }
        // Data for the invalid EntityID can never be delivered; it is dropped here rather than kept for 120
        // updates.
        if (!entity.IsValid())
            continue;
        // An equal number passes, as an entity that stays in its blob keeps its number. After a
        // move from number 3 to 4, a late version of the old blob still says 3 and is dropped.
        auto it = mEntries.find(entity);
        if (it != mEntries.end() && it->second.hasTransferNr &&
            CompareSeqNr8(transferNr, it->second.blobTransferNr) < 0)
        {
            mLogger->LogSuperVerbose("[zarn_net] SetData call on remote Blob %d ignored because it is an old "
                                     "transfer seqnr: %d (expected %d or higher)",
                                     blob, int(transferNr), int(it->second.blobTransferNr));
            continue;
        }
        // The limit holds back new entities only; one that already has an entry is still updated
        // when the map is full.
        if (it == mEntries.end() && mEntries.size() >= kMaxEntries)
        {
            mLogger->Log("[zarn_net] RemoteDataBlobs: data for more than %d entities. EntityID %d dropped. BlobID %d, "
                         "ClientID %d\n",
                         int(kMaxEntries), int(entity.Value()), blob, client);
            continue;
        }
        Entry& entry = it != mEntries.end() ? it->second : mEntries[entity];
        entry.hasTransferNr = true;
        entry.blobTransferNr = transferNr;
        entry.data.assign(mScratch.begin(), mScratch.end());
        entry.dataBlobID = event.mBlobID;
        // failedDeliveries is left as it is: within an entry, newer data does not restart the
        // count, only a delivery does.
        entry.pending = true;
    }
}

void RemoteDataBlobs::Update(const NewEntityDataFn& newEntityData)
{
    // The loop steps the iterator itself, because erase invalidates the old one and returns the
    // next.
    for (auto it = mEntries.begin(); it != mEntries.end();)
    {
        Entry& entry = it->second;
        if (!entry.pending)
        {
            ++it;
            continue;
        }
        if (newEntityData(mClientID, it->first, entry.dataBlobID, entry.data))
        {
            entry.pending = false;
            entry.failedDeliveries = 0;
            ++it;
            continue;
        }
        // The first 120 refusals keep the entry and the 121st erases it, transfer number included,
        // so a later record starts a new entry.
        if (++entry.failedDeliveries > kMaxFailedDeliveries)
            it = mEntries.erase(it);
        else
            ++it;
    }
}

void RemoteDataBlobs::ResetBlobTransferNr(EntityID entity)
{
    auto it = mEntries.find(entity);
    if (it == mEntries.end())
        return;
    // The stored data and its pending state stay as they are.
    it->second.hasTransferNr = false;
    it->second.blobTransferNr = 0;
}

} // namespace zarn
