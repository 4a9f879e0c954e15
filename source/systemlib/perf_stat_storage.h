#pragma once
// Where the packets of one performance-statistics stream go: a ring that keeps only the most recent
// packets in a fixed block, or a memory stream that keeps them all. The size counts payload bytes only.

#include "zarn_sys/memory_stream.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <memory>

class PerfStatStorage
{
public:
    virtual ~PerfStatStorage() = default;
    virtual void Write(const void* bytes, uint64_t count) = 0;
    // Appends the held packets, oldest first, without framing; the storage is unchanged.
    virtual void Serialize(zarn::Stream& target) const = 0;
    virtual void BeginPacket() = 0;
    virtual void EndPacket() = 0;

    uint64_t GetSize() const { return mSize; }
    uint64_t GetPacketCount() const { return mPacketCount; }

protected:
    uint64_t mPacketCount = 0;
    uint64_t mSize = 0;
};

// Packets are stored as a 16-bit little-endian length (the stored length, prefix included) followed by the
// payload, wrapping at the end of the block. Positions only grow; position p lives at p mod capacity. A new
// packet evicts the oldest ones until it fits; a packet that cannot fit even in an empty ring, or needs more
// than 16 bits of length, is dropped whole.
class PerfStatRingStorage final : public PerfStatStorage
{
public:
    explicit PerfStatRingStorage(uint64_t capacity);

    void Write(const void* bytes, uint64_t count) override;
    void Serialize(zarn::Stream& target) const override;
    void BeginPacket() override;
    void EndPacket() override;

    uint64_t GetCapacity() const { return mCapacity; }

private:
    // Copies into the ring at the head, evicting old packets as needed; false when the open packet is dropped.
    bool RawWrite(const uint8_t* bytes, uint64_t count);
    void EvictOldest();
    void DropOpenPacket(uint64_t packetSize);
    uint16_t ReadLength(uint64_t position) const;
    void CopyOut(uint64_t position, uint8_t* out, uint64_t count) const;

    uint64_t mCapacity;
    uint64_t mPacketStart = 0;
    uint64_t mHead = 0;
    uint64_t mTail = 0;
    std::unique_ptr<uint8_t[]> mBuffer;
    bool mInPacket = false;
    bool mDropping = false;
    uint64_t mPacketPayload = 0;
};

class PerfStatMemoryStorage final : public PerfStatStorage
{
public:
    void Write(const void* bytes, uint64_t count) override;
    void Serialize(zarn::Stream& target) const override;
    void BeginPacket() override {}
    void EndPacket() override;

private:
    zarn::MemoryStream mStream;
    // The bytes of the packets already ended.
    uint64_t mClosedLength = 0;
};
