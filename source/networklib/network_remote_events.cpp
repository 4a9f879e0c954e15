/*
 * Holds the events another machine announces in its blobs and applies or stops each one when this
 * machine has caught up with it. OnBlobData marks the blob's former events gone, then parses the
 * new bytes, reviving held entries and appending new ones; a pass of BeginPass and repeated
 * ApplyNext settles them in order of arrival. mEntries owns the entries and mIndex points into
 * them by header key, so an entry's key must be erased before the entry is freed. During a pass
 * the list can hold empty slots, so no blob may be taken in until ApplyNext has returned false.
 */
#include "networklib/network_remote_events.h"

#include "networklib/network_event_entities.h"
#include "networklib/network_event_handler_runner.h"
#include "networklib/network_event_types.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

RemoteEventList::RemoteEventList(ClientID sender, std::shared_ptr<NetLogger> logger,
                                 const NetworkEventEntities& entities, NetworkEventApply apply, NetworkEventStop stop)
    : mSender(sender), mLogger(std::move(logger)), mEntities(entities), mApply(std::move(apply)), mStop(std::move(stop))
{
}

RemoteEventList::~RemoteEventList()
{
    for (const std::unique_ptr<Entry>& entry : mEntries)
        if (!entry->mStopApplied)
            mStop(*entry->mEvent);
}

uint64_t RemoteEventList::KeyOf(const NetworkEvent& event)
{
    // The sequence number starts at bit 31, the type takes bits 25 to 30, the kind bit 24 and the
    // entity the low 24 bits. Number 1, type 2, persistent, entity 5 gives 0x84000005.
    return uint64_t(event.GetSeqNr()) << 31 | uint64_t(event.GetType() & 0x3Fu) << 25 |
           uint64_t(event.IsOneShot() ? 1 : 0) << 24 | uint64_t(event.GetEntityID().Value() & 0xFFFFFFu);
}

RemoteEventList::Entry* RemoteEventList::FindHeld(const NetworkEvent& event) const
{
    const auto held = mIndex.find(KeyOf(event));
    return held != mIndex.end() ? held->second : nullptr;
}

void RemoteEventList::SweepAndMark(BlobID blob)
{
    size_t kept = 0;
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        std::unique_ptr<Entry>& entry = mEntries[i];
        // A gone persistent event whose stop is still due stays for the apply pass, which makes
        // the stop call.
        if (entry->mRemoved && (entry->mEvent->IsOneShot() || entry->mStopApplied))
        {
            // The key is computed from the event, so it has to be erased while the event still
            // exists.
            mIndex.erase(KeyOf(*entry->mEvent));
            entry.reset();
            continue;
        }
        // Marked only after the test above, so an entry survives the update that drops it and
        // ReadBlob can still revive it.
        if (entry->mBlobID == blob)
            entry->mRemoved = true;
        if (kept != i)
            mEntries[kept] = std::move(entry);
        ++kept;
    }
    mEntries.resize(kept);
}

void RemoteEventList::OnBlobData(uint16_t simSeqNr, BlobID blob, const std::vector<uint8_t>& bytes)
{
    if (!NetworkEventBlobLimits::IsEventsBlob(blob))
        return;
    mScratch.clear();
    // Marking comes before parsing, so a blob that is empty or unreadable leaves its former events
    // gone, except those revived before the read failed.
    SweepAndMark(blob);
    if (bytes.empty())
        return;
    const bool whole = ReadBlob(simSeqNr, blob, bytes, mScratch);
    if (whole)
    {
        // The limit is 2556: with 2550 held and 10 new events, the first 6 join and 4 are dropped.
        // The log line appears once per list.
        const size_t room = kMaxEntries > mEntries.size() ? kMaxEntries - mEntries.size() : 0;
        if (mScratch.size() > room && !mOverflowLogged && mLogger != nullptr)
        {
            mLogger->Log("NetworkEventManager: Client %d holds too many events; %d dropped.\n", int(mSender),
                         int(mScratch.size() - room));
            mOverflowLogged = true;
        }
        for (size_t i = 0; i < mScratch.size() && i < room; ++i)
        {
            auto entry = std::make_unique<Entry>();
            entry->mEvent = std::move(mScratch[i]);
            entry->mBlobID = blob;
            entry->mFromController = SenderControls(*entry->mEvent);
            // The index can keep a raw pointer because moving the unique_ptr within the list does
            // not move the entry itself.
            mIndex[KeyOf(*entry->mEvent)] = entry.get();
            mEntries.push_back(std::move(entry));
        }
    }
    mScratch.clear();
}

bool RemoteEventList::ReadBlob(uint16_t simSeqNr, BlobID blob, const std::vector<uint8_t>& bytes,
                               std::vector<std::unique_ptr<NetworkEvent>>& scratch)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint16_t blobSimSeqNr = 0;
    if (!zarn::DeserializeUInt16(reader, blobSimSeqNr))
    {
        if (mLogger != nullptr)
            mLogger->Log("NetworkEventManager: Error Receiving SimSeqNr.\n");
        return false;
    }
    // Another room's events.
    if (zarn::CompareSeqNr16(blobSimSeqNr, simSeqNr) != 0)
        return false;
    uint8_t count = 0;
    if (!zarn::DeserializeUInt8(reader, count))
    {
        if (mLogger != nullptr)
            mLogger->Log("NetworkEventManager: Error Receiving Nr Events.\n");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<NetworkEvent> event = NetworkEvent::Read(reader, mLogger);
        if (event == nullptr)
        {
            if (mLogger != nullptr)
                mLogger->Log("NetworkEventManager: Error Loading Event.\n");
            return false;
        }
        // A held event takes the new contents, which may now say inactive, but keeps its place and
        // its applied flags, so it is not applied twice. Its key is unchanged, so the index needs
        // no update.
        if (Entry* held = FindHeld(*event))
        {
            held->mEvent = std::move(event);
            held->mRemoved = false;
            held->mBlobID = blob;
            held->mFromController = held->mFromController || SenderControls(*held->mEvent);
            continue;
        }
        const uint64_t key = KeyOf(*event);
        // A blob names each of its events once; a repeated header is the same event.
        const bool repeated =
            std::any_of(scratch.begin(), scratch.end(), [key](const auto& other) { return KeyOf(*other) == key; });
        if (!repeated)
            scratch.push_back(std::move(event));
    }
    return true;
}

bool RemoteEventList::SenderControls(const NetworkEvent& event) const
{
    NetworkEventEntity entity;
    return event.GetEntityID().IsValid() && mEntities.Find(event.GetEntityID(), entity) && entity.owner == mSender;
}

bool RemoteEventList::EntityReady(Entry& entry, NetworkEventEntity& entity)
{
    const EntityID id = entry.mEvent->GetEntityID();
    // An event about no entity is ready at once, and the caller's entity record stays as it was
    // passed in.
    if (!id.IsValid())
        return true;
    // Not here yet: the entry stays unsettled and is tried again in the next pass.
    if (!mEntities.Find(id, entity))
        return false;
    // A pickup is asked of the machine that controls it, by one that does not: its handler takes it only where
    // the pickup is local and for a player of the asking machine.
    const bool askedOfController = entry.mEvent->GetType() == NetworkEventType_RequestSinglePickup;
    if (entity.owner != mSender && !entity.minimal && !askedOfController && !entry.mFromController)
    {
        if (mLogger != nullptr)
            mLogger->Log("NetworkEventManager: Event %s of client %d dropped: it does not control entity %u.\n",
                         NetworkEvent::GetTypeName(entry.mEvent->GetType()), int(mSender), unsigned(id.Value()));
        // Both flags settle the entry, so later passes neither apply it nor log again, and it
        // leaves once the sender's blob no longer carries it.
        entry.mApplied = true;
        entry.mStopApplied = true;
        return false;
    }
    return true;
}

void RemoteEventList::BeginPass()
{
    mPassRead = 0;
    mPassKept = 0;
}

bool RemoteEventList::ApplyNext(bool halt)
{
    if (halt)
    {
        // Closes the gaps left by freed entries without applying anything more; the check below
        // then ends the pass.
        for (; mPassRead < mEntries.size(); ++mPassRead)
            if (mPassKept != mPassRead)
                mEntries[mPassKept++] = std::move(mEntries[mPassRead]);
            else
                ++mPassKept;
    }
    if (mPassRead >= mEntries.size())
    {
        mEntries.resize(mPassKept);
        return false;
    }
    const size_t read = mPassRead++;
    std::unique_ptr<Entry>& slot = mEntries[read];
    if (!ApplyEntry(*slot))
    {
        // The slot stays empty until a later kept entry moves into it or the end of the pass cuts
        // it off.
        mIndex.erase(KeyOf(*slot->mEvent));
        slot.reset();
        return true;
    }
    // With entries 0, 1 and 2 and entry 1 gone, entry 2 moves to slot 1 and the list ends at
    // length 2.
    if (mPassKept != read)
        mEntries[mPassKept] = std::move(slot);
    ++mPassKept;
    return true;
}

bool RemoteEventList::ApplyEntry(Entry& entry)
{
    NetworkEvent& event = *entry.mEvent;
    if (entry.mRemoved)
    {
        if (!entry.mStopApplied)
        {
            // The entity is not looked up for a gone event, so the stop goes ahead even when the
            // entity no longer exists here.
            const NetworkEventHandlerRunner::Deferral deferral(event.GetEntityID(), 0, false);
            mStop(event);
        }
        return false;
    }
    // A settled entry is kept as long as the sender repeats it; were it freed, the next blob would
    // bring it in as new and apply it again.
    if (entry.mApplied && (event.IsOneShot() || entry.mStopApplied))
        return true;
    NetworkEventEntity entity;
    if (!EntityReady(entry, entity))
        return true;
    // With start number 12, an entity whose history stands at 10 waits and one at 12 goes ahead.
    // An entity without a history waits for nothing.
    const auto reached = [&](uint8_t seqNr)
    { return !entity.hasHistory || zarn::CompareSeqNr8(entity.currentHistorySeqNr, seqNr) >= 0; };
    const NetworkEventHandlerRunner::Deferral deferral(event.GetEntityID(), entity.guid, entity.hasGUID);
    // A persistent event first seen inactive skips the apply and goes straight to the stop below;
    // one that is applied and still active matches neither branch.
    if (event.IsOneShot() || (!entry.mApplied && event.IsActive()))
    {
        if (!entry.mApplied && reached(event.GetAnimHistoryStartSeqNr()))
        {
            entry.mApplied = true;
            mApply(event);
        }
    }
    else if (!entry.mStopApplied && !event.IsActive() && reached(event.GetAnimHistoryStopSeqNr()))
    {
        entry.mStopApplied = true;
        mStop(event);
    }
    return true;
}
