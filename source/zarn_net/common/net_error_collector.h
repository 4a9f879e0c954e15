#pragma once
// Remembers every failure the transport reports: each Error event with a code other than OK is logged and
// kept, in order, for the client's life. It never consumes an event.

#include "zarn_net/common/net_event_dispatcher.h"

#include <deque>
#include <memory>

class NetErrorCollector final : public RegisteredNetEventHandler
{
public:
    static constexpr int32_t kPriority = -50;

    struct Record
    {
        int32_t code = NetworkError_OK;
        int32_t detail = 0;
        InputID input = InvalidInputID;
    };

    // Registers itself with the dispatcher.
    NetErrorCollector(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger);

    bool HandleNetEvent(const NetEvent& event) override;

    // The first failure of the client's life; OK when there was none.
    int32_t GetFirstError() const;
    const std::deque<Record>& GetErrors() const { return mErrors; }

private:
    std::shared_ptr<NetLogger> mLogger;
    std::deque<Record> mErrors;
};
