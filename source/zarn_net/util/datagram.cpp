/*
 * Turns a packet into a datagram and back. Both directions compute the CRC with the tag in the
 * first four bytes, which otherwise hold the checksum. Wrapping scrambles last, so unwrapping
 * unscrambles first, and both need the same keystream and the same total length.
 */
#include "zarn_net/util/datagram.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/util/crc32.h"

#include <cstring>

namespace
{

constexpr uint8_t kProtocolTag[kDatagramChecksumLength] = {'Q', 'R', 'L', 'N'};

} // namespace

uint32_t WrapDatagram(const Keystream& keystream, const uint8_t* packet, uint32_t length, uint8_t* out)
{
    if (!ZARN_NET_ASSERT(packet != nullptr && length > 0 && length <= kDatagramMaxPacketLength))
        return 0;
    const uint32_t total = length + kDatagramChecksumLength;
    std::memcpy(out, kProtocolTag, kDatagramChecksumLength);
    std::memcpy(out + kDatagramChecksumLength, packet, length);
    // Must run while the tag is still in out; the checksum's bytes replace it next.
    const uint32_t crc = zarn::Crc32(0, out, total);
    out[0] = uint8_t(crc);
    out[1] = uint8_t(crc >> 8);
    out[2] = uint8_t(crc >> 16);
    out[3] = uint8_t(crc >> 24);
    ScrambleDatagram(&keystream, out, int32_t(total));
    return total;
}

UnwrappedDatagram UnwrapDatagram(const Keystream& keystream, uint8_t* bytes, uint32_t length)
{
    UnwrappedDatagram result;
    // A length above INT32_MAX would turn negative in the cast below, and ScrambleDatagram would
    // then leave the bytes scrambled.
    if (bytes == nullptr || length <= kDatagramChecksumLength || length > uint32_t(INT32_MAX))
        return result;
    ScrambleDatagram(&keystream, bytes, int32_t(length));
    result.carried = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    // The carried checksum has been read by now, since the tag overwrites it.
    std::memcpy(bytes, kProtocolTag, kDatagramChecksumLength);
    result.computed = zarn::Crc32(0, bytes, length);
    result.packetLength = length - kDatagramChecksumLength;
    result.valid = result.carried == result.computed && result.packetLength <= kDatagramMaxPacketLength;
    return result;
}
