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
    mEntities.erase(entity);
}

size_t LocalDataBlob::UsedSize() const
{
    size_t used = kHeaderBytes;
    for (const auto& [entity, entry] : mEntities)
        used += EntityDataSizeInBlob(entry.data.size());
    return used;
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
    if (target->mEntities.count(entity) == 0)
    {
        Entry moved = std::move(it->second);
        ++moved.blobTransferNr;
        target->mEntities.emplace(entity, std::move(moved));
    }
    mEntities.erase(it);
    return true;
}

void LocalDataBlob::SerializeEntities()
{
    ZARN_PROFILE_SCOPE("zarn::LocalDataBlob::SerializeEntities");
    for (auto& [entity, entry] : mEntities)
    {
        entry.markers.clear();
        bool accepted = false;
        {
            StdVectorStream stream(mScratch);
            MarkedBitStreamWriter writer(stream, entry.markers);
            accepted = mWriteEntityData(entity, mBlobID, writer, stream);
            writer.Flush();
        }
        // A refused state leaves the last good one in place; the scratch keeps its capacity either way.
        if (accepted)
            entry.data.swap(mScratch);
    }
}

bool LocalDataBlob::UpdateBlob(uint16_t simSeqNr)
{
    ZARN_PROFILE_SCOPE("zarn::LocalDataBlob::UpdateBlob");
    if (mEntities.empty())
        return false;
    mMarkers.clear();
    {
        StdVectorStream stream(mBytes);
        MarkedBitStreamWriter writer(stream, mMarkers);
        writer.BeginMarker("Data Blob");
        writer.WriteBool(false);
        writer.WriteUInt16(simSeqNr);
        writer.WriteUInt32(uint32_t(mEntities.size()), 5);
        for (const auto& [entity, entry] : mEntities)
        {
            writer.BeginMarker("Entity %u (%s)", entity.Value(), entry.prefabName.c_str());
            writer.BeginMarker("Entity Data Header");
            SerializeEntityID(entity, writer);
            writer.WriteUInt8(entry.blobTransferNr);
            writer.WriteUInt32(uint32_t(entry.data.size()), 10);
            writer.Flush();
            writer.EndMarker();
            writer.WriteBytes(entry.data.data(), entry.data.size());
            writer.EndMarker();
        }
        writer.EndMarker();
        writer.Flush();
    }
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->SetBlobData(mBlobID, mBytes, &mMarkers);
    return true;
}

} // namespace zarn
