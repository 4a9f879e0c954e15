#pragma once
// The peer connections of one network game and the wire they share. Each connection's packets leave as
// checksummed, scrambled datagrams through the bad-connection simulator and the platform on platform channel
// 0; each tick reads the datagrams that arrived, drops the damaged, the foreign and those of peers of another
// version before any connection sees them, hands the rest to the connection of their sender's endpoint and lets
// every connection run. What the connections report is collected as NetEvents. Network thread only, no lock.

#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/connectionmanager/connection/connection.h"
#include "zarn_net/util/encryption.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class NetLogger;
class SendRecv;

class ConnectionManagerImpl
{
public:
    static constexpr uint32_t kReceiveBufferLength = 1200;
    // A tick stops receiving after this much time, or this many datagrams, whichever comes first: a peer that
    // floods the wire can slow the tick but never hold it.
    static constexpr double kReceiveBudgetSeconds = 0.1;
    static constexpr int kMaxDatagramsPerTick = 1024;
    // Datagrams that fail their check are each logged, up to this many a second: every one is read and dropped,
    // so a peer sending garbage as fast as the wire takes would otherwise write the log as fast as it sends.
    static constexpr int kMaxFailedCheckLinesPerSecond = 10;

    // The keystream comes from the network version, which every peer of the game shares. The logger must be
    // given (a failed check otherwise, and nothing is logged). The clock must outlive the manager.
    ConnectionManagerImpl(std::shared_ptr<NetLogger> logger, std::shared_ptr<SendRecv> sendRecv,
                          const char* networkVersion, const NetClock& clock = SystemNetClock());
    ~ConnectionManagerImpl();
    ConnectionManagerImpl(const ConnectionManagerImpl&) = delete;
    ConnectionManagerImpl& operator=(const ConnectionManagerImpl&) = delete;

    // A connection to the endpoint under the id, which must be new. An endpoint that has a connection already
    // gets no second one: the id then stays silent.
    void Connect(ConnectionID id, const IPEndpoint& endpoint);
    // Graceful end; nothing for an id without a connection.
    void Disconnect(ConnectionID id);
    // Forgets what the simulator holds to and from the endpoint, then one Disconnect packet.
    void DisconnectNow(ConnectionID id);
    void DisconnectAll();
    void SendReliable(ConnectionID id, uint8_t channel, const std::vector<uint8_t>& data);
    void SendUnreliable(ConnectionID id, uint8_t channel, const std::vector<uint8_t>& data, int32_t replaceKey);
    // Appends one ConnectionStats event with the figures of every connection.
    void CollectConnectionStats();
    void SetSimulatorSettings(const BadConnectionSimulatorSettings& settings);
    // The tick: the simulator, the datagrams that arrived, then every connection.
    void Update();
    // Appends the tick's events in the order they arose and forgets them.
    void CollectEvents(std::vector<NetEvent>& events);

    // Null for an id without a connection.
    const Connection* FindConnection(ConnectionID id) const;
    size_t GetConnectionCount() const { return mConnectionsById.size(); }
    const BadConnectionSimulator& GetSimulator() const { return *mSimulator; }

private:
    struct ConnectionEntry
    {
        IPEndpoint endpoint;
        std::unique_ptr<Connection> connection;
    };

    void CreateConnection(ConnectionID id, const IPEndpoint& endpoint, bool initiator);
    bool SendDatagram(const IPEndpoint& endpoint, const Packet& packet);
    void ReceiveDatagrams();
    void UpdateConnections();
    void DisconnectEveryConnection();

    std::shared_ptr<NetLogger> mLogger;
    std::unique_ptr<BadConnectionSimulator> mSimulator;
    std::map<ConnectionID, std::shared_ptr<ConnectionEntry>> mConnectionsById;
    std::map<IPEndpoint, std::shared_ptr<ConnectionEntry>> mConnectionsByEndpoint;
    std::unique_ptr<Keystream> mKeystream;
    std::vector<NetEvent> mPendingEvents;
    const NetClock* mClock;
    // Set while every receive fails, so that the failure is logged once, not every tick.
    bool mReceiveFailing = false;
    // The second the failed-check lines are counted in, and how many it has had.
    int64_t mFailedCheckSecond = -1;
    int mFailedCheckLines = 0;
};
