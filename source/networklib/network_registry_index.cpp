/*
 * Derives the width and checksum of a numbered registry and reads an index back, accepting only
 * one that names an entry.
 */
#include "networklib/network_registry_index.h"

#include "zarn_net/util/crc32.h"
#include "zarn_sys/bit_stream.h"

#include <bit>

namespace NetworkRegistryIndex
{

int32_t BitsFor(size_t count)
{
    // The integer part of log2(count) plus one, without the rounding of a floating-point logarithm.
    return int32_t(std::bit_width(uint64_t(count)));
}

uint32_t AddEntry(uint32_t crc, uint32_t index, const void* bytes, uint32_t size)
{
    crc = zarn::Crc32UInt32(crc, index);
    // An entry without bytes still counts through its index.
    return size == 0 ? crc : zarn::Crc32(crc, bytes, size);
}

uint32_t AddBits(uint32_t crc, int32_t bits)
{
    return zarn::Crc32UInt32(crc, uint32_t(bits));
}

IndexRead ReadIndex(zarn::BitStreamReader& reader, int32_t bits, size_t count, uint32_t& out)
{
    if (bits <= 0 || count == 0)
        return IndexRead::Unknown;
    uint32_t index = 0;
    if (!reader.ReadUInt32(index, bits))
        return IndexRead::Short;
    // Five entries take 3 bits, so the codes 5 to 7 can arrive though they name nothing.
    if (index >= count)
        return IndexRead::Unknown;
    out = index;
    return IndexRead::Ok;
}

} // namespace NetworkRegistryIndex
