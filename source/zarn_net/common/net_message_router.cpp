/*
 * Sorts incoming data by the receiver id at its front. The router reads the id, looks the receiver
 * up in a process-wide map, then passes the same reader on, already past the id, so the receiver
 * sees only its own body. The lookup happens per message, so a receiver may register before or
 * after the router is made.
 */
#include "zarn_net/common/net_message_router.h"

#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

std::map<uint32_t, NetMessageReceiver*>& NetMessageReceiverRegistry::Receivers()
{
    // Built on first use, so a registration made during static initialization already finds a
    // constructed map.
    static std::map<uint32_t, NetMessageReceiver*> sReceivers;
    return sReceivers;
}

void NetMessageReceiverRegistry::Register(uint32_t id, NetMessageReceiver* receiver)
{
    // Null erases instead of being stored, so a null from Find means only that the id is absent.
    if (receiver == nullptr)
        Receivers().erase(id);
    else
        Receivers()[id] = receiver;
}

void NetMessageReceiverRegistry::Unregister(uint32_t id)
{
    Receivers().erase(id);
}

NetMessageReceiver* NetMessageReceiverRegistry::Find(uint32_t id)
{
    const auto found = Receivers().find(id);
    return found != Receivers().end() ? found->second : nullptr;
}

NetMessageRouter::NetMessageRouter(std::shared_ptr<NetEventDispatcher> dispatcher)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher))
{
}

bool NetMessageRouter::HandleNetEvent(const NetEvent& event)
{
    if (event.mType != NetEventType_DataReceived || event.mChannel != kChannel)
        return false;
    if (event.mClientID == InvalidClientID)
        return true;
    zarn::StdVectorStream stream(event.mData);
    zarn::BitStreamReader reader(stream);
    uint32_t id = 0;
    if (!reader.ReadUInt32(id))
        return true;
    NetMessageReceiver* receiver = NetMessageReceiverRegistry::Find(id);
    if (receiver != nullptr && receiver->ReadMessage(reader))
        receiver->HandleMessage(event.mClientID);
    return true;
}
