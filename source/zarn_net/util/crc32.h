#pragma once
// The checksum of datagrams, registries and the network version: the standard CRC-32 (IEEE 802.3, reflected,
// as zlib computes it).

#include <cstdint>

namespace zarn
{

// Continues the running value over the bytes: a fresh checksum starts at 0, and feeding consecutive pieces
// gives the checksum of their concatenation. A null pointer gives 0 whatever the running value; no bytes give
// the running value back.
uint32_t Crc32(uint32_t crc, const void* bytes, uint32_t count);

// The value's 4 little-endian bytes fed into the running value, the form the registries number entries in.
uint32_t Crc32UInt32(uint32_t crc, uint32_t value);

} // namespace zarn
