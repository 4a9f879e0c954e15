/*
 * Polls for link figures and caches the last answer. Update only sends a request through the
 * manager; the reply arrives later as an event through the dispatcher, so GetStats can lag behind
 * by a request interval plus the round trip.
 */
#include "zarn_net/connectionmanager/connection_stats_collector.h"

#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/vector_stream.h"

ConnectionStatsCollector::ConnectionStatsCollector(std::shared_ptr<ConnectionManager> manager,
                                                   NetEventDispatcher& dispatcher, const NetClock& clock)
    : NetEventHandler(0), mManager(std::move(manager)), mTimer(clock)
{
    dispatcher.RegisterHandler(this);
}

ConnectionStatsCollector::~ConnectionStatsCollector()
{
    // The dispatcher was given a bare pointer to this object, so it must be withdrawn before the
    // object goes.
    Unregister();
}

void ConnectionStatsCollector::Update()
{
    // Strictly greater: at exactly 1.0 s the request waits for a later frame.
    if (!(mTimer.GetElapsedSeconds() > kRequestIntervalSeconds))
        return;
    mTimer.Reset();
    if (mManager != nullptr)
        mManager->RequestConnectionStats();
}

bool ConnectionStatsCollector::HandleNetEvent(const NetEvent& event)
{
    if (event.mType != NetEventType_ConnectionStats)
        return false;
    zarn::StdVectorStream stream(event.mData);
    zarn::BinaryReader reader(stream);
    mStats.Deserialize(reader);
    return true;
}

ConnectionStats ConnectionStatsCollector::GetStats(ConnectionID connection) const
{
    return mStats.GetStats(connection);
}
