#pragma once
// The transport's boundary with the platform: one datagram at a time to a peer endpoint on a numbered
// channel, one received datagram with its sender, and two questions about identities. Every implementation
// asks an acceptance predicate (is traffic with this endpoint allowed: the lobby's members) before it sends to
// a peer or hands out what a peer sent. Send and Receive run on the network thread, the identity questions on
// the main thread.

#include "zarn_net/common/ip_endpoint.h"

#include <cstdint>
#include <functional>
#include <memory>

class NetLogger;

using EndpointPredicate = std::function<bool(const IPEndpoint& endpoint)>;

class SendRecv
{
public:
    // The predicate must be set: asking an empty one is a failed check, and refuses.
    SendRecv(std::shared_ptr<NetLogger> logger, EndpointPredicate accepts);
    virtual ~SendRecv() = default;
    SendRecv(const SendRecv&) = delete;
    SendRecv& operator=(const SendRecv&) = delete;

    // True when the datagram was handed on, and also when it was withheld because the predicate refused the
    // destination or the platform offers no way to send; false only when the platform refused it.
    virtual bool Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
                      bool reliable) = 0;
    // False only when receiving is impossible. A length of 0 means nothing was delivered; a datagram is
    // delivered only when it is shorter than the capacity.
    virtual bool Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) = 0;
    // Whether the endpoint is the signed-in user's Steam ID.
    virtual bool IsLocalEndpoint(const IPEndpoint& endpoint) = 0;
    // The endpoint's display name, owned by the platform; null when it has none.
    virtual const char* GetPersonaName(const IPEndpoint& endpoint) = 0;

protected:
    bool Accepts(const IPEndpoint& endpoint) const;
    NetLogger* Logger() const { return mLogger.get(); }
    // The signed-in user's Steam ID as an endpoint equal to this one.
    static bool IsSignedInUser(const IPEndpoint& endpoint);
    // The signed-in user's persona for that user's endpoint, else null.
    static const char* SignedInPersona(const IPEndpoint& endpoint);

private:
    std::shared_ptr<NetLogger> mLogger;
    EndpointPredicate mAccepts;
};
