/*
 * Encodes numbers, strings and raw bytes into a borrowed stream; multi-byte numbers are laid out
 * in a small local buffer and go out in one call, so fields land in call order.
 */
#include "zarn_sys/binary_writer.h"

#include <cstring>

namespace zarn
{

uint64_t BinaryWriter::Write(const void* bytes, uint64_t count)
{
    return m_stream->Write(bytes, count);
}

bool BinaryWriter::WriteByte(uint8_t value)
{
    return m_stream->WriteByte(value);
}

void BinaryWriter::WriteLittleEndian(uint64_t value, int32_t width)
{
    uint8_t bytes[8];
    // The low byte goes first whatever the host's order: 0x1234 in width 2 becomes 34 12.
    for (int32_t i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Write(bytes, static_cast<uint64_t>(width));
}

void BinaryWriter::WriteUInt16(uint16_t value)
{
    WriteLittleEndian(value, 2);
}

void BinaryWriter::WriteUInt32(uint32_t value)
{
    WriteLittleEndian(value, 4);
}

void BinaryWriter::WriteUInt64(uint64_t value)
{
    WriteLittleEndian(value, 8);
}

void BinaryWriter::WriteSingle(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteLittleEndian(bits, 4);
}

void BinaryWriter::WriteLengthPrefixed(const char* text, uint32_t length)
{
    uint32_t prefix = length;
    // A length of 300 goes out as AC 02; a length of 0 still writes one zero byte.
    while (prefix > 0x7F)
    {
        m_stream->WriteByte(static_cast<uint8_t>((prefix & 0x7F) | 0x80));
        prefix >>= 7;
    }
    m_stream->WriteByte(static_cast<uint8_t>(prefix));
    if (length > 0)
        m_stream->Write(text, length);
}

void BinaryWriter::WriteString(const std::string& text)
{
    WriteLengthPrefixed(text.data(), static_cast<uint32_t>(text.size()));
}

void BinaryWriter::WriteCString(const char* text)
{
    WriteLengthPrefixed(text, static_cast<uint32_t>(std::strlen(text)));
}

// Goes to the stream directly, as strings do, so an override of Write sees the multi-byte numbers
// but not these bytes.
uint64_t BinaryWriter::WriteBytes(const void* bytes, uint64_t count)
{
    return m_stream->Write(bytes, count);
}

} // namespace zarn
