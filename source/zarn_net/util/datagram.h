#pragma once
// A packet as it travels: a CRC-32 (little-endian) in front of the packet bytes, the whole scrambled with the
// keystream. The checksum is taken with a fixed protocol tag standing where it goes, so it covers tag and
// packet; the tag itself never travels. Nothing here allocates: both directions work in the caller's buffer.

#include "zarn_net/util/encryption.h"

#include <cstdint>

constexpr uint32_t kDatagramChecksumLength = 4;
constexpr uint32_t kDatagramMaxPacketLength = 1167;
constexpr uint32_t kDatagramMaxLength = kDatagramMaxPacketLength + kDatagramChecksumLength;

// Writes the datagram of the packet (1 to kDatagramMaxPacketLength bytes) into out, which holds at least
// length + 4 bytes; its length, or 0 (a failed check) for a packet that is empty or too long.
uint32_t WrapDatagram(const Keystream& keystream, const uint8_t* packet, uint32_t length, uint8_t* out);

struct UnwrappedDatagram
{
    bool valid = false;
    uint32_t carried = 0;  // the checksum the datagram carried
    uint32_t computed = 0; // the checksum of what arrived
    // The packet lies at the datagram's byte kDatagramChecksumLength.
    uint32_t packetLength = 0;
};

// Unscrambles the datagram in place and checks it: valid when the checksums agree and the packet part is
// 1 to kDatagramMaxPacketLength bytes. A datagram of 4 bytes or fewer is left untouched and invalid.
UnwrappedDatagram UnwrapDatagram(const Keystream& keystream, uint8_t* bytes, uint32_t length);
