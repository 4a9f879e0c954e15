// The networking messages interface over the broker link of the running client, and the callbacks the link
// collects, which reach their listeners through the callback pump on the main thread.

#include "platform/steam/broker_link.h"
#include "platform/steam/standalone_state.h"
#include "platform/steam/steam_interfaces.h"

#include <cstring>

namespace
{

bool SteamIdOf(const steam::SteamNetworkingIdentity& identity, uint64_t& id)
{
    if (identity.type != steam::k_ESteamNetworkingIdentityType_SteamID || identity.size != int32_t(sizeof(id)))
        return false;
    std::memcpy(&id, identity.address, sizeof(id));
    return id != 0;
}

} // namespace

namespace steam
{

int32_t ISteamNetworkingMessages::SendMessageToUser(const SteamNetworkingIdentity& identity, const void* data,
                                                    uint32_t size, int32_t /*sendFlags*/, int32_t remoteChannel)
{
    uint64_t to = 0;
    if (!SteamIdOf(identity, to))
        return k_EResultInvalidParam;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    if (link == nullptr)
        return k_EResultNoConnection;
    return link->SendMessage(to, remoteChannel, data, size);
}

int32_t ISteamNetworkingMessages::ReceiveMessagesOnChannel(int32_t channel, SteamNetworkingMessage_t** messages,
                                                           int32_t max)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr ? link->ReceiveMessages(channel, messages, max) : 0;
}

bool ISteamNetworkingMessages::AcceptSessionWithUser(const SteamNetworkingIdentity& identity)
{
    uint64_t user = 0;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return SteamIdOf(identity, user) && link != nullptr && link->AcceptSession(user);
}

bool ISteamNetworkingMessages::CloseSessionWithUser(const SteamNetworkingIdentity& identity)
{
    uint64_t user = 0;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return SteamIdOf(identity, user) && link != nullptr && link->CloseSession(user);
}

} // namespace steam

namespace steam::internal
{

void PostLinkCallbacks()
{
    const std::shared_ptr<BrokerLink> link = NetworkLink();
    if (link == nullptr)
        return;
    std::vector<LinkCallback> callbacks;
    link->TakeCallbacks(callbacks);
    for (const LinkCallback& callback : callbacks)
    {
        if (callback.call == 0)
            PostCallback(callback.callbackId, callback.record.data(), callback.record.size());
        else
            PostCallResult(callback.call, callback.record.data(), callback.record.size(), false, 0);
    }
}

} // namespace steam::internal
