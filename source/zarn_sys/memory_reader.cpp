/*
 * Reads values from a byte buffer at a moving position, with Fits as the bounds check. A read that
 * does not fit moves the position to the end, so later non-empty reads through Copy fail too and
 * give zeros.
 */
#include "zarn_sys/memory_reader.h"

#include "zarn_sys/assert.h"

#include <cstring>

bool cMemoryReader::Fits(uint32_t count)
{
    // Comparing with the bytes left avoids a sum that a huge count could overflow; the first test
    // keeps the subtraction from wrapping.
    if (ZARN_CHECK(m_position <= m_size && count <= m_size - m_position))
        return true;
    m_position = m_size;
    return false;
}

IReader& cMemoryReader::Copy(void* out, uint32_t count)
{
    if (count == 0)
        return *this;
    if (!Fits(count))
    {
        std::memset(out, 0, count);
        return *this;
    }
    std::memcpy(out, m_data + m_position, count);
    m_position += count;
    return *this;
}

IReader& cMemoryReader::ReadBytes(uint32_t count, void* buffer)
{
    return Copy(buffer, count);
}

IReader& cMemoryReader::Read(std::string& out)
{
    out.clear();
    uint32_t length = 0;
    Read(length);
    // A length beyond the remaining bytes is refused before anything is allocated, leaving out
    // empty.
    if (length == 0 || !Fits(length))
        return *this;
    out.assign(reinterpret_cast<const char*>(m_data + m_position), length);
    m_position += length;
    return *this;
}

IReader& cMemoryReader::Read(bool& out)
{
    uint8_t byte = 0;
    Copy(&byte, 1);
    out = byte != 0;
    return *this;
}

IReader& cMemoryReader::ReadFloat4(float out[4])
{
    return Read(out[0]).Read(out[1]).Read(out[2]).Read(out[3]);
}

IReader& cMemoryReader::ReadFloat3(float out[3])
{
    return Read(out[0]).Read(out[1]).Read(out[2]);
}

IReader& cMemoryReader::ReadFloat2(float out[2])
{
    return Read(out[0]).Read(out[1]);
}
