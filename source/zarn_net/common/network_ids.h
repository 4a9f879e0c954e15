#pragma once
// The small identifiers by which the network side names machines, players, inputs and connections, the
// wrap-around comparison of sequence numbers, and the codecs that put these values on the bit streams (most
// significant bit first) and byte streams (little-endian) of the wire. Readers return false when the data
// runs short and leave their output as it was, so callers preset the invalid value before reading.

#include <cstdint>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
class BinaryReader;
class BinaryWriter;
} // namespace zarn

// One per machine in the game, 8 bits on the wire; the host is always 0 and hands out 1 to 254.
using ClientID = int32_t;
// A player slot, 8 bits on the wire.
using PlayerID = int32_t;
// The local input device that drives a player, 32 bits on the wire.
using InputID = int32_t;
// The network thread's handle of a peer connection; never on the wire.
using ConnectionID = int32_t;

constexpr ClientID InvalidClientID = 255;
constexpr ClientID HostClientID = 0;
constexpr PlayerID InvalidPlayerID = 255;
constexpr InputID InvalidInputID = -1;
constexpr ConnectionID InvalidConnectionID = -1;

namespace zarn
{

// Positive when a is newer than b, 0 when equal, negative when older, over the wrap. Two numbers exactly half
// the range apart compare as older in both orders.
constexpr int CompareSeqNr8(uint8_t a, uint8_t b)
{
    return int(int8_t(uint8_t(a - b)));
}
constexpr int CompareSeqNr16(uint16_t a, uint16_t b)
{
    return int(int16_t(uint16_t(a - b)));
}

// A ClientID or PlayerID in 8 bits; the value must be below 256.
void SerializeID8(int32_t value, BitStreamWriter& writer);
bool DeserializeID8(BitStreamReader& reader, int32_t& out);
void SerializeUInt8(uint8_t value, BitStreamWriter& writer);
bool DeserializeUInt8(BitStreamReader& reader, uint8_t& out);
void SerializeUInt16(uint16_t value, BitStreamWriter& writer);
bool DeserializeUInt16(BitStreamReader& reader, uint16_t& out);
// Two's complement in 32 bits; -1 reads back as -1.
void SerializeInputID(InputID value, BitStreamWriter& writer);
bool DeserializeInputID(BitStreamReader& reader, InputID& out);

// A blob version as one little-endian 16-bit word.
void WriteStreamUInt16(BinaryWriter& writer, uint16_t value);
bool ReadStreamUInt16(BinaryReader& reader, uint16_t& out);

} // namespace zarn
