/*
 * Keeps the entities of one control blob in two lists, active and transferring, and publishes them
 * as a single list of headers. The editing methods only change the lists and set mChanged; Update
 * then expires old transfers, rewrites the whole blob if anything changed and hands it to the
 * client. An entity may be in one of the two lists at most, which is why StartTransfer and
 * Reactivate move it rather than copy it.
 */
#include "zarn_net/entity/local_control_blob.h"

#include "systemlib/profiler.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/vector_stream.h"

#include <cstdio>

namespace zarn
{

LocalControlBlob::LocalControlBlob(BlobID blobID, float sendInterval, std::weak_ptr<NetworkClient> client,
                                   ControlHeaderWriter writeActiveHeader, ControlHeaderWriter writeTransferringHeader,
                                   std::shared_ptr<NetLogger> logger)
    : mBlobID(blobID), mClient(std::move(client)), mWriteActiveHeader(std::move(writeActiveHeader)),
      mWriteTransferringHeader(std::move(writeTransferringHeader)), mLogger(std::move(logger))
{
    mBytes.reserve(1024);
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->CreateBlob(mBlobID, true, sendInterval, BlobDeltaType::CopyLiteral, "Local Control Blob");
}

LocalControlBlob::~LocalControlBlob()
{
    if (std::shared_ptr<NetworkClient> network = mClient.lock())
        network->DestroyBlob(mBlobID);
}

void LocalControlBlob::AddActive(EntityID entity)
{
    // Transferring entities count towards the limit too, since each still takes a header in the
    // blob.
    ZARN_NET_ASSERT(mActive.size() + mTransferring.size() < kMaxEntities);
    ZARN_NET_ASSERT(mActive.count(entity) == 0);
    mActive.insert(entity);
    mChanged = true;
}

bool LocalControlBlob::GetState(EntityID entity, int& state) const
{
    if (mActive.count(entity) != 0)
    {
        state = 0;
        return true;
    }
    if (mTransferring.count(entity) != 0)
    {
        state = 1;
        return true;
    }
    return false;
}

void LocalControlBlob::StartTransfer(EntityID entity)
{
    if (mActive.count(entity) == 0)
        return;
    ZARN_NET_ASSERT(mTransferring.count(entity) == 0);
    // Started at update count 10, the entry expires at 10 + kTransferUpdates. Update counts up
    // before it compares, so the header stays for kTransferUpdates - 1 updates and is gone in the
    // next one.
    mTransferring[entity] = mUpdateCount + kTransferUpdates;
    mActive.erase(entity);
    mChanged = true;
}

void LocalControlBlob::RemoveActive(EntityID entity)
{
    if (mActive.erase(entity) != 0)
        mChanged = true;
}

// False tells the caller to look in another blob. No check for room is needed, as the entity only
// changes lists and the total stays the same.
bool LocalControlBlob::Reactivate(EntityID entity)
{
    if (mTransferring.erase(entity) == 0)
        return false;
    ZARN_NET_ASSERT(mActive.count(entity) == 0);
    mActive.insert(entity);
    mChanged = true;
    return true;
}

// For changes to what a header says rather than to the lists: the header callbacks run only on a
// rewrite, so without this the new content would not go out.
void LocalControlBlob::MarkDirtyIfListed(EntityID entity)
{
    if (mActive.count(entity) != 0 || mTransferring.count(entity) != 0)
        mChanged = true;
}

bool LocalControlBlob::Update(uint16_t simSeqNr)
{
    ZARN_PROFILE_SCOPE("zarn::LocalControlBlob::Update");
    ++mUpdateCount;
    for (auto it = mTransferring.begin(); it != mTransferring.end();)
    {
        if (it->second <= mUpdateCount)
        {
            it = mTransferring.erase(it);
            mChanged = true;
        }
        else
            ++it;
    }
    for (EntityID entity : mActive)
        ZARN_NET_ASSERT_MSG(mTransferring.count(entity) == 0, "Active Entity is in transferring list!");
    for (const auto& [entity, expiry] : mTransferring)
        ZARN_NET_ASSERT_MSG(mActive.count(entity) == 0, "Transferring Entity is in active list!");

    // An unchanged blob is not written again, so the simSeqNr inside it is that of its last
    // rewrite, not of the current update.
    if (mChanged)
    {
        mMarkers.clear();
        StdVectorStream stream(mBytes);
        MarkedBitStreamWriter writer(stream, mMarkers);
        writer.BeginMarker("Control Blob");
        writer.WriteBool(true);
        writer.WriteUInt16(simSeqNr);
        // One count covers both lists, and 7 bits hold at most 127.
        writer.WriteUInt32(uint32_t(mActive.size() + mTransferring.size()), 7);
        writer.BeginMarker("Active Entities");
        for (EntityID entity : mActive)
        {
            if (!mWriteActiveHeader(writer, entity))
            {
                char line[96];
                std::snprintf(line, sizeof(line), "Failed to save entity control header for entity %u!",
                              entity.Value());
                ZARN_NET_ASSERT_MSG(false, line);
            }
        }
        writer.EndMarker();
        writer.BeginMarker("Transferring Entities");
        for (const auto& [entity, expiry] : mTransferring)
            mWriteTransferringHeader(writer, entity);
        writer.EndMarker();
        writer.EndMarker();
        writer.Flush();
        if (std::shared_ptr<NetworkClient> network = mClient.lock())
            network->SetBlobData(mBlobID, mBytes, &mMarkers);
        mChanged = false;
    }
    // Removing the last entity sets mChanged, so the empty list is handed over above before false
    // lets the manager destroy the blob.
    return !mActive.empty() || !mTransferring.empty();
}

} // namespace zarn
