/*
 * Keeps a blob's contents as numbered versions, newest first, for either end of a connection. On
 * the sending side, SetData adds versions, SendUpdates repeats the current one to each receiver
 * until Acknowledge records it, and deltas are made against what that receiver acknowledged. On
 * the receiving side, ApplyMessage rebuilds a version from whole bytes or from a delta on a
 * version still kept. Both sides share the history and current version, so one object serves one
 * role. Pruning must spare any version that may still be named as a base.
 */
#include "zarn_net/connectionmanager/blobs/blob_versioning.h"

#include "zarn/game_callbacks.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

namespace zarn
{

namespace
{

// Versions are 16 bits and wrap, so a plain comparison would take 0 for older than 65535 when it
// is the one that follows. Equal versions are neither newer nor older.
bool IsNewerVersion(uint16_t a, uint16_t b)
{
    return CompareSeqNr16(a, b) > 0;
}

bool IsOlderVersion(uint16_t a, uint16_t b)
{
    return CompareSeqNr16(a, b) < 0;
}

// The destructor pops the zone however the scope is left, and copying is barred so that each push
// has one pop.
class BlobProfileZone
{
public:
    BlobProfileZone(const char* name, uint32_t line) { CB_ProfilePush(name, 0xFFFFFFFFu, __FILE__, line); }
    ~BlobProfileZone() { CB_ProfilePop(); }
    BlobProfileZone(const BlobProfileZone&) = delete;
    BlobProfileZone& operator=(const BlobProfileZone&) = delete;
};

} // namespace

BlobVersioning::BlobVersioning(BlobID blobID, uint8_t incarnation, BlobSendFunction send,
                               std::shared_ptr<NetLogger> logger, bool autoSubscribe, float sendInterval,
                               BlobDeltaType deltaType, const NetClock& clock)
    : mBlobID(blobID), mIncarnation(incarnation), mDeltaType(deltaType), mSend(std::move(send)),
      mLogger(std::move(logger)), mClock(&clock),
      mSendInterval(sendInterval), mAutoSubscribe(autoSubscribe)
{
}

// Cached messages all lead to the version that was current until now, so a new version makes them
// useless and the cache is emptied.
void BlobVersioning::AddVersion(uint16_t version, std::vector<uint8_t> bytes)
{
    mHistory.push_front(BlobVersion{version, std::move(bytes)});
    mMessageCache.clear();
}

// The result points into the history, so it must be used before versions are added or dropped.
// Null means that the version was pruned or never held.
const std::vector<uint8_t>* BlobVersioning::FindVersion(uint16_t version) const
{
    for (const BlobVersion& entry : mHistory)
        if (entry.version == version)
            return &entry.bytes;
    return nullptr;
}

const std::vector<uint8_t>& BlobVersioning::GetLatestData() const
{
    // An empty vector that outlives the call lets the method return a reference even without a
    // version.
    static const std::vector<uint8_t> sNone;
    return mHistory.empty() ? sNone : mHistory.front().bytes;
}

size_t BlobVersioning::GetHeldBytes() const
{
    size_t total = 0;
    for (const BlobVersion& entry : mHistory)
        total += entry.bytes.size();
    return total;
}

// Version 0 is a real version as well as the value for no acknowledgement; the return value tells
// them apart.
bool BlobVersioning::GetReceiverAck(ConnectionID connection, uint16_t& version) const
{
    version = 0;
    const auto found = mReceivers.find(connection);
    if (found == mReceivers.end() || !found->second.acknowledged)
        return false;
    version = found->second.acknowledgedVersion;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Local blob

void BlobVersioning::SetData(const std::vector<uint8_t>& bytes)
{
    if (!mHasData)
    {
        mHasData = true;
        mCurrentVersion = 0;
    }
    // With no receiver there is nobody to build a delta for, so the content is replaced under the
    // same version number and the history stays at one entry.
    if (!mHasReceivers)
    {
        mHistory.clear();
        AddVersion(mCurrentVersion, bytes);
        return;
    }
    // Setting the same bytes again makes no version and causes no traffic.
    if (!mHistory.empty() && mHistory.front().bytes == bytes)
        return;
    // First data set while receivers exist passes through here too and becomes version 1; set
    // before any receiver, it is version 0. After 65535 the number wraps to 0.
    ++mCurrentVersion;
    AddVersion(mCurrentVersion, bytes);
    // Below the limit old versions are left alone; SendUpdates prunes them once acknowledgements
    // have come in.
    if (mHistory.size() > kMaxLocalVersions)
        PruneVersions();
}

void BlobVersioning::SendControl(ConnectionID connection, bool created)
{
    mMessage.clear();
    {
        StdVectorStream stream(mMessage);
        BinaryWriter writer(stream);
        if (created)
            WriteBlobCreated(writer, mBlobID, mIncarnation);
        else
            WriteBlobDestroyed(writer, mBlobID, mIncarnation);
    }
    mSend(connection, mMessage, true, 0);
}

void BlobVersioning::AddReceiver(ConnectionID connection)
{
    // A connection already subscribed keeps its state and gets no second Created.
    if (mReceivers.contains(connection))
        return;
    ReceiverState state;
    state.sinceLastSend = NetTimer(*mClock);
    state.resendInterval = mSendInterval;
    mReceivers.emplace(connection, state);
    // Created goes out at once, while data waits for SendUpdates, so a receiver is told of the
    // blob before its data is sent.
    SendControl(connection, true);
    mHasReceivers = true;
}

// Returns whether any receiver is left, also when the connection was not one.
bool BlobVersioning::RemoveReceiver(ConnectionID connection, bool notify)
{
    const auto found = mReceivers.find(connection);
    if (found == mReceivers.end())
        return mHasReceivers;
    if (notify)
        SendControl(connection, false);
    mReceivers.erase(found);
    mHasReceivers = !mReceivers.empty();
    // The receiver that left may have been the only one needing the oldest versions.
    PruneVersions();
    return mHasReceivers;
}

void BlobVersioning::RemoveAllReceivers()
{
    for (const auto& [connection, state] : mReceivers)
        SendControl(connection, false);
    mReceivers.clear();
    if (mHasReceivers)
    {
        mHasReceivers = false;
        PruneVersions();
    }
}

// Acknowledgements may arrive late or out of order, so the recorded version only moves forward: 7
// followed by 6 stays 7. The incarnation test keeps an answer about an earlier blob with this id
// from counting.
void BlobVersioning::Acknowledge(ConnectionID connection, uint16_t version, uint8_t incarnation)
{
    if (incarnation != mIncarnation)
        return;
    const auto found = mReceivers.find(connection);
    if (found == mReceivers.end())
        return;
    ReceiverState& receiver = found->second;
    // A receiver can only hold what it was sent: anything else is a late answer to an earlier subscription,
    // or a peer's invention, and must not become the base of its next delta.
    if (!receiver.firstSent || IsOlderVersion(version, receiver.firstSentVersion) ||
        IsNewerVersion(version, mCurrentVersion) || FindVersion(version) == nullptr)
        return;
    if (!receiver.acknowledged || IsNewerVersion(version, receiver.acknowledgedVersion))
        receiver.acknowledgedVersion = version;
    receiver.acknowledged = true;
    // Pruning waits for the end of SendUpdates, so many acknowledgements in one tick cost one
    // pass.
    mPruneNeeded = true;
}

// Chooses between a message built on the acknowledged version and the whole bytes. The result
// points to the cache or to mMessage, so it must be sent before the next call or a new version.
// Null means that there is nothing to send.
const std::vector<uint8_t>* BlobVersioning::GenerateDelta(bool acknowledged, uint16_t acknowledgedVersion,
                                                          uint16_t& versionSent)
{
    mMessage.clear();
    versionSent = 0;
    if (mHistory.empty())
        return nullptr;
    if (!ZARN_NET_ASSERT(mHasData))
        return nullptr;
    const std::vector<uint8_t>& current = mHistory.front().bytes;
    if (acknowledged && mHasReceivers)
    {
        // A recorded acknowledgement is never newer than the current version.
        if (acknowledgedVersion == mCurrentVersion)
            return nullptr;
        // Receivers that acknowledged the same version share one message, so the delta is encoded
        // once for them.
        if (const auto cached = mMessageCache.find(acknowledgedVersion); cached != mMessageCache.end())
        {
            versionSent = mCurrentVersion;
            return &cached->second;
        }
        // A base that is gone (the receiver fell too far behind) sends the whole bytes, as to a new receiver.
        if (const std::vector<uint8_t>* base = FindVersion(acknowledgedVersion); base != nullptr)
        {
            std::vector<uint8_t>& message = mMessageCache[acknowledgedVersion];
            {
                const BlobProfileZone zone("zarn::BlobVersioning::GenerateDelta", __LINE__);
                StdVectorStream deltaStream(mDelta);
                EncodeBlobDelta(mDeltaType, base->data(), base->size(), current.data(), current.size(), deltaStream);
            }
            StdVectorStream stream(message);
            BinaryWriter writer(stream);
            // The delta header is one byte longer than the full one, so a 99-byte delta and 100
            // whole bytes both make 107. At equal payload size the whole bytes win and spare the
            // receiver the decoding.
            if (mDelta.size() < current.size())
            {
                WriteBlobDelta(writer, mBlobID, mIncarnation, mDeltaType, mCurrentVersion, acknowledgedVersion);
                writer.WriteBytes(mDelta.data(), mDelta.size());
            }
            else
            {
                // The acknowledged version is still named as base, although the bytes do not need
                // it, so the receiver goes on keeping it for later deltas.
                WriteBlobFull(writer, mBlobID, mIncarnation, mCurrentVersion, acknowledgedVersion);
                writer.WriteBytes(current.data(), current.size());
            }
            versionSent = mCurrentVersion;
            return &message;
        }
    }
    {
        StdVectorStream stream(mMessage);
        BinaryWriter writer(stream);
        // Giving the version as its own base marks a message made without any acknowledgement.
        WriteBlobFull(writer, mBlobID, mIncarnation, mCurrentVersion, mCurrentVersion);
        writer.WriteBytes(current.data(), current.size());
    }
    versionSent = mCurrentVersion;
    return &mMessage;
}

void BlobVersioning::SendUpdates()
{
    if (!mHasData)
        return;
    for (auto& [connection, receiver] : mReceivers)
    {
        // A receiver that has acknowledged the current version gets nothing until SetData makes a
        // newer one.
        if (receiver.acknowledged && receiver.sent && receiver.acknowledgedVersion == mCurrentVersion)
            continue;
        if (!(receiver.sinceLastSend.GetElapsedSeconds() > double(receiver.resendInterval)))
            continue;
        uint16_t versionSent = 0;
        if (const std::vector<uint8_t>* message =
                GenerateDelta(receiver.acknowledged, receiver.acknowledgedVersion, versionSent))
            mSend(connection, *message, false, connection ^ (int(mBlobID) * 256 + mIncarnation));
        // Repeating the same version stretches the wait by half each time, up to the maximum: 0.05
        // s becomes 0.075, then 0.1125. A send with a different version returns it to the normal
        // interval.
        if (receiver.sent && receiver.lastSentVersion == mCurrentVersion)
            receiver.resendInterval = std::min(receiver.resendInterval * 1.5f, kMaxResendInterval);
        else
            receiver.resendInterval = mSendInterval;
        receiver.sinceLastSend.Reset();
        receiver.sent = true;
        receiver.lastSentVersion = mCurrentVersion;
        // Marks the oldest version this receiver can hold. Acknowledge refuses anything older, and
        // PruneVersions keeps from here on until an acknowledgement arrives.
        if (!receiver.firstSent)
        {
            receiver.firstSent = true;
            receiver.firstSentVersion = mCurrentVersion;
        }
    }
    if (mPruneNeeded)
    {
        mPruneNeeded = false;
        PruneVersions();
    }
}

// The floor itself stays. A dropped version's cached message goes with it, since no receiver
// should be served from that base any more.
void BlobVersioning::DropVersionsOlderThan(uint16_t floor)
{
    for (auto entry = mHistory.begin(); entry != mHistory.end();)
    {
        if (IsOlderVersion(entry->version, floor))
        {
            mMessageCache.erase(entry->version);
            entry = mHistory.erase(entry);
        }
        else
        {
            ++entry;
        }
    }
}

void BlobVersioning::PruneVersions()
{
    if (!mHasData)
        return;
    // Every version a receiver may still name as its base: its acknowledgement, or anything from the first
    // version it was sent. A receiver sent nothing yet names none.
    uint16_t floor = mCurrentVersion;
    for (const auto& [connection, receiver] : mReceivers)
    {
        if (!receiver.acknowledged && !receiver.firstSent)
            continue;
        // An acknowledgement replaces the first version sent as the limit. With the current
        // version at 10, one receiver at acknowledged 7 and another first sent 5 without an
        // answer, the floor becomes 5.
        const uint16_t needed = receiver.acknowledged ? receiver.acknowledgedVersion : receiver.firstSentVersion;
        if (IsOlderVersion(needed, floor))
            floor = needed;
    }
    DropVersionsOlderThan(floor);
    if (mHistory.size() <= kMaxLocalVersions)
        return;
    // One silent receiver could otherwise hold the floor back forever and let the history grow
    // with each SetData. The oldest versions are at the back.
    while (mHistory.size() > kMaxLocalVersions)
    {
        mMessageCache.erase(mHistory.back().version);
        mHistory.pop_back();
    }
    // Receivers so far behind lose their base and start again from the whole bytes; what they were first sent
    // moves up to the oldest version kept, so that every version a receiver is known by stays within the
    // history, where the wrap-around comparisons hold.
    const uint16_t oldest = mHistory.back().version;
    for (auto& [connection, receiver] : mReceivers)
    {
        // Clearing this makes GenerateDelta send whole bytes until the receiver acknowledges a
        // version still kept.
        if (receiver.acknowledged && IsOlderVersion(receiver.acknowledgedVersion, oldest))
            receiver.acknowledged = false;
        if (receiver.firstSent && IsOlderVersion(receiver.firstSentVersion, oldest))
            receiver.firstSentVersion = oldest;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Received blob

bool BlobVersioning::ApplyMessage(const uint8_t* bytes, size_t length)
{
    BlobMessage message;
    if (!ReadBlobMessage(bytes, length, message) || message.blobID != mBlobID || message.incarnation != mIncarnation)
        return false;
    const auto type = static_cast<BlobMessageType>(message.type);
    if (type == BlobMessageType::FullData)
    {
        mLastMessageSize = int(length);
        // The first whole bytes are taken at any version number, since a receiver may join late.
        // After that, repeats and older versions arriving late are refused.
        if (mHasData && !IsNewerVersion(message.version, mCurrentVersion))
            return false;
        AddVersion(message.version, std::vector<uint8_t>(message.payload, message.payload + message.payloadLength));
    }
    else if (type == BlobMessageType::DeltaData)
    {
        if (!IsNewerVersion(message.version, mCurrentVersion))
            return false;
        mLastMessageSize = int(length);
        // A delta can be used only on the exact version it was made from; without that version
        // nothing changes, and the same holds when decoding fails, as the result goes to a local
        // vector first.
        const std::vector<uint8_t>* base = FindVersion(message.baseVersion);
        if (base == nullptr)
            return false;
        std::vector<uint8_t> decoded;
        {
            StdVectorStream stream(decoded);
            if (!DecodeBlobDelta(static_cast<BlobDeltaType>(message.deltaType), base->data(), base->size(),
                                 message.payload, message.payloadLength, stream))
                return false;
        }
        AddVersion(message.version, std::move(decoded));
    }
    else
    {
        (void)ZARN_NET_ASSERT(false);
        return false;
    }
    mCurrentVersion = message.version;
    mHasData = true;
    // Whole bytes made for no base tell that the sender holds no acknowledgement of this receiver any more.
    mHasSenderBase = message.baseVersion != message.version;
    // The sender's next delta may be built on this same version again, so it must survive the
    // trimming below.
    mSenderBase = message.baseVersion;
    // Position counts from the newest version, and erasing does not shift the count. Beyond the
    // fixed number of newest versions only the sender's base survives; the newer ones stay because
    // the sender may move its base to any of them once it hears they were acknowledged.
    size_t position = 0;
    for (auto entry = mHistory.begin(); entry != mHistory.end(); ++position)
    {
        if (position >= kReceivedVersionsKept && !(mHasSenderBase && entry->version == mSenderBase))
            entry = mHistory.erase(entry);
        else
            ++entry;
    }
    return true;
}

} // namespace zarn
