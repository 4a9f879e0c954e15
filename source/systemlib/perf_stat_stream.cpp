/*
 * Puts a checked packet protocol over a storage object and writes the result as one tagged block.
 * Calls go BeginPacket, writes, EndPacket, and m_Open guards that order before anything reaches
 * the storage. WriteBlock is meant for a closed stream and leaves the stored packets in place.
 */
#include "systemlib/perf_stat_stream.h"

#include "systemlib/clock.h"
#include "zarn_sys/memory_stream.h"

#include <cstring>

namespace
{

// Fixes the byte order whatever the host's is; bytes may be at most 8, the buffer's size. The
// value 0x0102 in 4 bytes gives 02 01 00 00.
void WriteLittleEndian(zarn::Stream& target, uint64_t value, int bytes)
{
    uint8_t buffer[8];
    for (int i = 0; i < bytes; ++i)
        buffer[i] = static_cast<uint8_t>(value >> (8 * i));
    target.Write(buffer, static_cast<uint64_t>(bytes));
}

} // namespace

PerfStatStream::PerfStatStream(std::unique_ptr<PerfStatStorage> storage, uint32_t fourcc, int32_t version)
    : m_Storage(std::move(storage)), mFourCC(fourcc), mVersion(version)
{
}

void PerfStatStream::BeginPacket()
{
    if (!ZARN_ASSERT(!m_Open))
        return;
    // Must come before the timestamp, because Write refuses a closed stream; the storage must be
    // opened first too, as the ring ignores writes outside a packet.
    m_Open = true;
    m_Storage->BeginPacket();
    const int64_t timestamp = zarn::GetTimeSinceStartMicroseconds();
    Write(timestamp);
}

void PerfStatStream::WriteHalfFloat(float value)
{
    if (!ZARN_ASSERT(m_Open))
        return;
    const uint16_t half = ToHalfFloat(value);
    m_Storage->Write(&half, sizeof(half));
}

void PerfStatStream::EndPacket()
{
    if (!ZARN_ASSERT(m_Open))
        return;
    m_Storage->EndPacket();
    m_Open = false;
}

uint16_t PerfStatStream::ToHalfFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t exponent = bits & 0x7F800000u;
    uint32_t magnitude;
    // Exponents below that of 2^-14, the smallest normal half, become zero; those above 2^15 take
    // the largest half. Between them the shift drops 13 mantissa bits and the addition rebases the
    // exponent: 1.0 is 0x3F800000, shifted 0x1FC00, plus 0x4000 is 0x23C00, masked 0x3C00.
    if (exponent < 0x38800000u)
        magnitude = 0;
    else if (exponent > 0x47000000u)
        magnitude = 0x7BFF;
    else
        magnitude = ((bits >> 13) + 0x4000u) & 0xFFFFu;
    // The mask above removed the sign, so it is added back from bit 31 to bit 15: -2.0 becomes
    // 0xC000.
    const uint32_t sign = (bits >> 16) & 0x8000u;
    return static_cast<uint16_t>(magnitude | sign);
}

void PerfStatStream::WriteBlock(zarn::Stream& target)
{
    ZARN_ASSERT(!m_Open);
    // The size is that of the bytes that follow: a packet still open is not among them, and a size that
    // counted it would make every later block of the file unreadable.
    zarn::MemoryStream payload;
    // Collected in memory first because the length is written ahead of the payload.
    m_Storage->Serialize(payload);
    target.Write("BLCK", 4);
    WriteLittleEndian(target, mFourCC, 4);
    WriteLittleEndian(target, static_cast<uint32_t>(mVersion), 4);
    WriteLittleEndian(target, static_cast<uint64_t>(payload.GetLength()), 8);
    if (payload.GetLength() > 0)
        target.Write(payload.GetData(), static_cast<uint64_t>(payload.GetLength()));
}
