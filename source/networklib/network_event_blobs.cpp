/*
 * Keeps the events made on this machine in size-limited blobs and hands the transport each blob's
 * bytes. LocalEventBlobs::AddEvent stamps an event, applies it through a callback and then moves
 * it into a blob, which owns it until Update expires it. StopEvent ends a persistent event in
 * place. An id is either in the free list or held by a live blob, and moves between the two when a
 * blob is made or destroyed.
 */
#include "networklib/network_event_blobs.h"

#include "networklib/network_event_entities.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

using namespace NetworkEventBlobLimits;

EventBlob::EventBlob(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, BlobID blob)
    : mClient(std::move(client)), mLogger(std::move(logger)), mBlobID(blob)
{
    if (const std::shared_ptr<NetworkClient> locked = mClient.lock())
        locked->CreateBlob(mBlobID, true, kSendInterval, zarn::BlobDeltaType::CopyLiteral, kBlobName);
}

EventBlob::~EventBlob()
{
    if (const std::shared_ptr<NetworkClient> locked = mClient.lock())
        locked->DestroyBlob(mBlobID);
}

void EventBlob::Add(std::unique_ptr<NetworkEvent> event)
{
    // Read first, because the event is moved away below. The size added here is taken off again at
    // expiry, so the total stays right only while a stored event's data keeps its size.
    const float lifetime = event->GetLifetime();
    mEventBytes += event->GetData().size();
    mEvents.push_back(Entry{std::move(event), lifetime});
}

bool EventBlob::Update(float dt, bool rewrite, uint16_t simSeqNr)
{
    // Active (persistent, not yet stopped) events never expire.
    const auto expired = [&](Entry& entry)
    {
        if (entry.mEvent == nullptr || entry.mEvent->IsActive())
            return false;
        // Only inactive events get here, so a persistent one starts its countdown at its stop.
        // With 0.05 left and a dt of 0.05 the rest is 0, which counts as expired.
        entry.mTimeLeft -= dt;
        if (entry.mTimeLeft > 0.0f)
            return false;
        mEventBytes -= entry.mEvent->GetData().size();
        return true;
    };
    mEvents.erase(std::remove_if(mEvents.begin(), mEvents.end(), expired), mEvents.end());

    if (rewrite)
    {
        {
            zarn::StdVectorStream stream(mBytes);
            zarn::BitStreamWriter writer(stream);
            const size_t count = std::min(mEvents.size(), kMaxEventsWritten);
            zarn::SerializeUInt16(simSeqNr, writer);
            writer.WriteUInt32(uint32_t(count), 8);
            for (size_t i = 0; i < count; ++i)
            {
                if (ZARN_NET_ASSERT_MSG(mEvents[i].mEvent != nullptr, "mEvents[i].mEvent != nullptr"))
                    mEvents[i].mEvent->AppendTo(writer);
            }
            writer.Flush();
        }
        if (const std::shared_ptr<NetworkClient> locked = mClient.lock())
            locked->SetBlobData(mBlobID, mBytes, nullptr);
    }
    // False makes the owner destroy the blob. If rewrite was set, a last version with a count of 0
    // has just been built.
    return !mEvents.empty();
}

LocalEventBlobs::LocalEventBlobs(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                 const NetworkEventEntities& entities, NetworkEventApply apply, NetworkEventStop stop)
    : mClient(std::move(client)), mLogger(std::move(logger)), mEntities(entities), mApply(std::move(apply)),
      mStop(std::move(stop))
{
    for (uint16_t id = kFirstBlobID; id < kEndBlobID; ++id)
        mFreeBlobIDs.push_back(BlobID(id));
}

LocalEventBlobs::~LocalEventBlobs()
{
    for (const std::unique_ptr<EventBlob>& blob : mBlobs)
        for (const EventBlob::Entry& entry : blob->GetEntries())
            if (entry.mEvent != nullptr && entry.mEvent->IsActive())
                mStop(*entry.mEvent);
    while (!mBlobs.empty())
    {
        mFreeBlobIDs.push_back(mBlobs.back()->GetBlobID());
        mBlobs.pop_back();
    }
}

uint8_t LocalEventBlobs::HistoryStart(EntityID entity) const
{
    NetworkEventEntity found;
    if (!entity.IsValid() || !mEntities.Find(entity, found) || !found.hasHistory)
        return 0;
    // Wraps in 8 bits: after 255 comes 0, the value also returned for an entity without history.
    return uint8_t(found.latestHistorySeqNr + 1);
}

uint32_t LocalEventBlobs::AddEvent(std::unique_ptr<NetworkEvent> event)
{
    ++mNextSeqNr;
    event->Initialize(mNextSeqNr, HistoryStart(event->GetEntityID()));
    const uint32_t result = mApply(*event);

    const size_t bytes = event->GetData().size();
    // Looked up after applying, since an apply callback that adds events itself may fill or create
    // blobs in the meantime.
    EventBlob* blob = FindBlobWithSpace(bytes);
    if (blob == nullptr)
    {
        // The event has already been applied here, so it has to be stopped before it is dropped.
        mStop(*event);
        if (mLogger != nullptr)
            mLogger->LogVerbose("Out of space for Events! Ignoring the event.");
        return 0;
    }
    if (blob->GetEventBytes() + bytes > kMaxEventBytes && mLogger != nullptr)
        mLogger->LogVerbose("Event %s can't fit in this blob! event size = %d, blob size = %d",
                            NetworkEvent::GetTypeName(event->GetType()), int(bytes), int(blob->GetEventBytes()));
    blob->Add(std::move(event));
    return result;
}

EventBlob* LocalEventBlobs::FindBlobWithSpace(size_t bytes)
{
    // First fit: with blobs at 950 and 400 bytes, an event of 60 skips the first (1010 is over
    // 999) and goes into the second (460).
    for (const std::unique_ptr<EventBlob>& blob : mBlobs)
        if (blob->GetEventBytes() + bytes <= kMaxEventBytes && blob->GetEntries().size() < kMaxEventsWritten)
            return blob.get();
    if (mFreeBlobIDs.empty())
        return nullptr;
    const BlobID id = mFreeBlobIDs.back();
    mFreeBlobIDs.pop_back();
    // Each blob has its own heap allocation, so the pointer returned below stays valid when mBlobs
    // grows. An event over 999 bytes also ends up here and shares its blob with no other.
    mBlobs.push_back(std::make_unique<EventBlob>(mClient, mLogger, id));
    if (bytes > kMaxEventBytes && mLogger != nullptr)
        mLogger->LogVerbose("Event can't fit in newly created blob! event size = %d, blob size = %d", int(bytes), 0);
    return mBlobs.back().get();
}

void LocalEventBlobs::StopEvent(const NetworkEvent& request)
{
    for (const std::unique_ptr<EventBlob>& blob : mBlobs)
    {
        for (const EventBlob::Entry& entry : blob->GetEntries())
        {
            // A stopped event stays in its blob for its lifetime: a later one of the same match behind it, in this
            // blob or another, is the one the request is for.
            if (entry.mEvent == nullptr || !entry.mEvent->IsActive() || !request.MatchesStopEvent(*entry.mEvent))
                continue;
            // Stopped before its stop handler runs: a handler that asks for the same stop finds nothing to stop,
            // and one that makes events (which may move the entries) leaves this event where it is.
            NetworkEvent* event = entry.mEvent.get();
            event->Stop(HistoryStart(event->GetEntityID()));
            mStop(*event);
            // The stop handler may have changed the blobs or their entries, so neither loop may go
            // on after it.
            return;
        }
    }
}

void LocalEventBlobs::Update(float dt, bool rewrite, uint16_t simSeqNr)
{
    for (auto it = mBlobs.begin(); it != mBlobs.end();)
    {
        if ((*it)->Update(dt, rewrite, simSeqNr))
        {
            ++it;
            continue;
        }
        // The id is read before erase destroys the blob. Put at the back, it is the next one
        // reused.
        mFreeBlobIDs.push_back((*it)->GetBlobID());
        it = mBlobs.erase(it);
    }
}
