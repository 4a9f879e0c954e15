#pragma once
// Keeps the latest link figures of every connection for the game: once a second it asks the network thread
// for them, and takes them from the ConnectionStats event that comes back. Main thread only.

#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/util/net_clock.h"

#include <memory>

class ConnectionManager;

class ConnectionStatsCollector final : public NetEventHandler
{
public:
    static constexpr double kRequestIntervalSeconds = 1.0;

    // Registers with the dispatcher, which must outlive the collector. The clock must outlive it too.
    ConnectionStatsCollector(std::shared_ptr<ConnectionManager> manager, NetEventDispatcher& dispatcher,
                             const NetClock& clock = SystemNetClock());
    ~ConnectionStatsCollector() override;

    // Once a frame.
    void Update();
    // Consumes ConnectionStats events only.
    bool HandleNetEvent(const NetEvent& event) override;
    // A cleared record for a connection the latest figures do not name.
    ConnectionStats GetStats(ConnectionID connection) const;

private:
    std::shared_ptr<ConnectionManager> mManager;
    NetTimer mTimer;
    ConnectionStatsMap mStats;
};
