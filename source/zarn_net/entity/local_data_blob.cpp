#include "zarn_net/entity/local_data_blob.h"

#include "systemlib/profiler.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/vector_stream.h"

namespace zarn
{

LocalDataBlob::LocalDataBlob(BlobID blobID, float sendInterval, std::weak_ptr<NetworkClient> client,
                             EntityDataWriter writeEntityData, std::shared_ptr<NetLogger> logger)
    : mBlobID(blobID), mClient(std::move(client)), mWriteEntityData(std::move(writeEntityData)),
      mLogger(std::move(logger))
{
    mBytes.reserve(kMaxBytes);
    mScratch.reserve(kMaxBytes);
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->CreateBlob(mBlobID, true, sendInterval, BlobDeltaType::CopyLiteral, "Local Data Blob");
}

LocalDataBlob::~LocalDataBlob()
{
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->DestroyBlob(mBlobID);
}

void LocalDataBlob::AddEntity(EntityID entity, const std::string& prefabName, uint8_t blobTransferNr)
{
    if (mEntities.count(entity) != 0)
        return;
    Entry& entry = mEntities[entity];
    entry.prefabName = prefabName;
    entry.blobTransferNr = blobTransferNr;
}

void LocalDataBlob::RemoveEntity(EntityID entity)
{
    auto it = mEntities.find(entity);
    if (it == mEntities.end())
        return;
    mDataBytes -= it->second.data.size();
    mEntities.erase(it);
}

size_t LocalDataBlob::UsedSize() const
{
    return kHeaderBytes + mDataBytes + mEntities.size() * EntityDataSizeInBlob(0);
}

bool LocalDataBlob::HasRoom(size_t size) const
{
    if (mEntities.size() >= kMaxEntities)
        return false;
    // An empty blob takes any entity that fits it alone, which the largest state allowed (1015 bytes) needs.
    if (mEntities.empty())
        return size + kHeaderBytes <= kMaxBytes;
    return size + UsedSize() < kMaxBytes;
}

void LocalDataBlob::GetEntitiesToMoveToDifferentBlob(std::vector<std::pair<EntityID, size_t>>& out) const
{
    ZARN_PROFILE_SCOPE("zarn::LocalDataBlob::GetEntitiesToMoveToDifferentBlob");
    out.clear();
    if (UsedSize() <= kMaxBytes)
        return;
    size_t used = kHeaderBytes;
    for (const auto& [entity, entry] : mEntities)
    {
        const size_t size = EntityDataSizeInBlob(entry.data.size());
        if (used + size <= kMaxBytes)
            used += size;
        else
            out.emplace_back(entity, size);
    }
}

bool LocalDataBlob::MoveEntity(EntityID entity, LocalDataBlob* target)
{
    if (!ZARN_NET_ASSERT(target != nullptr))
        return false;
    auto it = mEntities.find(entity);
    if (it == mEntities.end())
        return false;
    mLogger->LogSuperVerbose("[zarn_net] \tMoving EntityID %d from blob %d to blob %d.\n", int(entity.Value()),
                             int(uint16_t(mBlobID)), int(uint16_t(target->mBlobID)));
    mDataBytes -= it->second.data.size();
    if (target->mEntities.count(entity) == 0)
    {
        Entry moved = std::move(it->second);
        ++moved.blobTransferNr;
        target->mDataBytes += moved.data.size();
        target->mEntities.emplace(entity, std::move(moved));
    }
    mEntities.erase(it);
    return true;
}

void LocalDataBlob::SerializeEntities()
{
    ZARN_PROFILE_SCOPE("zarn::LocalDataBlob::SerializeEntities");
    // One writer for the whole blob: each entity's state is written whole bytes after the previous one, and
    // copied out once it is known to fit.
    mMarkers.clear();
    StdVectorStream stream(mScratch);
    MarkedBitStreamWriter writer(stream, mMarkers);
    for (auto& [entity, entry] : mEntities)
    {
        const size_t start = mScratch.size();
        const bool accepted = mWriteEntityData(entity, mBlobID, writer, stream);
        writer.Flush();
        // A refused state leaves the last good one in place.
        if (accepted)
        {
            mDataBytes -= entry.data.size();
            entry.data.assign(mScratch.begin() + std::ptrdiff_t(start), mScratch.end());
            mDataBytes += entry.data.size();
        }
    }
}

bool LocalDataBlob::UpdateBlob(uint16_t simSeqNr)
{
    ZARN_PROFILE_SCOPE("zarn::LocalDataBlob::UpdateBlob");
    if (mEntities.empty())
        return false;
    // The fields are packed here rather than through a bit writer: the blob is rewritten for every entity at
    // every tick. The 22 header bits and the first record's 42 fill 8 bytes; every later record header is 42
    // bits and 6 fill bits. Most significant bit first, as the bit streams write.
    mBytes.clear();
    auto put = [this](uint64_t value, int bytes) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            mBytes.push_back(uint8_t(value >> shift));
    };
    const uint64_t blobHeader = (uint64_t(simSeqNr) << 5) | uint64_t(mEntities.size());
    bool first = true;
    for (const auto& [entity, entry] : mEntities)
    {
        const uint64_t record = (uint64_t(entity.Value() & 0xFFFFFFu) << 18) | (uint64_t(entry.blobTransferNr) << 10) |
                                uint64_t(entry.data.size() & 0x3FFu);
        if (first)
            put((blobHeader << 42) | record, 8);
        else
            put(record << 6, 6);
        first = false;
        mBytes.insert(mBytes.end(), entry.data.begin(), entry.data.end());
    }
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->SetBlobData(mBlobID, mBytes, &mMarkers);
    return true;
}

} // namespace zarn
