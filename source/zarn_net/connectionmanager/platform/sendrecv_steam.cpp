/*
 * Carries datagrams over Steam networking messages and lets the acceptance predicate decide at
 * three points: before a send, on each received message, and when a peer asks for a session. Send
 * and Receive run on the network thread while the session callbacks come from the main thread's
 * pump, so the predicate is asked from both. The interfaces are fetched anew on each call, because
 * they become null once the client shuts down.
 */
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"

#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"

#include <cstring>

SendRecv_Steam::SendRecv_Steam(std::shared_ptr<NetLogger> logger, EndpointPredicate accepts)
    : SendRecv(std::move(logger), std::move(accepts)), mSessionRequest(this, &SendRecv_Steam::OnSessionRequest),
      mSessionFailed(this, &SendRecv_Steam::OnSessionFailed)
{
    // The age limit, in seconds, is so large that existing ping data of any realistic age still
    // counts as current.
    if (steam::ISteamNetworkingUtils* utils = steam::SteamNetworkingUtils())
        utils->CheckPingDataUpToDate(1e10f);
}

bool SendRecv_Steam::Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
                          bool reliable)
{
    if (!Accepts(destination))
        return true;
    steam::ISteamNetworkingMessages* messages = steam::SteamNetworkingMessages();
    if (messages == nullptr)
        return true;
    const int32_t flags = kSendFlags | (reliable ? steam::k_nSteamNetworkingSend_Reliable : 0);
    const int32_t result = messages->SendMessageToUser(destination.AsIdentity(), bytes, length, flags, channel);
    // A full send queue or an ignored message counts as handed on, like a datagram lost on the
    // way. Returning false is graver: the connection manager's tests show it ending the
    // connection.
    if (result == steam::k_EResultOK || result == steam::k_EResultLimitExceeded || result == steam::k_EResultIgnored)
        return true;
    if (NetLogger* logger = Logger())
        logger->Log("[zarn_net] Failed sending message. EResult: %d.", result);
    return false;
}

bool SendRecv_Steam::Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender)
{
    length = 0;
    steam::ISteamNetworkingMessages* messages = steam::SteamNetworkingMessages();
    if (messages == nullptr)
        return true;
    // With 67 refused datagrams ahead of a good one, the first call drops 64 and reports length 0;
    // the next drops 3 and delivers the good one.
    for (int dropped = 0; dropped < kMaxDroppedPerReceive; ++dropped)
    {
        steam::SteamNetworkingMessage_t* message = nullptr;
        if (messages->ReceiveMessagesOnChannel(channel, &message, 1) != 1 || message == nullptr)
            return true;
        const IPEndpoint from = IPEndpoint::FromIdentity(message->identityPeer);
        // The size test is strict: 1199 bytes fit a capacity of 1200, 1200 do not. The Steam ID
        // check stands last so that it can fail only for a message that would otherwise be
        // delivered.
        const bool deliver = Accepts(from) && message->size < capacity && buffer != nullptr &&
                             ZARN_NET_ASSERT_MSG(from.IsSteamID(),
                                                 "Expected a steam ID when receiving messages from remote clients");
        if (deliver)
        {
            std::memcpy(buffer, message->data, message->size);
            length = message->size;
            sender = from;
        }
        // Releasing ends the use of message->data, so it follows the copy; dropped messages need
        // it too.
        message->Release();
        if (deliver)
            return true;
    }
    return true;
}

bool SendRecv_Steam::IsLocalEndpoint(const IPEndpoint& endpoint)
{
    return IsSignedInUser(endpoint);
}

const char* SendRecv_Steam::GetPersonaName(const IPEndpoint& endpoint)
{
    if (!endpoint.IsSteamID())
        return nullptr;
    if (IsSignedInUser(endpoint))
        return SignedInPersona(endpoint);
    steam::ISteamFriends* friends = steam::SteamFriends();
    return friends != nullptr ? friends->GetFriendPersonaName(endpoint.GetSteamID()) : nullptr;
}

void SendRecv_Steam::OnSessionRequest(steam::SteamNetworkingMessagesSessionRequest_t* request)
{
    const IPEndpoint peer = IPEndpoint::FromIdentity(request->identityRemote);
    if (!ZARN_NET_ASSERT(!peer.IsEmpty()) || !ZARN_NET_ASSERT(peer.IsSteamID()) ||
        !ZARN_NET_ASSERT(!IsSignedInUser(peer)))
        return;
    NetLogger* logger = Logger();
    // The answer is given once per request: a peer refused here is not accepted retroactively when
    // it joins the lobby later.
    if (Accepts(peer))
    {
        if (logger != nullptr)
            logger->LogSuperVerbose("[zarn_net] Accepting connection to %s\n", IPEndpoint::ToLogString());
        if (steam::ISteamNetworkingMessages* messages = steam::SteamNetworkingMessages())
            messages->AcceptSessionWithUser(peer.AsIdentity());
    }
    else if (logger != nullptr)
        logger->LogSuperVerbose("[zarn_net] For now, NOT Accepting connection to %s\n", IPEndpoint::ToLogString());
}

void SendRecv_Steam::OnSessionFailed(steam::SteamNetworkingMessagesSessionFailed_t* /*failure*/)
{
    // Nothing is torn down here; kSendFlags lets a later send restart the session.
    if (NetLogger* logger = Logger())
        logger->LogSuperVerbose("[zarn_net] OnP2PSessionConnectFail called\n");
}
