#pragma once
// The outgoing side of the network events: the events this machine made, kept in up to nine "Events" blobs
// (BlobIDs 11 to 19) that the transport replicates to every peer. An event is stamped with the next sequence
// number and its entity's animation-history position, applied here at once, and stored in the first blob with
// room; a one-shot event leaves its blob its lifetime after it was made, a persistent one its lifetime after
// its stop. While the manager is ready for remote data, every update rewrites each blob in full:
//   simulation sequence number 16 bits, event count 8 bits (at most 255), then each event's bytes from a byte
//   boundary.
// A blob is made when an event finds no room and goes when its last event has expired; its id returns to the
// top of the free ids, which start with 19 on top.

#include "networklib/network_event.h"
#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class NetworkEventEntities;

namespace NetworkEventBlobLimits
{
constexpr uint16_t kFirstBlobID = 11;
// Exclusive.
constexpr uint16_t kEndBlobID = 20;
// An event fits a blob while the blob's event bytes and its own stay within this.
constexpr size_t kMaxEventBytes = 999;
constexpr size_t kMaxEventsWritten = 255;
constexpr float kSendInterval = 1.0f / 30.0f;
constexpr const char* kBlobName = "Events";

constexpr bool IsEventsBlob(uint16_t blob)
{
    return blob >= kFirstBlobID && blob < kEndBlobID;
}
} // namespace NetworkEventBlobLimits

// Apply and stop an event on this machine.
using NetworkEventApply = std::function<uint32_t(NetworkEvent&)>;
using NetworkEventStop = std::function<void(NetworkEvent&)>;

class EventBlob
{
public:
    struct Entry
    {
        std::unique_ptr<NetworkEvent> mEvent;
        float mTimeLeft = 0.0f;
    };

    // Creates the blob on the transport, when there is one.
    EventBlob(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, BlobID blob);
    // Destroys it there.
    ~EventBlob();
    EventBlob(const EventBlob&) = delete;
    EventBlob& operator=(const EventBlob&) = delete;

    void Add(std::unique_ptr<NetworkEvent> event);
    // Expires the inactive events by dt seconds; with rewrite, sets the blob's data. False once it holds no event.
    bool Update(float dt, bool rewrite, uint16_t simSeqNr);

    BlobID GetBlobID() const { return mBlobID; }
    // The bytes of the events it holds.
    size_t GetEventBytes() const { return mEventBytes; }
    const std::vector<Entry>& GetEntries() const { return mEvents; }
    // The blob's data as last written.
    const std::vector<uint8_t>& GetBytes() const { return mBytes; }

private:
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    std::vector<uint8_t> mBytes;
    std::vector<Entry> mEvents;
    size_t mEventBytes = 0;
    BlobID mBlobID;
};

class LocalEventBlobs
{
public:
    LocalEventBlobs(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                    const NetworkEventEntities& entities, NetworkEventApply apply, NetworkEventStop stop);
    // Stops every event still active, then destroys the blobs.
    ~LocalEventBlobs();
    LocalEventBlobs(const LocalEventBlobs&) = delete;
    LocalEventBlobs& operator=(const LocalEventBlobs&) = delete;

    // Stamps, applies and stores the event; returns what applying it returned. An event that finds no blob
    // (nine are full) is stopped again and dropped, unsent.
    uint32_t AddEvent(std::unique_ptr<NetworkEvent> event);
    // Stops the first active stored event that the request names, blob by blob.
    void StopEvent(const NetworkEvent& request);
    void Update(float dt, bool rewrite, uint16_t simSeqNr);

    const std::vector<std::unique_ptr<EventBlob>>& GetBlobs() const { return mBlobs; }
    uint16_t GetLastSeqNr() const { return mNextSeqNr; }

private:
    EventBlob* FindBlobWithSpace(size_t bytes);
    // The animation-history sequence number from which an event of the entity shows on the peers.
    uint8_t HistoryStart(EntityID entity) const;

    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    const NetworkEventEntities& mEntities;
    NetworkEventApply mApply;
    NetworkEventStop mStop;
    uint16_t mNextSeqNr = 0;
    std::vector<std::unique_ptr<EventBlob>> mBlobs;
    // Taken from the back.
    std::vector<BlobID> mFreeBlobIDs;
};
