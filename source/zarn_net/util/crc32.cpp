/*
 * Computes checksums with zlib's crc32, continuing from the crc passed in; integers are fed lowest
 * byte first, so the result does not depend on the machine's byte order.
 */
#include "zarn_net/util/crc32.h"

#include <zlib.h>

namespace zarn
{

uint32_t Crc32(uint32_t crc, const void* bytes, uint32_t count)
{
    if (bytes == nullptr)
        return 0;
    if (count == 0)
        return crc;
    return uint32_t(crc32(uLong(crc), static_cast<const Bytef*>(bytes), uInt(count)));
}

uint32_t Crc32UInt32(uint32_t crc, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Crc32(crc, bytes, sizeof(bytes));
}

} // namespace zarn
