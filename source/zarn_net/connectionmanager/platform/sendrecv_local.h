#pragma once
// The send and receive of a Local game, which has no peers: every send succeeds and goes nowhere, nothing is
// ever received.

#include "zarn_net/connectionmanager/platform/sendrecv.h"

class SendRecv_Local final : public SendRecv
{
public:
    using SendRecv::SendRecv;

    bool Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
              bool reliable) override;
    bool Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override;
    bool IsLocalEndpoint(const IPEndpoint& endpoint) override;
    const char* GetPersonaName(const IPEndpoint& endpoint) override;
};
