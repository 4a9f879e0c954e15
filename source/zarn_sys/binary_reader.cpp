/*
 * Decodes little-endian numbers, strings and raw bytes from a borrowed stream. Multi-byte numbers
 * go through one helper that gathers their bytes into an integer, which the typed methods then
 * narrow or reinterpret; single bytes, raw blocks and strings ask the stream directly. The
 * stream's position is the only state, so fields must be read in the order they were written.
 */
#include "zarn_sys/binary_reader.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <cstring>

namespace zarn
{

namespace
{

// The line is that of the typed read, passed down from it, so the log tells which kind of read ran
// short.
void ReportShortRead(int line)
{
    LogPrint("Assert Failed: %s, line %d:", __FILE__, line);
    (void)ZARN_CHECK(false);
}

} // namespace

uint64_t BinaryReader::ReadLittleEndian(int32_t width, int line)
{
    // Zeroed first, since a short read leaves the tail untouched and the tail holds the high
    // bytes. The width must not exceed 8.
    uint8_t bytes[8] = {};
    const int64_t got = m_stream->Read(bytes, static_cast<uint64_t>(width));
    if (got < width)
        ReportShortRead(line);
    uint64_t value = 0;
    // Starting at the last byte makes the result independent of the host's byte order: the bytes
    // 34 12 give 0x12, then 0x1234.
    for (int32_t i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

bool BinaryReader::ReadBoolean()
{
    return ReadByte() != 0;
}

uint8_t BinaryReader::ReadByte()
{
    uint8_t value = 0;
    if (!m_stream->ReadByte(value))
    {
        ReportShortRead(__LINE__);
        return 0;
    }
    return value;
}

int64_t BinaryReader::ReadBytes(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t got = m_stream->Read(buffer, static_cast<uint64_t>(count));
    // Memory streams report -1 at their end; callers add the count to offsets.
    return got < 0 ? 0 : got;
}

char BinaryReader::ReadChar()
{
    return static_cast<char>(ReadByte());
}

int64_t BinaryReader::ReadChars(char* buffer, int64_t count)
{
    return ReadBytes(buffer, count);
}

double BinaryReader::ReadDouble()
{
    const uint64_t bits = ReadLittleEndian(8, __LINE__);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

int16_t BinaryReader::ReadInt16()
{
    return static_cast<int16_t>(ReadLittleEndian(2, __LINE__));
}

int32_t BinaryReader::ReadInt32()
{
    return static_cast<int32_t>(ReadLittleEndian(4, __LINE__));
}

int64_t BinaryReader::ReadInt64()
{
    return static_cast<int64_t>(ReadLittleEndian(8, __LINE__));
}

int8_t BinaryReader::ReadSByte()
{
    return static_cast<int8_t>(ReadChar());
}

float BinaryReader::ReadSingle()
{
    const uint32_t bits = static_cast<uint32_t>(ReadLittleEndian(4, __LINE__));
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string BinaryReader::ReadString()
{
    uint32_t prefix = 0;
    bool complete = false;
    // Five groups of 7 bits cover a 32-bit length; of the fifth, shifted by 28, the low 4 bits
    // count. The bytes AC 02 give 0x2C + (2 << 7) = 300.
    for (int group = 0; group < 5; ++group)
    {
        // A prefix cut off by the end of the stream ends there; strings report nothing.
        uint8_t byte = 0;
        if (!m_stream->ReadByte(byte))
            byte = 0;
        prefix |= static_cast<uint32_t>(byte & 0x7F) << (7 * group);
        if ((byte & 0x80) == 0)
        {
            complete = true;
            break;
        }
    }
    const int32_t length = complete ? static_cast<int32_t>(prefix) : 0;
    if (length <= 0)
        return {};

    // The zero fill ends the text where a short read stopped, since strnlen below finds the first
    // zero.
    char buffer[kMaxStringLength + 1] = {};
    const int32_t kept = length < kMaxStringLength ? length : kMaxStringLength;
    m_stream->Read(buffer, static_cast<uint64_t>(kept));
    if (length > kept)
    {
        // Skip the cut-off part, but never past the end of a stream that holds less than the prefix claims.
        const int64_t left = m_stream->GetLength() - m_stream->GetPosition();
        // A length of 5000 keeps 4095 and leaves 905 to skip; with 100 bytes left in the stream
        // the seek moves by 100.
        const int64_t rest = length - kept;
        if (left > 0)
            m_stream->Seek(rest < left ? rest : left, SeekOrigin::Current);
    }
    return std::string(buffer, strnlen(buffer, static_cast<size_t>(kept)));
}

uint16_t BinaryReader::ReadUInt16()
{
    return static_cast<uint16_t>(ReadLittleEndian(2, __LINE__));
}

uint32_t BinaryReader::ReadUInt32()
{
    return static_cast<uint32_t>(ReadLittleEndian(4, __LINE__));
}

uint64_t BinaryReader::ReadUInt64()
{
    return ReadLittleEndian(8, __LINE__);
}

void BinaryReader::Skip(int32_t count)
{
    m_stream->Seek(count, SeekOrigin::Current);
}

} // namespace zarn
