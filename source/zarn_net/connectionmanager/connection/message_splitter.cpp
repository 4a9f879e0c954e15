/*
 * Checks a payload, takes a message id where one is needed and queues the pieces in index order.
 * Both split functions share the same check and the same cutting loop, and differ in the message
 * they make for each piece. The pieces copy the payload, so the caller's buffer is needed only
 * during the call.
 */
#include "zarn_net/connectionmanager/connection/message_splitter.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"

namespace
{

bool IsSendable(uint8_t channel, const void* data, uint32_t size)
{
    if (!ZARN_NET_ASSERT(channel < Message::kChannelCount))
        return false;
    // The upper limit of 1048576 bytes is exactly 1024 parts of 1024 bytes, the most a message's
    // part count allows.
    return data != nullptr && size > 0 && size <= MessageSplitter::kMaxPayload;
}

template <typename MakePart>
void QueueParts(const uint8_t* bytes, uint32_t size, OutgoingMessageQueue& queue, MakePart makePart)
{
    // Rounds up: 2500 bytes give 3523 / 1024 = 3 parts, of 1024, 1024 and 452 bytes. An exact 2048
    // gives 2 full parts and no empty one.
    const uint32_t count = (size + Message::kMaxLength - 1) / Message::kMaxLength;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = i * Message::kMaxLength;
        const uint32_t length = i + 1 < count ? Message::kMaxLength : size - offset;
        queue.Enqueue(makePart(bytes + offset, length, uint16_t(i), uint16_t(count)));
    }
}

} // namespace

namespace MessageSplitter
{

bool SplitReliable(MessageIds& ids, uint8_t channel, const void* data, uint32_t size, OutgoingMessageQueue& queue)
{
    if (!IsSendable(channel, data, size))
        return false;
    // The id is taken only after the payload has passed the check, since a skipped id would leave
    // a gap that the receiver's in-order delivery waits on.
    const uint16_t id = ids.NextReliable(channel);
    QueueParts(static_cast<const uint8_t*>(data), size, queue,
               [&](const uint8_t* part, uint32_t length, uint16_t index, uint16_t count)
               { return Message::CreateReliablePart(channel, part, length, id, index, count); });
    return true;
}

bool SplitUnreliable(MessageIds& ids, uint8_t channel, const void* data, uint32_t size, OutgoingMessageQueue& queue,
                     int32_t replaceKey)
{
    if (!IsSendable(channel, data, size))
        return false;
    if (size <= Message::kMaxLength)
    {
        // A single message carries no id, so the channel's unreliable counter stays where it is.
        queue.Enqueue(Message::CreateUnreliable(channel, data, size, replaceKey));
        return true;
    }
    const uint16_t id = ids.NextUnreliable(channel);
    QueueParts(static_cast<const uint8_t*>(data), size, queue,
               [&](const uint8_t* part, uint32_t length, uint16_t index, uint16_t count)
               { return Message::CreateUnreliablePart(channel, part, length, id, index, count, replaceKey); });
    return true;
}

} // namespace MessageSplitter
