#pragma once
// The traffic of a loaded connection for the network benchmarks: a 1 MiB reliable message and the 1024
// packets a connection sends it in.

#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::vector<uint8_t> MakeMegabytePayload()
{
    std::vector<uint8_t> payload(MessageSplitter::kMaxPayload);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 31 + (i >> 12));
    return payload;
}

inline std::vector<std::vector<uint8_t>> ReliablePacketsOf(const std::vector<uint8_t>& payload)
{
    MessageIds ids;
    OutgoingMessageQueue queue;
    PacketSequencer sequencer;
    MessageSplitter::SplitReliable(ids, 5, payload.data(), uint32_t(payload.size()), queue);
    std::vector<std::vector<uint8_t>> packets;
    while (!queue.IsEmpty())
    {
        const std::unique_ptr<Packet> packet = sequencer.BuildPacket(queue, 0, 0xFFFF);
        packets.emplace_back(packet->GetBytes(), packet->GetBytes() + packet->GetLength());
    }
    return packets;
}
