#pragma once
// Last in every dispatch: gathers the events that the game layer receives from the client's per-frame
// update. Lobby membership, connection and link-statistics events stay inside the transport. It never
// consumes an event.

#include "zarn_net/common/net_event_dispatcher.h"

#include <memory>
#include <vector>

class NetEventCollector final : public RegisteredNetEventHandler
{
public:
    static constexpr int32_t kPriority = -100;

    // Registers itself with the dispatcher.
    explicit NetEventCollector(std::shared_ptr<NetEventDispatcher> dispatcher);

    bool HandleNetEvent(const NetEvent& event) override;

    // Appends the events collected since the last call, in order, and forgets them (keeping the storage).
    void TakeEvents(std::vector<NetEvent>& out);

private:
    std::vector<NetEvent> mEvents;
};
