/*
 * Builds the wider values out of U8, so the byte order is little-endian whatever the machine's
 * own, and each call returns the writer so that calls chain.
 */
#include "assets/byte_writer.h"

#include <cstring>

namespace zarnassets
{

ByteWriter& ByteWriter::U8(uint32_t value)
{
    data.push_back(static_cast<char>(value & 0xff));
    return *this;
}

ByteWriter& ByteWriter::U16(uint32_t value)
{
    return U8(value).U8(value >> 8);
}

ByteWriter& ByteWriter::U32(uint32_t value)
{
    return U16(value).U16(value >> 16);
}

ByteWriter& ByteWriter::F32(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return U32(bits);
}

ByteWriter& ByteWriter::String(const std::string& text)
{
    uint64_t length = text.size();
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes AC 02. An empty text still writes one 0 byte.
    do
    {
        const uint32_t low = length & 0x7f;
        length >>= 7;
        U8(length != 0 ? low | 0x80 : low);
    } while (length != 0);
    data += text;
    return *this;
}

ByteWriter& ByteWriter::Bytes(const std::string& bytes)
{
    data += bytes;
    return *this;
}

} // namespace zarnassets
