#pragma once
// The lobby chat message by which the host tells one member to leave: the letters "MURE", a kind byte (0, a
// kick) and the recipient's endpoint text (a bit-stream string). Only the first 128 bytes of a chat message
// are read; one of 5 bytes or fewer is none.

#include "zarn_net/common/ip_endpoint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class KickMessageRead
{
    Kick,
    TooSmall,
    UnreadableHeader,
    // Another kind: ignored without a word.
    OtherKind,
    UnreadableRecipient,
};

constexpr size_t kKickMessageReadLimit = 128;

// Empties the buffer first.
void WriteKickMessage(const IPEndpoint& recipient, std::vector<uint8_t>& out);
// The recipient is set only for Kick.
KickMessageRead ReadKickMessage(const uint8_t* bytes, size_t size, IPEndpoint& recipient);
