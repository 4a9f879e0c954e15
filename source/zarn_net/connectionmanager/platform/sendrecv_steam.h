#pragma once
// Datagrams through the Steam client's networking messages. A peer's first datagram opens a session, which is
// accepted when the predicate accepts the peer and otherwise left unanswered; a datagram from a refused peer,
// or one that does not fit the buffer, is released unread and the next one is read in its place.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"

class SendRecv_Steam final : public SendRecv
{
public:
    // Send flags of every datagram: a broken session restarts by itself.
    static constexpr int32_t kSendFlags = steam::k_nSteamNetworkingSend_AutoRestartBrokenSession;
    // Datagrams one Receive drops at most before it reports nothing, leaving the rest for the next call.
    static constexpr int kMaxDroppedPerReceive = 64;

    // Main thread: the session callbacks are registered with the client's pump.
    SendRecv_Steam(std::shared_ptr<NetLogger> logger, EndpointPredicate accepts);

    bool Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
              bool reliable) override;
    bool Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override;
    bool IsLocalEndpoint(const IPEndpoint& endpoint) override;
    const char* GetPersonaName(const IPEndpoint& endpoint) override;

private:
    void OnSessionRequest(steam::SteamNetworkingMessagesSessionRequest_t* request);
    void OnSessionFailed(steam::SteamNetworkingMessagesSessionFailed_t* failure);

    steam::Callback<SendRecv_Steam, steam::SteamNetworkingMessagesSessionRequest_t> mSessionRequest;
    steam::Callback<SendRecv_Steam, steam::SteamNetworkingMessagesSessionFailed_t> mSessionFailed;
};
