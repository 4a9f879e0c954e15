#pragma once
// The messages a connection still has to send, in sending order, and the numbering of its Messages packets
// with the reliable messages each carried until it is acknowledged. Reliability is per packet: the reliable
// messages of a packet found lost go back to the head of the queue, ahead of anything queued meanwhile.

#include "zarn_net/connectionmanager/connection/message.h"
#include "zarn_net/connectionmanager/connection/packet.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class PacketSequencer;

class OutgoingMessageQueue
{
public:
    // Appends. An unreliable payload with a replace key drops every queued unreliable message of the same key
    // and channel, whole or parts of a split one, except the parts of a split payload whose first part has
    // been sent: that one is left to finish, or a link slower than the replacing would never complete one. A
    // single message takes the place of the first one dropped; the first part of a split payload goes to the
    // end, and its later parts follow it. So however fast a sender replaces its payload, a slow link holds at
    // most two of each key, one of them under way. A null message is ignored.
    void Enqueue(std::unique_ptr<Message> message);
    void PushFront(std::unique_ptr<Message> message);
    // Moves messages into the packet from the head on, passing over any that does not fit, until the packet
    // holds more than kFillLimit bytes or the queue ends. Reliable messages go to the sequencer under the
    // packet's sequence number, unreliable ones are freed once written.
    void FillPacket(Packet& packet, PacketSequencer& sequencer);

    size_t GetCount() const { return mMessages.size(); }
    bool IsEmpty() const { return mMessages.empty(); }

    static constexpr uint32_t kFillLimit = 1152;

private:
    using PayloadKey = std::pair<uint8_t, uint16_t>;

    std::list<std::unique_ptr<Message>> mMessages;
    // The split unreliable payloads, by channel and message id, whose first part has been sent while later
    // ones may still wait here.
    std::set<PayloadKey> mStarted;
};

class PacketSequencer
{
public:
    // The next Messages packet: lost reliable messages first, then what fits of the queue. The sequence number
    // then moves on, even when the packet carries no message.
    std::unique_ptr<Packet> BuildPacket(OutgoingMessageQueue& queue, uint16_t ack, uint16_t ackBits);
    // Frees the reliable messages of the packet; nothing for a number that carried none.
    void OnPacketAcked(uint16_t sequence);
    // Moves them to the lost list, to go out again at the head of the queue.
    void OnPacketLost(uint16_t sequence);

    void AddSent(uint16_t sequence, std::unique_ptr<Message> message);
    uint16_t GetNextSequence() const { return mNextSequence; }
    // Reliable messages sent and neither acknowledged nor lost.
    size_t GetUnacknowledgedCount() const;
    size_t GetLostCount() const { return mLost.size(); }

private:
    uint16_t mNextSequence = 0;
    std::map<uint16_t, std::vector<std::unique_ptr<Message>>> mSent;
    std::vector<std::unique_ptr<Message>> mLost;
};
