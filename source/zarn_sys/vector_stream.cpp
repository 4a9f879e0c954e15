/*
 * Presents a caller's byte vector as a stream with one position shared by reads and writes. The
 * stream's length is the vector's own size, so nothing has to be kept in step. Seeking checks no
 * range: a position past the end makes reads fail, while a write there first grows the vector.
 */
#include "zarn_sys/vector_stream.h"

#include "zarn_sys/assert.h"

#include <cstring>
#include <limits>

namespace zarn
{

namespace
{
// The vector is sized with 32-bit counts.
constexpr uint64_t kMaxVectorSize = std::numeric_limits<uint32_t>::max();
} // namespace

// The const_cast only lets both constructors share one pointer type; SetLength, Write and
// WriteByte test m_canWrite before they touch the vector.
StdVectorStream::StdVectorStream(const std::vector<uint8_t>& bytes)
    : Stream(StreamKind::Vector), mBytes(const_cast<std::vector<uint8_t>*>(&bytes)), m_canWrite(false)
{
}

StdVectorStream::StdVectorStream(std::vector<uint8_t>& bytes)
    : Stream(StreamKind::Vector), mBytes(&bytes), m_canWrite(true)
{
    mBytes->clear();
}

void StdVectorStream::SetLength(uint64_t length)
{
    if (!ZARN_CHECK(m_canWrite) || !ZARN_CHECK(length <= kMaxVectorSize))
        return;
    mBytes->resize(static_cast<uint32_t>(length));
}

int64_t StdVectorStream::Read(void* destination, uint64_t count)
{
    const uint64_t size = mBytes->size();
    // At or past the end the result is -1, not 0. With 10 bytes and position 8, a read of 5
    // returns 2 and the next one -1.
    if (mPosition >= size)
        return -1;
    const uint64_t available = size - mPosition;
    const uint64_t n = count < available ? count : available;
    if (n != 0)
        std::memcpy(destination, mBytes->data() + mPosition, n);
    mPosition += n;
    return static_cast<int64_t>(n);
}

bool StdVectorStream::ReadByte(uint8_t& out)
{
    if (mPosition >= mBytes->size())
        return false;
    out = (*mBytes)[mPosition++];
    return true;
}

int64_t StdVectorStream::Seek(int64_t offset, SeekOrigin origin)
{
    switch (origin)
    {
    case SeekOrigin::Begin:
        SetPosition(static_cast<uint64_t>(offset));
        break;
    case SeekOrigin::Current:
        SetPosition(mPosition + static_cast<uint64_t>(offset));
        break;
    case SeekOrigin::End:
        SetPosition(mBytes->size() + static_cast<uint64_t>(offset));
        break;
    }
    return static_cast<int64_t>(mPosition);
}

uint64_t StdVectorStream::Write(const void* source, uint64_t count)
{
    if (!ZARN_CHECK(m_canWrite))
        return 0;
    if (count == 0)
        return 0;
    // Subtracting instead of adding keeps a huge count from overflowing the test.
    if (mPosition > kMaxVectorSize || count > kMaxVectorSize - mPosition)
        return 0;
    const uint64_t end = mPosition + count;
    // A gap left by seeking past the end is filled with zeros.
    if (mBytes->size() < end)
        mBytes->resize(static_cast<uint32_t>(end));
    std::memcpy(mBytes->data() + mPosition, source, count);
    mPosition = end;
    return count;
}

bool StdVectorStream::WriteByte(uint8_t value)
{
    if (!ZARN_CHECK(m_canWrite))
        return false;
    if (mPosition >= kMaxVectorSize)
        return false;
    if (mBytes->size() <= mPosition)
        mBytes->resize(static_cast<uint32_t>(mPosition + 1));
    (*mBytes)[mPosition++] = value;
    return true;
}

} // namespace zarn
