/*
 * Default single-byte access for streams without a faster version, built on the virtual Read and
 * Write.
 */
#include "zarn_sys/stream.h"

#include "zarn_sys/assert.h"

namespace zarn
{

bool Stream::ReadByte(uint8_t& out)
{
    if (!CanRead() || GetPosition() >= GetLength())
        return false;
    return Read(&out, 1) == 1;
}

bool Stream::WriteByte(uint8_t value)
{
    if (!ZARN_CHECK(CanWrite()))
        return false;
    return Write(&value, 1) != 0;
}

} // namespace zarn
