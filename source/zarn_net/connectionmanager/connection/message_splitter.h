#pragma once
// Cuts an outgoing payload of up to 1 MiB into messages for a connection's outgoing queue. A reliable payload
// always travels in split form under the channel's next reliable id; an unreliable one of at most 1024 bytes
// travels as one single message, a longer one as parts under the channel's next unreliable id. Every part is
// 1024 bytes but the last. An unreliable payload's replace key goes with each of its parts.

#include "zarn_net/connectionmanager/connection/message.h"

#include <cstdint>

class OutgoingMessageQueue;

namespace MessageSplitter
{

constexpr uint32_t kMaxPayload = 1048576;

// False, queueing nothing and using no id, for a null payload, an empty one or one above kMaxPayload; a channel
// of 64 or more is a failed check and is refused as well.
bool SplitReliable(MessageIds& ids, uint8_t channel, const void* data, uint32_t size, OutgoingMessageQueue& queue);
bool SplitUnreliable(MessageIds& ids, uint8_t channel, const void* data, uint32_t size, OutgoingMessageQueue& queue,
                     int32_t replaceKey);

} // namespace MessageSplitter
