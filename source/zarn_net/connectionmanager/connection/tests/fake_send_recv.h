/*
 * Stands in for the network behind SendRecv: Send copies outgoing bytes into a list, and Receive
 * hands out one queued datagram per call, oldest first. The failure flags, the hook and the queue
 * are public and looked at during the call, so a test can change them between calls or from inside
 * the hook.
 */
#pragma once
// A platform send and receive in memory: what is sent is recorded, what the test queues is received, and
// either direction can be made to fail.

#include "zarn_net/connectionmanager/platform/sendrecv.h"

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace connectiontest
{

struct Datagram
{
    IPEndpoint endpoint;
    std::vector<uint8_t> bytes;
};

class FakeSendRecv final : public SendRecv
{
public:
    FakeSendRecv() : SendRecv(nullptr, [](const IPEndpoint&) { return true; }) {}

    bool Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
              bool reliable) override
    {
        lastChannel = channel;
        lastReliable = reliable;
        // Recorded before failSends is consulted, so a send that reports failure still appears in
        // the list.
        sent.push_back({destination, std::vector<uint8_t>(bytes, bytes + length)});
        return !failSends;
    }
    bool Receive(int32_t, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override
    {
        ++receiveCalls;
        // The hook can queue a datagram that this same call then delivers, or set failReceives to
        // make this call fail.
        if (onReceive)
            onReceive();
        length = 0;
        if (failReceives)
            return false;
        // Nothing to deliver is a success with length 0, not a failure. A datagram must be smaller
        // than the capacity: given 1200, one of 1199 bytes is delivered, while one of 1200 stays
        // at the front.
        if (inbound.empty() || inbound.front().bytes.size() >= capacity)
            return true;
        std::memcpy(buffer, inbound.front().bytes.data(), inbound.front().bytes.size());
        length = uint32_t(inbound.front().bytes.size());
        sender = inbound.front().endpoint;
        inbound.pop_front();
        return true;
    }
    bool IsLocalEndpoint(const IPEndpoint& endpoint) override { return endpoint == local; }
    const char* GetPersonaName(const IPEndpoint& endpoint) override
    {
        return endpoint == local ? "Local" : nullptr;
    }

    void Queue(const IPEndpoint& from, std::vector<uint8_t> bytes) { inbound.push_back({from, std::move(bytes)}); }

    std::vector<Datagram> sent;
    std::deque<Datagram> inbound;
    bool failSends = false;
    bool failReceives = false;
    int receiveCalls = 0;
    // Runs at every receive, before it looks at the queue.
    std::function<void()> onReceive;
    int32_t lastChannel = -1;
    bool lastReliable = false;
    IPEndpoint local = IPEndpoint::FromSteamID(1);
};

} // namespace connectiontest
