/*
 * Moves the small identifiers between variables and the wire. Each reader decodes into a local and
 * assigns the output only after the whole value has arrived, which is how a value preset by the
 * caller survives a short read. Fields carry no tag or length of their own, so both sides must
 * handle them in the same order and width.
 */
#include "zarn_net/common/network_ids.h"

#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/bit_stream.h"

namespace zarn
{

void SerializeID8(int32_t value, BitStreamWriter& writer)
{
    // A negative value widens to one too large for the field, which the writer refuses.
    writer.WriteBits(uint64_t(uint32_t(value)), 8);
}

bool DeserializeID8(BitStreamReader& reader, int32_t& out)
{
    uint8_t value = 0;
    if (!reader.ReadUInt8(value))
        return false;
    // Widened without sign: the byte 0xFF becomes 255, which is InvalidClientID and
    // InvalidPlayerID, and not -1.
    out = int32_t(value);
    return true;
}

void SerializeUInt8(uint8_t value, BitStreamWriter& writer)
{
    writer.WriteUInt8(value);
}

bool DeserializeUInt8(BitStreamReader& reader, uint8_t& out)
{
    uint8_t value = 0;
    if (!reader.ReadUInt8(value))
        return false;
    out = value;
    return true;
}

void SerializeUInt16(uint16_t value, BitStreamWriter& writer)
{
    writer.WriteUInt16(value);
}

bool DeserializeUInt16(BitStreamReader& reader, uint16_t& out)
{
    uint16_t value = 0;
    if (!reader.ReadUInt16(value))
        return false;
    out = value;
    return true;
}

void SerializeInputID(InputID value, BitStreamWriter& writer)
{
    writer.WriteInt32(value, 32);
}

bool DeserializeInputID(BitStreamReader& reader, InputID& out)
{
    int32_t value = 0;
    if (!reader.ReadInt32(value, 32))
        return false;
    out = value;
    return true;
}

void WriteStreamUInt16(BinaryWriter& writer, uint16_t value)
{
    writer.WriteUInt16(value);
}

bool ReadStreamUInt16(BinaryReader& reader, uint16_t& out)
{
    // Raw bytes: a short stream is the peer's fault, not a failed check.
    uint8_t bytes[2];
    if (reader.ReadBytes(bytes, sizeof(bytes)) != int64_t(sizeof(bytes)))
        return false;
    // Built from single bytes, so the machine's own byte order does not matter: 0x34, 0x12 gives
    // 0x34 | 0x1200 = 0x1234.
    out = uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

} // namespace zarn
