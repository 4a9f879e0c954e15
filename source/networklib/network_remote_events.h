#pragma once
// The received side of the network events: the events one other machine holds in its Events blobs, in order
// of first arrival. Each blob update marks the events that blob carried before as gone, then recognises the
// events it carries now by their header (sequence number, kind, type, entity), through an index rather than a
// scan; new ones join the end of the list. The scripts' apply pass then applies each new event once its entity
// exists here and has replayed its history up to the event's start number, stops a persistent event once it is
// seen inactive and its stop number is reached, and lets the gone ones go, stopping those whose stop has not
// run.
//
// What a peer may do is bounded: an event concerning an entity that the sender does not control (and that is
// not minimal) is dropped with a log line, and a sender holds at most kMaxEntries events here; gone events that
// need no stop leave at the next blob update even when the scripts run no apply pass.

#include "networklib/network_event.h"
#include "networklib/network_event_blobs.h"
#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class NetworkEventEntities;
struct NetworkEventEntity;

class RemoteEventList
{
public:
    // Nine full blobs of the smallest events, twice over.
    static constexpr size_t kMaxEntries = 2 * 9 * 142;

    struct Entry
    {
        std::unique_ptr<NetworkEvent> mEvent;
        BlobID mBlobID;
        bool mApplied = false;
        bool mStopApplied = false;
        bool mRemoved = false;
        // The sender controlled the event's entity when the event was heard of: a hand-over of the entity
        // before the event is shown does not make it another machine's word.
        bool mFromController = false;
    };

    RemoteEventList(ClientID sender, std::shared_ptr<NetLogger> logger, const NetworkEventEntities& entities,
                    NetworkEventApply apply, NetworkEventStop stop);
    // Stops every event whose stop has not run, applied or not.
    ~RemoteEventList();
    RemoteEventList(const RemoteEventList&) = delete;
    RemoteEventList& operator=(const RemoteEventList&) = delete;

    // The sender's Events blob changed to these bytes. Ids outside 11 to 19 are not events.
    void OnBlobData(uint16_t simSeqNr, BlobID blob, const std::vector<uint8_t>& bytes);
    // The apply pass, one entry at a time, so that the handler call an entry's Handle sets up can be made after
    // its step (network_event_handler_runner.h): BeginPass, then ApplyNext until it returns false. Applies and
    // stops what is due, in order of arrival; once halt is true (the handlers have ended the game) the rest is
    // only kept. The list is whole again when ApplyNext has returned false.
    void BeginPass();
    bool ApplyNext(bool halt);

    const std::vector<std::unique_ptr<Entry>>& GetEntries() const { return mEntries; }
    // The held entry whose event has the same header; null for an event not held.
    Entry* FindHeld(const NetworkEvent& event) const;

private:
    static uint64_t KeyOf(const NetworkEvent& event);
    // Gone events that need no stop are freed; the events of the blob are marked gone.
    void SweepAndMark(BlobID blob);
    bool ReadBlob(uint16_t simSeqNr, BlobID blob, const std::vector<uint8_t>& bytes,
                  std::vector<std::unique_ptr<NetworkEvent>>& scratch);
    // Whether the entry's entity is here and its sender may speak for it; an entry it may not speak for is
    // settled (never applied) with a log line.
    bool EntityReady(Entry& entry, NetworkEventEntity& entity);
    bool SenderControls(const NetworkEvent& event) const;
    // Settles the entry if due; false when it is to go.
    bool ApplyEntry(Entry& entry);

    ClientID mSender;
    std::shared_ptr<NetLogger> mLogger;
    const NetworkEventEntities& mEntities;
    NetworkEventApply mApply;
    NetworkEventStop mStop;
    std::vector<std::unique_ptr<Entry>> mEntries;
    std::unordered_map<uint64_t, Entry*> mIndex;
    std::vector<std::unique_ptr<NetworkEvent>> mScratch;
    bool mOverflowLogged = false;
    // The pass under way: the next entry to read, and where the entries kept so far end.
    size_t mPassRead = 0;
    size_t mPassKept = 0;
};
