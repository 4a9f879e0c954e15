/*
 * Commands and peer messages both end up as calls on per-blob version histories, and the events
 * they cause wait in one pending list until the next tick. In Update, connection changes and blob
 * messages are taken in list order first, then local blobs send, then acknowledgements go out, and
 * the pending events are appended last. A blob with a receiver has its id in mSending, which both
 * the sending and the disconnect handling walk. Public methods take the non-recursive lock, while
 * the private handlers run with it already held. The send function is called under that lock too,
 * so it must not call back into the manager.
 */
#include "zarn_net/connectionmanager/blobs/blob_manager.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

namespace
{

// An acknowledgement message takes 1 byte plus 4 per entry, so 255 entries make 1021 bytes and fit
// without the buffer growing.
constexpr size_t kAcksReserve = 1024;

// The range is checked on the full int, before CreateBlob casts it to the enum. The test relies on
// the enumerators from Raw to CopyInsert having no gaps.
bool IsKnownDeltaType(int32_t type)
{
    return type >= int32_t(zarn::BlobDeltaType::Raw) && type <= int32_t(zarn::BlobDeltaType::CopyInsert);
}

// Lowest byte first: 300 with a count of 2 becomes 44, 1. Bits above the count's bytes are cut
// off.
void WriteLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

// The clock is kept as a pointer and handed on to each blob, local or received.
BlobManager::BlobManager(zarn::BlobSendFunction send, std::shared_ptr<NetLogger> logger, const NetClock& clock)
    : mSend(std::move(send)), mLogger(std::move(logger)), mClock(&clock)
{
    // A null logger is replaced, so the handlers can use mLogger without testing it.
    if (!ZARN_NET_ASSERT(mLogger != nullptr))
        mLogger = std::make_shared<NetLogger>();
    // SendAcks reuses this buffer for each connection; clearing it keeps the reserved space.
    mMessage.reserve(kAcksReserve);
}

void BlobManager::CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, int32_t deltaType)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // The duplicate test comes first, so creating an existing blob again returns quietly whatever
    // its delta type.
    if (mLocalBlobs.contains(blob) || !ZARN_NET_ASSERT(IsKnownDeltaType(deltaType)))
        return;
    // The counter outlives the blob: DestroyBlob leaves it in place, so creating an id, destroying
    // it and creating it again gives incarnations 0 and then 1. Late messages about the first one
    // can then be told apart.
    const auto counter = mIncarnations.find(blob);
    const uint8_t incarnation = counter == mIncarnations.end() ? 0 : uint8_t((counter->second + 1) % 8);
    mIncarnations[blob] = incarnation;
    auto created = std::make_unique<zarn::BlobVersioning>(blob, incarnation, mSend, mLogger, autoSubscribe,
                                                          sendInterval, zarn::BlobDeltaType(deltaType), *mClock);
    // Connections already up are subscribed here, and later ones in OnConnected. With no
    // connection there is nobody to send to, so the id stays out of mSending until one arrives.
    if (autoSubscribe)
    {
        for (const auto& [connection, entry] : mConnections)
            created->AddReceiver(connection);
        if (!mConnections.empty())
            mSending.insert(blob);
    }
    mLocalBlobs[blob] = std::move(created);
}

void BlobManager::SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLocalBlobs.find(blob);
    if (!ZARN_NET_ASSERT(found != mLocalBlobs.end()))
        return;
    found->second->SetData(bytes);
}

void BlobManager::DestroyBlob(BlobID blob)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLocalBlobs.find(blob);
    if (!ZARN_NET_ASSERT(found != mLocalBlobs.end()))
        return;
    // Receivers must be told before the erase, because the blob object itself writes the Destroyed
    // messages.
    found->second->RemoveAllReceivers();
    mLocalBlobs.erase(found);
}

void BlobManager::SetBlobReceiver(BlobID blob, ConnectionID connection, bool on)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLocalBlobs.find(blob);
    if (found == mLocalBlobs.end())
        return;
    // Adding a receiver twice is harmless, as AddReceiver ignores one it has. RemoveReceiver
    // returns whether other receivers remain, so the id leaves mSending with the last of them.
    if (on)
    {
        found->second->AddReceiver(connection);
        mSending.insert(blob);
    }
    else if (!found->second->RemoveReceiver(connection, true))
    {
        mSending.erase(blob);
    }
}

// The event's data is 8 bytes: current version (2), acknowledged version (2) and number of
// versions kept (4). A version of 0 can also mean that there is no data or no acknowledgement yet.
void BlobManager::PostBlobStats(BlobID blob, ConnectionID connection)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLocalBlobs.find(blob);
    if (found == mLocalBlobs.end())
        return;
    const zarn::BlobVersioning& local = *found->second;
    uint16_t acknowledged = 0;
    local.GetReceiverAck(connection, acknowledged);
    std::vector<uint8_t> data;
    WriteLittleEndian(data, local.HasData() ? local.GetCurrentVersion() : 0, 2);
    WriteLittleEndian(data, acknowledged, 2);
    WriteLittleEndian(data, uint32_t(local.GetVersionCount()), 4);
    mPendingEvents.push_back(NetEvent::CreateBlobStats(connection, blob, std::move(data)));
}

void BlobManager::RepostReceivedBlobs(ConnectionID connection, BlobID first, BlobID last)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& [id, entry] : mConnections)
    {
        if (connection != InvalidConnectionID && id != connection)
            continue;
        // The map is ordered by id, so the walk starts at the first id not below the range and
        // stops past its end; a range with first above last yields nothing. A blob that was
        // created but has no data yet is reported with empty bytes.
        for (auto blob = entry.received.lower_bound(first); blob != entry.received.end() && blob->first <= last;
             ++blob)
            mPendingEvents.push_back(NetEvent::CreateBlobDataUpdated(id, blob->first, blob->second->GetLatestData()));
    }
}

void BlobManager::Update(std::vector<NetEvent>& events)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    // Events are compacted in place: kept is where the next surviving event goes. With Connected,
    // a blob message and another event, the third moves to index 1 and the list shrinks to 2.
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        NetEvent& event = events[i];
        if (event.mType == NetEventType_Connected)
            OnConnected(event.mConnectionID);
        else if (event.mType == NetEventType_Disconnected)
            OnDisconnected(event.mConnectionID);
        else if (event.mType == NetEventType_DataReceived && event.mChannel == kBlobChannel)
        {
            // Handled in list order, so a Connected earlier in the same list has already made the
            // entry this message needs.
            HandleBlobMessage(event.mConnectionID, event.mData);
            continue;
        }
        // Skipped while nothing has been removed, which avoids moving an event onto itself.
        if (kept != i)
            events[kept] = std::move(event);
        ++kept;
    }
    events.resize(kept);
    // Sending after the whole list has been read lets acknowledgements from this tick count at
    // once. An id can outlast its blob in mSending, hence the lookup.
    for (const BlobID blob : mSending)
        if (const auto found = mLocalBlobs.find(blob); found != mLocalBlobs.end())
            found->second->SendUpdates();
    SendAcks();
    events.insert(events.end(), std::make_move_iterator(mPendingEvents.begin()),
                  std::make_move_iterator(mPendingEvents.end()));
    mPendingEvents.clear();
}

void BlobManager::OnConnected(ConnectionID connection)
{
    // A second Connected for a connection still held fails the check, and the old entry is
    // discarded so that the new one starts empty.
    if (!ZARN_NET_ASSERT(!mConnections.contains(connection)))
        mConnections.erase(connection);
    // Indexing creates the empty entry. Without it, every blob message from this peer would be
    // dropped as coming from an unknown connection.
    mConnections[connection];
    for (const auto& [blob, local] : mLocalBlobs)
    {
        if (!local->IsAutoSubscribe())
            continue;
        local->AddReceiver(connection);
        mSending.insert(blob);
    }
}

// Walking mSending is enough, because a blob with receivers is always in it. Nothing is sent to
// the receiver being removed, since its connection is gone.
void BlobManager::OnDisconnected(ConnectionID connection)
{
    for (const BlobID blob : mSending)
        if (const auto found = mLocalBlobs.find(blob); found != mLocalBlobs.end())
            found->second->RemoveReceiver(connection, false);
    const auto found = mConnections.find(connection);
    if (found == mConnections.end())
        return;
    // Each blob received from the peer is reported with empty bytes, the same form a destroyed
    // blob takes. These events follow the Disconnected event, as pending events are appended last.
    for (const auto& [blob, received] : found->second.received)
        mPendingEvents.push_back(NetEvent::CreateBlobDataUpdated(connection, blob, {}));
    mConnections.erase(found);
}

void BlobManager::HandleBlobMessage(ConnectionID connection, const std::vector<uint8_t>& bytes)
{
    const auto found = mConnections.find(connection);
    if (found == mConnections.end())
        return;
    ConnectionBlobs& entry = found->second;
    zarn::BlobMessage message;
    // Only the type and blob word are read here; the data and acknowledgement handlers read the
    // full header themselves.
    if (!zarn::PeekBlobMessage(bytes.data(), bytes.size(), message))
    {
        mLogger->LogVerbose("[zarn_net] Connection %d: A blob message too short to read was dropped.\n", connection);
        return;
    }
    switch (static_cast<zarn::BlobMessageType>(message.type))
    {
    case zarn::BlobMessageType::Created:
        // Reliable messages arrive in order, so a second Created is no sender's doing: what is held stays.
        if (entry.received.contains(message.blobID))
            return;
        if (entry.received.size() >= kMaxReceivedBlobs)
        {
            mLogger->Log("[zarn_net] Connection %d: Blob %d refused: the peer holds %d blobs here already.\n",
                         connection, int(message.blobID), int(kMaxReceivedBlobs));
            return;
        }
        // No event is posted until data arrives. The subscription, interval and delta type
        // arguments matter to a sending blob; a received one takes the delta type from each
        // message.
        entry.received[message.blobID] = std::make_unique<zarn::BlobVersioning>(
            message.blobID, message.incarnation, mSend, mLogger, true, 0.05f, zarn::BlobDeltaType::Raw, *mClock);
        return;
    case zarn::BlobMessageType::FullData:
    case zarn::BlobMessageType::DeltaData:
        HandleBlobData(connection, entry, bytes, message.blobID, message.incarnation);
        return;
    case zarn::BlobMessageType::Destroyed:
    {
        // A Destroyed for another incarnation must not remove the blob now held under the same id.
        const auto held = entry.received.find(message.blobID);
        if (held == entry.received.end() || held->second->GetIncarnation() != message.incarnation)
            return;
        mPendingEvents.push_back(NetEvent::CreateBlobDataUpdated(connection, message.blobID, {}));
        RemoveReceivedBlob(entry, message.blobID);
        return;
    }
    case zarn::BlobMessageType::Acks:
        HandleAcks(connection, bytes);
        return;
    default:
        return;
    }
}

// Data may arrive before its Created or after its Destroyed and is then ignored; the sender
// repeats it until it is acknowledged. A message that changes nothing, such as a repeat of the
// current version, still queues an acknowledgement, so a lost one is made good and the sender can
// stop.
void BlobManager::HandleBlobData(ConnectionID connection, ConnectionBlobs& entry, const std::vector<uint8_t>& bytes,
                                 BlobID blob, uint8_t incarnation)
{
    zarn::BlobMessage message;
    const auto held = entry.received.find(blob);
    if (held == entry.received.end() || held->second->GetIncarnation() != incarnation ||
        !zarn::ReadBlobMessage(bytes.data(), bytes.size(), message))
        return;
    zarn::BlobVersioning& received = *held->second;
    // Applying a message can both add a version and drop old ones, so the total is corrected by
    // the difference: 1000 held in all, with this blob going from 300 to 500, gives 1200.
    const size_t before = received.GetHeldBytes();
    if (received.ApplyMessage(bytes.data(), bytes.size()))
    {
        entry.heldBytes = entry.heldBytes - before + received.GetHeldBytes();
        if (entry.heldBytes > kMaxReceivedBytes)
        {
            mLogger->Log("[zarn_net] Connection %d: Blob %d dropped: the peer's blobs pass %d bytes.\n", connection,
                         int(blob), int(kMaxReceivedBytes));
            mPendingEvents.push_back(NetEvent::CreateBlobDataUpdated(connection, blob, {}));
            // This destroys the object that received refers to, so the method must return without
            // touching it. Further data for the blob is ignored until a new Created arrives.
            RemoveReceivedBlob(entry, blob);
            return;
        }
        mPendingEvents.push_back(NetEvent::CreateBlobDataUpdated(connection, blob, received.GetLatestData()));
    }
    // Only a version held is acknowledged: the sender bases its deltas on it.
    if (received.HasData())
        entry.pendingAcks[blob] = PendingAck{received.GetCurrentVersion(), incarnation};
}

void BlobManager::RemoveReceivedBlob(ConnectionBlobs& entry, BlobID blob)
{
    const auto held = entry.received.find(blob);
    if (held == entry.received.end())
        return;
    // The size has to be read before the erase destroys the blob, or heldBytes would keep counting
    // it. The pending acknowledgement goes too, so none is sent for a blob no longer held.
    entry.heldBytes -= held->second->GetHeldBytes();
    entry.received.erase(held);
    entry.pendingAcks.erase(blob);
}

void BlobManager::HandleAcks(ConnectionID connection, const std::vector<uint8_t>& bytes)
{
    zarn::BlobMessage message;
    if (!zarn::ReadBlobMessage(bytes.data(), bytes.size(), message))
        return;
    zarn::BlobAck ack;
    // The loop has no step of its own: each successful read moves position by one entry. Entries
    // for unknown blobs are passed over and the rest still count.
    for (size_t position = 0; zarn::ReadBlobAckEntry(message.payload, message.payloadLength, position, ack);)
        if (const auto found = mLocalBlobs.find(ack.blobID); found != mLocalBlobs.end())
            found->second->Acknowledge(connection, ack.version, ack.incarnation);
}

// One message per connection carries the newest held version of each blob that got data since the
// last tick, so several messages for one blob give one entry. Three blobs make 13 bytes.
void BlobManager::SendAcks()
{
    for (auto& [connection, entry] : mConnections)
    {
        if (entry.pendingAcks.empty())
            continue;
        mMessage.clear();
        {
            zarn::StdVectorStream stream(mMessage);
            zarn::BinaryWriter writer(stream);
            zarn::WriteBlobAcksHeader(writer);
            for (const auto& [blob, ack] : entry.pendingAcks)
                zarn::WriteBlobAckEntry(writer, blob, ack.incarnation, ack.version);
        }
        // Nothing is kept for a retry: if this message is lost, the sender's next repeat of the
        // data queues the entry again.
        entry.pendingAcks.clear();
        mSend(connection, mMessage, false, 0);
    }
}

// The outputs are left as they were when the result is false. A blob whose data was never set
// gives true and empty bytes.
bool BlobManager::GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes, int32_t& deltaType) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLocalBlobs.find(blob);
    if (found == mLocalBlobs.end())
        return false;
    bytes = found->second->GetLatestData();
    deltaType = int32_t(found->second->GetDeltaType());
    return true;
}

void BlobManager::GetLocalBlobIDs(std::vector<BlobID>& blobs) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    blobs.clear();
    for (const auto& [blob, local] : mLocalBlobs)
        blobs.push_back(blob);
}

bool BlobManager::GetRemoteBlobData(BlobID blob, ConnectionID connection, std::vector<uint8_t>& bytes,
                                    int32_t& size) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mConnections.find(connection);
    if (found == mConnections.end())
        return false;
    const auto held = found->second.received.find(blob);
    if (held == found->second.received.end())
        return false;
    // Copied under the lock, because the next Update may replace or drop this version. A blob with
    // no data yet gives true and empty bytes.
    bytes = held->second->GetLatestData();
    size = held->second->GetLastMessageSize();
    return true;
}

void BlobManager::GetRemoteBlobIDs(ConnectionID connection, std::vector<BlobID>& blobs) const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    blobs.clear();
    const auto found = mConnections.find(connection);
    if (found == mConnections.end())
        return;
    for (const auto& [blob, received] : found->second.received)
        blobs.push_back(blob);
}
