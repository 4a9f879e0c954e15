#pragma once
#include "zarn_sys/stream.h"

#include <cstddef>

namespace zarn
{

// A stream over a memory block, owned (grows on writes) or borrowed (fixed size).
class MemoryStream final : public Stream
{
public:
    MemoryStream();
    MemoryStream(void* block, size_t size);
    ~MemoryStream() override;

    static std::unique_ptr<MemoryStream> CreateCopy(const void* data, size_t size);
    static std::unique_ptr<MemoryStream> CreateWithLength(size_t size);
    static std::unique_ptr<MemoryStream> CreateBorrowed(void* block, size_t size);
    // The other stream's remaining bytes; a memory stream is moved over as it is (other becomes null).
    static std::unique_ptr<MemoryStream> CopyFrom(StreamPtr& other);

    // Capacities step by 256 bytes just past the request while small, and grow by half beyond 64 KiB.
    void Reserve(uint64_t minimumCapacity);

    bool IsValid() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return true; }
    bool CanWrite() const override { return m_canWrite; }
    int64_t GetLength() const override { return static_cast<int64_t>(mLength); }
    void SetLength(uint64_t length) override;
    int64_t GetPosition() const override { return static_cast<int64_t>(mPosition); }
    void SetPosition(uint64_t position) override { mPosition = position; }
    int64_t Read(void* destination, uint64_t count) override;
    bool ReadByte(uint8_t& out) override
    {
        if (mPosition >= mLength)
            return false;
        out = mData[mPosition++];
        return true;
    }
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    uint64_t Write(const void* source, uint64_t count) override;
    bool WriteByte(uint8_t value) override
    {
        if (m_canWrite && mPosition < m_capacity) [[likely]]
        {
            mData[mPosition++] = value;
            if (mLength < mPosition)
                mLength = mPosition;
            return true;
        }
        return WriteByteGrowing(value);
    }

    uint8_t* GetData() { return mData; }
    const uint8_t* GetData() const { return mData; }
    uint64_t GetCapacity() const { return m_capacity; }
    bool OwnsMemory() const { return m_ownsMemory; }

private:
    bool WriteByteGrowing(uint8_t value);
    // Reserve with its outcome: false when the block may not grow or the allocation failed.
    bool Grow(uint64_t size);

    uint8_t* mData = nullptr;
    bool m_canWrite = true;
    uint64_t mPosition = 0;
    uint64_t mLength = 0;
    uint64_t m_capacity = 0;
    bool m_ownsMemory = true;
};

} // namespace zarn
