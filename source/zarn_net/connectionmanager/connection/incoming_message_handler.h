#pragma once
// The receiving side of a connection: each accepted Messages packet is parsed and its messages go to the
// unreliable or the in-order reliable queue, which put split messages together and hand complete payloads to
// the connection. Unreliable payloads come out as they complete (an incomplete one is dropped 1 s after its
// last part); reliable ones exactly once, in the order of their ids, at most one per channel per delivery.

#include "zarn_net/connectionmanager/connection/message_reconstruction.h"
#include "zarn_net/connectionmanager/connection/packet.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The payload bytes are valid only during the call.
using MessageDeliveryCallback = std::function<void(uint8_t channel, const uint8_t* data, uint32_t length)>;

class UnreliableQueue
{
public:
    static constexpr double kIncompleteLifetimeSeconds = 1.0;

    UnreliableQueue(ReassemblyBudget& budget, const NetClock& clock) : mBudget(budget), mClock(clock) {}
    ~UnreliableQueue();

    // A message the budget has no room for is dropped. now: microseconds on the connection's clock.
    void Add(std::unique_ptr<Message> message, int64_t now);
    void Add(std::unique_ptr<Message> message) { Add(std::move(message), mClock.NowMicroseconds()); }
    // Complete split messages by channel and id, then every single message in arrival order.
    void Deliver(const MessageDeliveryCallback& callback);

private:
    ReassemblyBudget& mBudget;
    const NetClock& mClock;
    std::vector<std::unique_ptr<Message>> mSingles;
    std::map<uint8_t, std::map<uint16_t, std::unique_ptr<MessageReconstruction>>> mSplit;
};

class InOrderReliableQueue
{
public:
    explicit InOrderReliableQueue(ReassemblyBudget& budget) : mBudget(budget) {}

    // A message of an id delivered before is freed; one the budget has no room for marks the budget overrun.
    void Add(std::unique_ptr<Message> message, int64_t now = 0);
    // Per channel, the message of its next id when it is complete.
    void Deliver(const MessageDeliveryCallback& callback);

private:
    struct Channel
    {
        uint16_t nextId = 0;
        std::map<uint16_t, std::unique_ptr<MessageReconstruction>> messages;
    };
    ReassemblyBudget& mBudget;
    std::map<uint8_t, Channel> mChannels;
};

class IncomingMessageHandler
{
public:
    explicit IncomingMessageHandler(const NetClock& clock = SystemNetClock())
        : mClock(clock), mUnreliable(mBudget, clock), mReliable(mBudget)
    {
    }

    void HandleMessagesPacket(std::unique_ptr<Packet> packet);
    // The same for a packet read where it lies.
    void HandleMessagesPacket(const PacketView& packet);
    void Deliver(const MessageDeliveryCallback& callback);

    const ReassemblyBudget& GetBudget() const { return mBudget; }

private:
    const NetClock& mClock;
    ReassemblyBudget mBudget;
    UnreliableQueue mUnreliable;
    InOrderReliableQueue mReliable;
    std::vector<std::unique_ptr<Message>> mScratch;
};
