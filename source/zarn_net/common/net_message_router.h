#pragma once
// Channel 59 carries messages addressed to receivers by a 32-bit id (most significant bit first) followed by
// the receiver's own body. The router consumes every DataReceived event on that channel and hands the message
// to the registered receiver when the sending connection belongs to a known client; a message that is short
// or names no receiver is dropped silently.

#include "zarn_net/common/net_event_dispatcher.h"

#include <cstdint>
#include <map>
#include <memory>

namespace zarn
{
class BitStreamReader;
}

class NetMessageReceiver
{
public:
    virtual ~NetMessageReceiver() = default;
    // Called after a successful ReadMessage, with the sending client.
    virtual void HandleMessage(ClientID client) = 0;
    // Reads the body from the reader, positioned after the receiver id; false drops the message.
    virtual bool ReadMessage(zarn::BitStreamReader& reader) = 0;
};

// The receivers by id, for the whole process. Main thread only.
class NetMessageReceiverRegistry
{
public:
    // Replaces a receiver registered under the id. The receiver must outlive its registration.
    static void Register(uint32_t id, NetMessageReceiver* receiver);
    static void Unregister(uint32_t id);
    // Null when none is registered under the id.
    static NetMessageReceiver* Find(uint32_t id);

private:
    static std::map<uint32_t, NetMessageReceiver*>& Receivers();
};

class NetMessageRouter final : public RegisteredNetEventHandler
{
public:
    static constexpr uint8_t kChannel = 59;
    static constexpr int32_t kPriority = 0;

    // Registers itself with the dispatcher.
    explicit NetMessageRouter(std::shared_ptr<NetEventDispatcher> dispatcher);

    bool HandleNetEvent(const NetEvent& event) override;

private:
};
