#pragma once
// One blob in one of two roles. On its owner, a local blob: the versions of its bytes and, per receiver
// connection, what that receiver acknowledged; each tick it sends every receiver that is behind either the
// whole current version or a delta against the receiver's acknowledged version, and repeats itself, waiting
// longer each time, until the receiver acknowledges. On a subscriber, a received blob: the versions taken
// from one connection's messages.
//
// Versions are 16-bit and wrap; newer and older always mean CompareSeqNr16. No lock of its own: the blob
// manager calls it under its lock.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_net/util/net_clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zarn
{

// Delivers a message to a connection on the blob channel: reliably, or unreliably where a newer message of the
// same non-zero replace key takes the place of one still queued.
using BlobSendFunction =
    std::function<void(ConnectionID connection, const std::vector<uint8_t>& message, bool reliable, int replaceKey)>;

struct BlobVersion
{
    uint16_t version = 0;
    std::vector<uint8_t> bytes;
};

struct ReceiverState
{
    bool acknowledged = false;
    uint16_t acknowledgedVersion = 0;
    bool sent = false;
    uint16_t lastSentVersion = 0;
    bool firstSent = false;
    uint16_t firstSentVersion = 0;
    // Restarted at each send, started when the receiver is added.
    NetTimer sinceLastSend;
    float resendInterval = 0.0f;
};

class BlobVersioning
{
public:
    // The longest wait between repeats of one version to a receiver that does not acknowledge.
    static constexpr float kMaxResendInterval = 2.0f;
    // A local blob keeps no more versions than this, whatever its receivers acknowledge: one whose base is gone
    // gets the whole bytes again. A peer that never acknowledges can then not grow the history without end.
    static constexpr size_t kMaxLocalVersions = 64;
    // A received blob keeps its current version and the few before it, which a sender whose view of the
    // acknowledgements lags may still name as a base; and, besides these, the base its sender last named, which
    // the sender goes on naming until a newer acknowledgement reaches it.
    static constexpr size_t kReceivedVersionsKept = 8;

    // The clock, which times the waits between sends, must outlive the blob.
    BlobVersioning(BlobID blobID, uint8_t incarnation, BlobSendFunction send, std::shared_ptr<NetLogger> logger,
                   bool autoSubscribe, float sendInterval, BlobDeltaType deltaType,
                   const NetClock& clock = SystemNetClock());
    BlobVersioning(const BlobVersioning&) = delete;
    BlobVersioning& operator=(const BlobVersioning&) = delete;

    // Local blob. New bytes: a new version while somebody is subscribed and the bytes changed; without
    // receivers the one version kept is replaced under the same number.
    void SetData(const std::vector<uint8_t>& bytes);
    void AddReceiver(ConnectionID connection);
    // Whether receivers remain.
    bool RemoveReceiver(ConnectionID connection, bool notify);
    void RemoveAllReceivers();
    // Counts only for a version this blob holds, from the first one sent to that receiver up to the current one.
    void Acknowledge(ConnectionID connection, uint16_t version, uint8_t incarnation);
    // Once per network tick.
    void SendUpdates();
    // The message for a receiver with this acknowledgement, or null when it needs none; valid until the next
    // change of this blob.
    const std::vector<uint8_t>* GenerateDelta(bool acknowledged, uint16_t acknowledgedVersion, uint16_t& versionSent);
    void PruneVersions();

    // Received blob. A FullData or DeltaData message of this blob and incarnation; true when it gave a newer
    // version. A delta against a version not held, or one that does not decode, changes nothing.
    bool ApplyMessage(const uint8_t* message, size_t length);

    // Empty while no version is held.
    const std::vector<uint8_t>& GetLatestData() const;
    int GetLastMessageSize() const { return mLastMessageSize; }
    // False and 0 for a connection that is no receiver, or has not acknowledged.
    bool GetReceiverAck(ConnectionID connection, uint16_t& version) const;
    const std::vector<uint8_t>* FindVersion(uint16_t version) const;
    void AddVersion(uint16_t version, std::vector<uint8_t> bytes);

    BlobID GetBlobID() const { return mBlobID; }
    uint8_t GetIncarnation() const { return mIncarnation; }
    bool HasData() const { return mHasData; }
    uint16_t GetCurrentVersion() const { return mCurrentVersion; }
    BlobDeltaType GetDeltaType() const { return mDeltaType; }
    bool IsAutoSubscribe() const { return mAutoSubscribe; }
    float GetSendInterval() const { return mSendInterval; }
    bool HasReceivers() const { return mHasReceivers; }
    size_t GetVersionCount() const { return mHistory.size(); }
    // The bytes of every version kept.
    size_t GetHeldBytes() const;

private:
    void SendControl(ConnectionID connection, bool created);
    void DropVersionsOlderThan(uint16_t floor);

    BlobID mBlobID;
    uint8_t mIncarnation;
    bool mHasData = false;
    uint16_t mCurrentVersion = 0;
    BlobDeltaType mDeltaType;
    // Newest first.
    std::deque<BlobVersion> mHistory;
    // The FullData or DeltaData message of the current version for receivers at each base version.
    std::map<uint16_t, std::vector<uint8_t>> mMessageCache;
    BlobSendFunction mSend;
    std::shared_ptr<NetLogger> mLogger;
    const NetClock* mClock;
    bool mPruneNeeded = false;
    std::map<ConnectionID, ReceiverState> mReceivers;
    bool mHasReceivers = false;
    float mSendInterval;
    bool mAutoSubscribe;
    int mLastMessageSize = 0;
    // Received blob: the base version of the last message taken, when it named one other than its own version.
    bool mHasSenderBase = false;
    uint16_t mSenderBase = 0;
    std::vector<uint8_t> mMessage;
    std::vector<uint8_t> mDelta;
};

} // namespace zarn
