/*
 * Keeps the connections and carries datagrams between them and the simulator, which sits in front
 * of the SendRecv in both directions. Each connection is held by one shared entry in two maps:
 * commands find it by id, incoming datagrams by the sender's endpoint. Update runs the simulator,
 * reads what has arrived and then updates the connections, dropping those that are finished.
 * Events gather in mPendingEvents until CollectEvents takes them. There are no locks, so calls
 * must come from one thread at a time, as they do from the network thread's ticks.
 */
#include "zarn_net/connectionmanager/connection_manager_impl.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_net/util/datagram.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

ConnectionManagerImpl::ConnectionManagerImpl(std::shared_ptr<NetLogger> logger, std::shared_ptr<SendRecv> sendRecv,
                                             const char* networkVersion, const NetClock& clock)
    : mLogger(std::move(logger)), mClock(&clock)
{
    if (!ZARN_NET_ASSERT(mLogger != nullptr))
        mLogger = std::make_shared<NetLogger>();
    // Built once and used both ways: SendDatagram wraps with it and ReceiveDatagrams unwraps with
    // it.
    mKeystream = BuildKeystream(networkVersion);
    mSimulator = std::make_unique<BadConnectionSimulator>(std::move(sendRecv), mLogger, clock);
}

ConnectionManagerImpl::~ConnectionManagerImpl()
{
    mPendingEvents.clear();
    DestroyKeystream(mKeystream);
    mConnectionsByEndpoint.clear();
    // Both maps share each entry, so the connections are destroyed here, with the second map. The
    // simulator goes after them because their send callbacks lead to it.
    mConnectionsById.clear();
    mSimulator.reset();
}

// Say id 5 holds an endpoint and id 6 asks for it. While 5 is in use, 6 is logged and refused and
// never gets a connection; once 5 is in one of the two disconnect states, it is removed and 6
// takes its place.
void ConnectionManagerImpl::Connect(ConnectionID id, const IPEndpoint& endpoint)
{
    if (!ZARN_NET_ASSERT(mConnectionsById.count(id) == 0) || !ZARN_NET_ASSERT(!endpoint.IsEmpty()))
        return;
    const auto existing = mConnectionsByEndpoint.find(endpoint);
    if (existing != mConnectionsByEndpoint.end())
    {
        const ConnectionState state = existing->second->connection->GetState();
        if (state != ConnectionState_Disconnect && state != ConnectionState_Disconnected)
        {
            mLogger->Log("[zarn_net] Connect Request: Connection with IP %s already exists.\n",
                         IPEndpoint::ToLogString());
            return;
        }
        // One already let go only lingers to say goodbye, to a peer that may be dead: a player whose game was
        // killed and who starts it again under the same user must neither wait behind it, refused, nor have the
        // new connection told to go by its goodbyes. Its Disconnected event went out when it was let go.
        mConnectionsById.erase(existing->second->connection->GetConnectionID());
        // This has to follow the erase by id, which still reads the id through this iterator.
        mConnectionsByEndpoint.erase(existing);
        mSimulator->DropEndpoint(endpoint);
    }
    CreateConnection(id, endpoint, true);
}

void ConnectionManagerImpl::CreateConnection(ConnectionID id, const IPEndpoint& endpoint, bool initiator)
{
    auto entry = std::make_shared<ConnectionEntry>();
    entry->endpoint = endpoint;
    // The callback captures its own copy of the endpoint, since the parameter is a reference that
    // may not outlast this call.
    entry->connection = std::make_unique<Connection>(
        id, endpoint, initiator, mLogger, [this, endpoint](const Packet& packet) { return SendDatagram(endpoint, packet); },
        *mClock);
    // Both maps must be filled: without the first, commands would miss the connection; without the
    // second, its datagrams would count as coming from a stranger.
    mConnectionsById[id] = entry;
    mConnectionsByEndpoint[endpoint] = entry;
}

// Only starts the goodbye. The entry stays in both maps until the connection's Update returns
// false.
void ConnectionManagerImpl::Disconnect(ConnectionID id)
{
    const auto found = mConnectionsById.find(id);
    if (found == mConnectionsById.end())
        return;
    mLogger->LogSuperVerbose("[zarn_net] Disconnect Called for connection %d.\n", id);
    found->second->connection->Disconnect();
}

// The entry is not removed here either; that is left to UpdateConnections.
void ConnectionManagerImpl::DisconnectNow(ConnectionID id)
{
    const auto found = mConnectionsById.find(id);
    if (found == mConnectionsById.end())
        return;
    mLogger->LogSuperVerbose("[zarn_net] Disconnect Called for connection %d.\n", id);
    // Nothing delayed on the simulated line may follow the Disconnect packet.
    mSimulator->DropEndpoint(found->second->endpoint);
    found->second->connection->DisconnectImmediately();
}

void ConnectionManagerImpl::DisconnectAll()
{
    mLogger->LogSuperVerbose("[zarn_net] Disconnect All called.\n");
    DisconnectEveryConnection();
}

// Serves both the command and a failing receive. Entries remain and leave one by one as their
// connections finish.
void ConnectionManagerImpl::DisconnectEveryConnection()
{
    for (const auto& [id, entry] : mConnectionsById)
        entry->connection->Disconnect();
}

void ConnectionManagerImpl::SendReliable(ConnectionID id, uint8_t channel, const std::vector<uint8_t>& data)
{
    const auto found = mConnectionsById.find(id);
    if (found == mConnectionsById.end())
    {
        mLogger->Log("[zarn_net] Trying to send reliable data to connection %d, but this is not a valid connection "
                     "(yet?)",
                     id);
        return;
    }
    found->second->connection->SendReliable(channel, data.data(), uint32_t(data.size()));
}

// Unlike the reliable send, a message for an unknown id is dropped without a log line.
void ConnectionManagerImpl::SendUnreliable(ConnectionID id, uint8_t channel, const std::vector<uint8_t>& data,
                                           int32_t replaceKey)
{
    const auto found = mConnectionsById.find(id);
    if (found != mConnectionsById.end())
        found->second->connection->SendUnreliable(channel, data.data(), uint32_t(data.size()), replaceKey);
}

// The statistics travel as serialized bytes inside one event. With no connections the event is
// still sent, with an empty map.
void ConnectionManagerImpl::CollectConnectionStats()
{
    ConnectionStatsMap stats;
    for (const auto& [id, entry] : mConnectionsById)
        stats.SetStats(id, entry->connection->GetStats());
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryWriter writer(stream);
        stats.Serialize(writer);
    }
    mPendingEvents.push_back(NetEvent::CreateConnectionStats(std::move(bytes)));
}

void ConnectionManagerImpl::SetSimulatorSettings(const BadConnectionSimulatorSettings& settings)
{
    mSimulator->ApplySettings(settings);
}

// Receiving comes before the connections' own update, so that each one already has this tick's
// datagrams when it runs.
void ConnectionManagerImpl::Update()
{
    mSimulator->Update();
    ReceiveDatagrams();
    UpdateConnections();
}

void ConnectionManagerImpl::CollectEvents(std::vector<NetEvent>& events)
{
    events.insert(events.end(), std::make_move_iterator(mPendingEvents.begin()),
                  std::make_move_iterator(mPendingEvents.end()));
    mPendingEvents.clear();
}

// The pointer belongs to the entry and must not be kept past the connection's removal, which any
// Update may bring.
const Connection* ConnectionManagerImpl::FindConnection(ConnectionID id) const
{
    const auto found = mConnectionsById.find(id);
    return found != mConnectionsById.end() ? found->second->connection.get() : nullptr;
}

bool ConnectionManagerImpl::SendDatagram(const IPEndpoint& endpoint, const Packet& packet)
{
    const uint32_t length = packet.GetLength();
    // The second bound leaves room for the checksum: packet and checksum together stay below the
    // size of the local buffer, which is also the size the receiving side reads into.
    if (!ZARN_NET_ASSERT(length < Packet::kCapacity && length < kReceiveBufferLength - kDatagramChecksumLength))
        return false;
    uint8_t datagram[kReceiveBufferLength];
    const uint32_t total = WrapDatagram(*mKeystream, packet.GetBytes(), length, datagram);
    if (total == 0)
        return false;
    return mSimulator->Send(0, datagram, total, endpoint, false);
}

// Reads until nothing is waiting, receiving fails, the count limit is reached or the time budget
// is spent. What is left over waits for the next tick.
void ConnectionManagerImpl::ReceiveDatagrams()
{
    const NetTimer timer(*mClock);
    uint8_t buffer[kReceiveBufferLength];
    // A bad datagram is dropped and the next one read: ending the pass at it would let one such datagram a
    // tick starve every connection.
    for (int received = 0; received < kMaxDatagramsPerTick; ++received)
    {
        uint32_t length = 0;
        IPEndpoint sender;
        // False means that receiving itself failed; having nothing to read is a success with
        // length 0.
        if (!mSimulator->Receive(0, buffer, sizeof(buffer), length, sender))
        {
            // Logged once per run of failures, not every tick. The next successful receive clears
            // the flag, so a later failure is logged again.
            if (!mReceiveFailing)
            {
                mLogger->Log("[zarn_net] Error: Can't receive from the UDP client at all. Closing down.\n");
                mLogger->LogSuperVerbose("[zarn_net] Disconnect All called.\n");
            }
            mReceiveFailing = true;
            DisconnectEveryConnection();
            return;
        }
        mReceiveFailing = false;
        if (length == 0)
            return;
        // A datagram no longer than the checksum carries no packet. It is passed over without a
        // log line but still counts towards the limits.
        if (length > kDatagramChecksumLength)
        {
            const UnwrappedDatagram datagram = UnwrapDatagram(*mKeystream, buffer, length);
            if (!datagram.valid)
            {
                // Limits the log lines per whole second of the clock: 2300000 and 2900000
                // microseconds both fall in second 2 and share one allowance, while 3000001 starts
                // a new one.
                const int64_t second = mClock->NowMicroseconds() / 1000000;
                if (second != mFailedCheckSecond)
                {
                    mFailedCheckSecond = second;
                    mFailedCheckLines = 0;
                }
                if (mFailedCheckLines < kMaxFailedCheckLinesPerSecond)
                {
                    ++mFailedCheckLines;
                    mLogger->Log(
                        "[zarn_net] Packet CRC Failed. Expected CRC:%x, Received CRC:%x, Message Length:%d \n",
                        datagram.carried, datagram.computed, int(datagram.packetLength));
                }
            }
            else
            {
                // An empty sender is treated like an unknown one. A stranger's datagram is only
                // logged; it does not create a connection.
                const auto found = sender.IsEmpty() ? mConnectionsByEndpoint.end() : mConnectionsByEndpoint.find(sender);
                if (found != mConnectionsByEndpoint.end())
                    found->second->connection->Receive(buffer + kDatagramChecksumLength, datagram.packetLength);
                else
                    mLogger->LogSuperVerbose("[zarn_net] Incoming data from unknown connection with IP %s\n",
                                             IPEndpoint::ToLogString());
            }
        }
        // Checked after the datagram is handled, so at least one is read each tick however small
        // the budget.
        if (timer.GetElapsedSeconds() >= kReceiveBudgetSeconds)
            return;
    }
}

void ConnectionManagerImpl::UpdateConnections()
{
    for (auto entry = mConnectionsById.begin(); entry != mConnectionsById.end();)
    {
        // The entry stays alive while its connection runs, whatever the maps do meanwhile.
        const std::shared_ptr<ConnectionEntry> running = entry->second;
        if (running->connection->Update(mPendingEvents))
        {
            ++entry;
            continue;
        }
        const auto byEndpoint = mConnectionsByEndpoint.find(running->endpoint);
        // The endpoint may by now belong to another entry, which must not be removed along with
        // this one.
        if (byEndpoint != mConnectionsByEndpoint.end() && byEndpoint->second == running)
            mConnectionsByEndpoint.erase(byEndpoint);
        // Erasing returns the next entry, which is why the loop header has no increment.
        entry = mConnectionsById.erase(entry);
    }
}
