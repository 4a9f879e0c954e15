/*
 * Stores statistics packets and copies their payloads out on request. In the ring, BeginPacket
 * reserves a length prefix, Write appends at the head while old packets are evicted from the tail,
 * and EndPacket fills in the length. Until then the packet is open: Serialize skips it and a
 * failed write can roll it back. The memory variant needs no framing and just remembers where the
 * last ended packet stops.
 */
#include "systemlib/perf_stat_storage.h"

#include "systemlib/clock.h"
#include "util/logger.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr uint64_t kLengthPrefixBytes = 2;
}

PerfStatRingStorage::PerfStatRingStorage(uint64_t capacity)
    : mCapacity(capacity), mBuffer(std::make_unique<uint8_t[]>(capacity))
{
}

// Each byte is wrapped separately because a prefix may lie across the end of the block.
uint16_t PerfStatRingStorage::ReadLength(uint64_t position) const
{
    const uint8_t low = mBuffer[position % mCapacity];
    const uint8_t high = mBuffer[(position + 1) % mCapacity];
    return static_cast<uint16_t>(low | (high << 8));
}

// count must not exceed the capacity. With capacity 16, position 30 and count 6, two bytes come
// from offset 14 and four from offset 0.
void PerfStatRingStorage::CopyOut(uint64_t position, uint8_t* out, uint64_t count) const
{
    const uint64_t start = position % mCapacity;
    const uint64_t first = std::min(count, mCapacity - start);
    std::memcpy(out, &mBuffer[start], first);
    std::memcpy(out + first, &mBuffer[0], count - first);
}

void PerfStatRingStorage::EvictOldest()
{
    const uint16_t size = ReadLength(mTail);
    // Only a damaged ring gets here with a length that does not frame a complete packet; starting over at
    // the open packet keeps the walk from spinning on it.
    if (!ZARN_ASSERT(size != 0) || size < kLengthPrefixBytes || size > mPacketStart - mTail)
    {
        mTail = mPacketStart;
        mPacketCount = 0;
        mSize = mPacketPayload;
        return;
    }
    --mPacketCount;
    // mSize holds payload only, so the prefix is taken off; the tail below moves by the full
    // stored length.
    mSize -= size - kLengthPrefixBytes;
    mTail += size;
}

void PerfStatRingStorage::DropOpenPacket(uint64_t packetSize)
{
    if (packetSize > mCapacity && gLogger != nullptr)
        gLogger->Printf(LogLevel_Warning, LogChannel_General,
                        "[PerfStats] A packet of %llu bytes does not fit its ring of %llu bytes and is dropped",
                        static_cast<unsigned long long>(packetSize), static_cast<unsigned long long>(mCapacity));
    // Takes back what this packet had added and returns the head to its start. Packets already
    // evicted for it are not restored. mDropping makes further writes do nothing until EndPacket.
    mSize -= mPacketPayload;
    mPacketPayload = 0;
    mHead = mPacketStart;
    mDropping = true;
}

bool PerfStatRingStorage::RawWrite(const uint8_t* bytes, uint64_t count)
{
    // Eviction never reaches into the open packet: one that outgrows the whole ring is refused instead.
    const uint64_t packetSize = mHead - mPacketStart + count;
    // Checked before evicting, so a write that cannot fit costs no more old packets.
    if (packetSize > mCapacity)
    {
        DropOpenPacket(packetSize);
        return false;
    }
    if (!ZARN_ASSERT(packetSize < 65536))
    {
        DropOpenPacket(packetSize);
        return false;
    }
    // Head minus tail is the space in use. The loop ends at the latest when the tail reaches the
    // open packet, since that packet with these bytes was just shown to fit. With capacity 16,
    // head 20 and tail 6, two bytes are free, so a write of 4 evicts.
    while (mCapacity - (mHead - mTail) < count)
        EvictOldest();

    const uint64_t start = mHead % mCapacity;
    const uint64_t first = std::min(count, mCapacity - start);
    std::memcpy(&mBuffer[start], bytes, first);
    std::memcpy(&mBuffer[0], bytes + first, count - first);
    mHead += count;
    return true;
}

void PerfStatRingStorage::BeginPacket()
{
    if (mInPacket)
        return;
    mInPacket = true;
    mDropping = false;
    mPacketPayload = 0;
    mPacketStart = mHead;
    // Holds the place of the length, unknown until EndPacket. It goes through RawWrite, so even
    // opening a packet may evict, or drop it when the ring is smaller than two bytes.
    const uint8_t placeholder[kLengthPrefixBytes] = {0, 0};
    RawWrite(placeholder, kLengthPrefixBytes);
}

void PerfStatRingStorage::Write(const void* bytes, uint64_t count)
{
    if (!mInPacket || mDropping)
        return;
    // Sizes grow only for bytes really stored; after a refusal DropOpenPacket has already
    // corrected them.
    if (RawWrite(static_cast<const uint8_t*>(bytes), count))
    {
        mSize += count;
        mPacketPayload += count;
    }
}

void PerfStatRingStorage::EndPacket()
{
    if (!mInPacket)
        return;
    mInPacket = false;
    // The head is back at the packet's start, so there is no prefix to fill and nothing to count.
    if (mDropping)
    {
        mDropping = false;
        return;
    }
    const uint64_t packetSize = mHead - mPacketStart;
    // RawWrite kept the size below 65536, so two bytes hold it. A payload of 300 is stored as 302:
    // 0x2E, then 0x01.
    mBuffer[mPacketStart % mCapacity] = static_cast<uint8_t>(packetSize & 0xFF);
    mBuffer[(mPacketStart + 1) % mCapacity] = static_cast<uint8_t>(packetSize >> 8);
    mPacketStart = mHead;
    mPacketPayload = 0;
    ++mPacketCount;
}

void PerfStatRingStorage::Serialize(zarn::Stream& target) const
{
    cTimer timer;
    std::vector<uint8_t> payload;
    // mSize includes the payload of an open packet, so this is an upper bound.
    payload.reserve(mSize);
    // A packet still open has no length yet; the walk ends before it.
    const uint64_t end = mInPacket ? mPacketStart : mHead;
    uint64_t position = mTail;
    while (position < end)
    {
        const uint16_t size = ReadLength(position);
        // Stops at a length that could not frame a packet; a size of 0 would otherwise loop
        // forever.
        if (size < kLengthPrefixBytes || size > end - position)
            break;
        const size_t offset = payload.size();
        payload.resize(offset + size - kLengthPrefixBytes);
        CopyOut(position + kLengthPrefixBytes, payload.data() + offset, size - kLengthPrefixBytes);
        position += size;
    }
    if (!payload.empty())
        target.Write(payload.data(), payload.size());
    LogPrintf(LogLevel_Normal, LogChannel_General, "serialize for ringbuffer (%d) took %3.2f",
                        static_cast<int>(mPacketCount), timer.GetElapsedSecondsDouble());
}

void PerfStatMemoryStorage::Write(const void* bytes, uint64_t count)
{
    mSize += mStream.Write(bytes, count);
}

void PerfStatMemoryStorage::EndPacket()
{
    ++mPacketCount;
    // Moves the limit that Serialize copies up to, so later writes stay out until their own packet
    // ends.
    mClosedLength = static_cast<uint64_t>(mStream.GetLength());
}

void PerfStatMemoryStorage::Serialize(zarn::Stream& target) const
{
    // The bytes of a packet still open are left out, as the ring leaves them out.
    if (mClosedLength > 0)
        target.Write(mStream.GetData(), mClosedLength);
}
