#pragma once
// Every blob of one machine: the local blobs it owns and sends to its receivers, and per connection the blobs
// received from that peer. The network thread runs the commands and the per-tick Update; the main thread reads
// contents through the getters. One lock guards everything, held for each whole operation; the send function
// and the blobs' own work run under it, on the network thread.
//
// What arrives on the blob channel comes from a peer and is checked as such: short or malformed messages,
// messages for blobs not held or of another incarnation, and a Created for a blob already held are dropped.
// A peer holds at most kMaxReceivedBlobs blobs here, of at most kMaxReceivedBytes in all (every version kept
// counts); a blob that would pass the bytes is dropped as if destroyed.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/connectionmanager/blobs/blob_versioning.h"
#include "zarn_net/util/net_clock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class NetLogger;

class BlobManager
{
public:
    static constexpr size_t kMaxReceivedBlobs = 1024;
    static constexpr size_t kMaxReceivedBytes = size_t{32} << 20;
    // The blob channel of the connection layer.
    static constexpr uint8_t kBlobChannel = 63;

    // The clock times the blobs' sends and must outlive the manager.
    BlobManager(zarn::BlobSendFunction send, std::shared_ptr<NetLogger> logger,
                const NetClock& clock = SystemNetClock());
    BlobManager(const BlobManager&) = delete;
    BlobManager& operator=(const BlobManager&) = delete;

    // Nothing for a blob that exists. Each creation of an id takes the next incarnation, 7 wrapping to 0; an
    // unknown delta type is a failed check and creates nothing.
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, int32_t deltaType);
    // A failed check for a blob that does not exist.
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes);
    // Every receiver is told; a failed check for a blob that does not exist.
    void DestroyBlob(BlobID blob);
    // Off tells the connection the blob is gone. Nothing for a blob that does not exist.
    void SetBlobReceiver(BlobID blob, ConnectionID connection, bool on);
    // A BlobStats event for the next Update.
    void PostBlobStats(BlobID blob, ConnectionID connection);
    // A BlobDataUpdated event for the next Update for every blob received from the connection (every connection
    // for -1) with an id in [first, last].
    void RepostReceivedBlobs(ConnectionID connection, BlobID first, BlobID last);
    // Once per network tick: takes Connected and Disconnected into account, consumes the blob channel's
    // DataReceived events, sends what the blobs and acknowledgements need, and appends its own events.
    void Update(std::vector<NetEvent>& events);

    // Main thread. Copies out.
    bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes, int32_t& deltaType) const;
    // Ascending.
    void GetLocalBlobIDs(std::vector<BlobID>& blobs) const;
    // The size is that of the last data message the blob took.
    bool GetRemoteBlobData(BlobID blob, ConnectionID connection, std::vector<uint8_t>& bytes, int32_t& size) const;
    // Ascending; empty for a connection not held.
    void GetRemoteBlobIDs(ConnectionID connection, std::vector<BlobID>& blobs) const;

private:
    struct PendingAck
    {
        uint16_t version = 0;
        uint8_t incarnation = 0;
    };
    struct ConnectionBlobs
    {
        std::map<BlobID, std::unique_ptr<zarn::BlobVersioning>> received;
        std::map<BlobID, PendingAck> pendingAcks;
        // Of every version the received blobs keep.
        size_t heldBytes = 0;
    };

    void OnConnected(ConnectionID connection);
    void OnDisconnected(ConnectionID connection);
    void HandleBlobMessage(ConnectionID connection, const std::vector<uint8_t>& bytes);
    void HandleBlobData(ConnectionID connection, ConnectionBlobs& entry, const std::vector<uint8_t>& bytes,
                        BlobID blob, uint8_t incarnation);
    void HandleAcks(ConnectionID connection, const std::vector<uint8_t>& bytes);
    void RemoveReceivedBlob(ConnectionBlobs& entry, BlobID blob);
    void SendAcks();

    zarn::BlobSendFunction mSend;
    std::shared_ptr<NetLogger> mLogger;
    const NetClock* mClock;
    std::map<BlobID, std::unique_ptr<zarn::BlobVersioning>> mLocalBlobs;
    std::set<BlobID> mSending;
    std::map<ConnectionID, ConnectionBlobs> mConnections;
    std::map<BlobID, uint8_t> mIncarnations;
    std::vector<uint8_t> mMessage;
    std::vector<NetEvent> mPendingEvents;
    mutable std::mutex mMutex;
};
