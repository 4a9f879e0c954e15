/*
 * Keeps a byte stream in one contiguous heap or borrowed block, tracked by a position, a length
 * and a capacity. A write that needs room goes through Grow first, and position and length move
 * only once the space is there. A borrowed block takes the same path, but Grow refuses to enlarge
 * it and the destructor leaves it alone. Growing can move the block, so a pointer from GetData
 * must be fetched again afterwards.
 */
#include "zarn_sys/memory_stream.h"

#include "zarn_sys/assert.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zarn
{

namespace
{

// Below this size a block grows to just past the request, in steps of 256 bytes. Beyond it the step is a
// fraction of the block, so that a stream written a byte at a time does not copy itself once per step.
constexpr uint64_t kLinearGrowthLimit = 64 * 1024;

// The result is strictly greater than size, even on a multiple of 256: 255 gives 256, and 256
// gives 512.
uint64_t StepCapacity(uint64_t size)
{
    return (size & ~uint64_t{255}) + 256;
}

} // namespace

MemoryStream::MemoryStream() : Stream(StreamKind::Memory) {}

MemoryStream::MemoryStream(void* block, size_t size)
    : Stream(StreamKind::Memory), mData(static_cast<uint8_t*>(block)), mLength(size), m_capacity(size),
      m_ownsMemory(false)
{
    // A null block counts as empty whatever size came with it, so Read stops at its length test
    // and never copies from null.
    if (mData == nullptr)
        mLength = m_capacity = 0;
}

MemoryStream::~MemoryStream()
{
    if (m_ownsMemory)
        std::free(mData);
}

std::unique_ptr<MemoryStream> MemoryStream::CreateCopy(const void* data, size_t size)
{
    auto stream = std::make_unique<MemoryStream>();
    if (!ZARN_CHECK(data != nullptr) || size == 0)
        return stream;
    if (!stream->Grow(size))
        return nullptr;
    std::memcpy(stream->mData, data, size);
    stream->mLength = size;
    return stream;
}

std::unique_ptr<MemoryStream> MemoryStream::CreateWithLength(size_t size)
{
    auto stream = std::make_unique<MemoryStream>();
    if (size != 0 && !stream->Grow(size))
        return nullptr;
    stream->mLength = size;
    return stream;
}

std::unique_ptr<MemoryStream> MemoryStream::CreateBorrowed(void* block, size_t size)
{
    return std::make_unique<MemoryStream>(block, size);
}

std::unique_ptr<MemoryStream> MemoryStream::CopyFrom(StreamPtr& other)
{
    if (!other)
        return nullptr;
    // The caller gets the same object, so its position is kept and a borrowed block stays
    // borrowed.
    if (other->GetKind() == StreamKind::Memory)
        return std::unique_ptr<MemoryStream>(static_cast<MemoryStream*>(other.release()));

    Stream& otherStream = *other;
    if (!ZARN_CHECK(otherStream.CanRead()))
        return nullptr;
    const int64_t length = otherStream.GetLength();
    const int64_t position = otherStream.GetPosition();
    if (!ZARN_CHECK(length >= position) || position < 0)
        return nullptr;

    const uint64_t count = static_cast<uint64_t>(length - position);
    auto result = std::make_unique<MemoryStream>();
    if (count != 0)
    {
        // Allocated at the exact count, without the step rounding; malloc is needed because Grow
        // may later realloc the block and the destructor frees it.
        void* block = std::malloc(count);
        if (block == nullptr)
            return nullptr;
        result->mData = static_cast<uint8_t*>(block);
        result->m_capacity = count;
        const int64_t got = otherStream.Read(result->mData, count);
        // A file that shrank since its length was measured yields only what it still holds.
        result->mLength = got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    return result;
}

void MemoryStream::Reserve(uint64_t minimumCapacity)
{
    Grow(minimumCapacity);
}

// A request within the capacity succeeds before the ownership check, which is what lets a borrowed
// block be written up to its size.
bool MemoryStream::Grow(uint64_t size)
{
    if (m_capacity >= size)
        return true;
    if (!ZARN_CHECK(m_canWrite) || !ZARN_CHECK(m_ownsMemory))
        return false;
    // Rounding up adds as much as 256, which near the top of the range would wrap to a tiny
    // capacity.
    if (size > std::numeric_limits<uint64_t>::max() - 512)
        return false;

    uint64_t newCapacity = StepCapacity(size);
    // A full 65536-byte block asked for 65537 steps to 65792, but half again is 98304, so it gets
    // 98560. A first allocation has nothing to grow from and takes the plain step.
    if (newCapacity > kLinearGrowthLimit && m_capacity != 0)
    {
        const uint64_t geometric = m_capacity + m_capacity / 2;
        if (geometric > newCapacity)
            newCapacity = StepCapacity(geometric);
    }
    ZARN_CHECK(newCapacity > size);
    ZARN_CHECK(newCapacity > m_capacity);
    if (newCapacity > std::numeric_limits<size_t>::max())
        return false;

    // On failure realloc leaves the old block intact, so mData is replaced only after the null
    // test. With a null mData it acts as malloc.
    void* block = std::realloc(mData, static_cast<size_t>(newCapacity));
    if (block == nullptr)
        return false;
    mData = static_cast<uint8_t*>(block);
    m_capacity = newCapacity;
    return true;
}

void MemoryStream::SetLength(uint64_t length)
{
    // Shrinking keeps the capacity and the position, which may then lie past the end; a failed
    // growth leaves the length as it was.
    if (Grow(length))
        mLength = length;
}

int64_t MemoryStream::Read(void* destination, uint64_t count)
{
    // With length 10 and position 8, a request for 5 returns 2 and the next returns -1.
    if (mPosition >= mLength)
        return -1;
    const uint64_t available = mLength - mPosition;
    const uint64_t n = count < available ? count : available;
    if (n != 0)
        std::memcpy(destination, mData + mPosition, n);
    mPosition += n;
    return static_cast<int64_t>(n);
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    switch (origin)
    {
    case SeekOrigin::Begin:
        SetPosition(static_cast<uint64_t>(offset));
        break;
    case SeekOrigin::Current:
        // A negative offset works through unsigned wraparound: position 10 with offset -4 gives 6.
        SetPosition(mPosition + static_cast<uint64_t>(offset));
        break;
    case SeekOrigin::End:
        SetPosition(mLength + static_cast<uint64_t>(offset));
        break;
    }
    return static_cast<int64_t>(mPosition);
}

uint64_t MemoryStream::Write(const void* source, uint64_t count)
{
    if (!ZARN_CHECK(m_canWrite))
        return 0;
    if (count == 0)
        return 0;
    // A position far past the end (a seek gone wrong) must not wrap the end offset round to a small one.
    if (mPosition > std::numeric_limits<uint64_t>::max() - count)
        return 0;
    const uint64_t end = mPosition + count;
    if (!Grow(end))
        return 0;
    std::memcpy(mData + mPosition, source, count);
    mPosition = end;
    if (mLength < end)
        mLength = end;
    return count;
}

bool MemoryStream::WriteByteGrowing(uint8_t value)
{
    if (!ZARN_CHECK(m_canWrite))
        return false;
    // At the maximum position the sum would wrap to 0, a size Grow accepts at once, and the store
    // would land outside the block.
    if (mPosition == std::numeric_limits<uint64_t>::max() || !Grow(mPosition + 1))
        return false;
    mData[mPosition++] = value;
    if (mLength < mPosition)
        mLength = mPosition;
    return true;
}

} // namespace zarn
