/*
 * Queues copies of dispatched events until the owner takes them. An event that an earlier handler
 * consumed does not arrive here.
 */
#include "zarn_net/common/net_event_collector.h"

#include "zarn_net/common/net_assert.h"

#include <iterator>

NetEventCollector::NetEventCollector(std::shared_ptr<NetEventDispatcher> dispatcher)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher))
{
}

bool NetEventCollector::HandleNetEvent(const NetEvent& event)
{
    // Types 1 to 21 pass; None and anything from NetEventType_Count on is reported and dropped.
    if (!ZARN_NET_ASSERT(event.mType >= NetEventType_InviteLobbyReceived && event.mType <= NetEventType_Error))
        return false;
    switch (event.mType)
    {
    case NetEventType_LobbyMemberConnected:
    case NetEventType_LobbyMemberDisconnected:
    case NetEventType_Connected:
    case NetEventType_Disconnected:
    case NetEventType_ConnectionStats:
        return false;
    default:
        // Copied, payload included, because the dispatcher clears its own events after the
        // dispatch.
        mEvents.push_back(event);
        return false;
    }
}

void NetEventCollector::TakeEvents(std::vector<NetEvent>& out)
{
    // Moving hands the payloads over without copying them. The moved-from events left behind are
    // then cleared, so none is delivered twice.
    out.insert(out.end(), std::make_move_iterator(mEvents.begin()), std::make_move_iterator(mEvents.end()));
    mEvents.clear();
}
