// Datagrams: the keystream a version string makes, scrambling that undoes itself for every datagram length,
// and the checksum that keeps damaged datagrams, strangers and peers of another version out. The keystream
// and a whole datagram are pinned byte for byte: peers of one version must build them alike.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/util/crc32.h"
#include "zarn_net/util/datagram.h"
#include "zarn_net/util/encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Two uppercase digits for each byte and no separators, so the bytes 0x03 0xE6 give "03E6" and
// eight bytes give sixteen characters.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        char part[4];
        std::snprintf(part, sizeof(part), "%02X", bytes[i]);
        text += part;
    }
    return text;
}

// Each byte is the seed plus seven times its index plus the number of full 256-byte blocks before
// it, modulo 256. Without that last term the pattern would repeat every 256 bytes. Seed 3 gives 3,
// 10 and 4 at the indexes 0, 1 and 256.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

TEST(Keystream, EachVersionDrawsItsOwnBytesNoneOf255)
{
    const std::unique_ptr<Keystream> empty = BuildKeystream("");
    const std::unique_ptr<Keystream> version = BuildKeystream("quorlan 1.0.3");
    const std::unique_ptr<Keystream> again = BuildKeystream("quorlan 1.0.3");
    const std::unique_ptr<Keystream> other = BuildKeystream("quorlan 1.0.4");
    // Bytes above 0x7F are negative where char is signed; the pinned start below holds them to one
    // result on every platform.
    const std::unique_ptr<Keystream> high = BuildKeystream("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Hex(empty->bytes, 8), "302BBBB761EB6A89");
    EXPECT_EQ(Hex(version->bytes, 8), "B71907743274BFAE");
    EXPECT_EQ(Hex(high->bytes, 8), "94B42027B71829EF");
    for (const Keystream* keystream : {empty.get(), version.get(), other.get(), high.get()})
    {
        EXPECT_EQ(keystream->length, 1500u);
        EXPECT_EQ(std::count(keystream->bytes, keystream->bytes + 1500, 255), 0);
    }
    EXPECT_TRUE(std::equal(version->bytes, version->bytes + 1500, again->bytes));
    EXPECT_FALSE(std::equal(version->bytes, version->bytes + 1500, other->bytes));

    // A null version string gives the same keystream as an empty one.
    std::unique_ptr<Keystream> owned = BuildKeystream(nullptr);
    EXPECT_TRUE(std::equal(owned->bytes, owned->bytes + 1500, empty->bytes));
    // Takes the owning pointer itself and leaves it null, so the caller keeps no dangling pointer.
    DestroyKeystream(owned);
    EXPECT_EQ(owned, nullptr);
}

TEST(Keystream, ScramblingUndoesItselfForEveryDatagramLength)
{
    const std::unique_ptr<Keystream> keystream = BuildKeystream("quorlan 1.0.3");
    const std::vector<uint8_t> original = Pattern(kDatagramMaxLength, 3);
    // Five is the smallest length: four checksum bytes and a packet of one byte.
    for (int32_t n = 5; n <= int32_t(kDatagramMaxLength); ++n)
    {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + n);
        // The length takes part in the scrambling, so both calls must get the same n for the
        // second to undo the first.
        ScrambleDatagram(keystream.get(), bytes.data(), n);
        ASSERT_FALSE(std::equal(bytes.begin(), bytes.end(), original.begin())) << n;
        ScrambleDatagram(keystream.get(), bytes.data(), n);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), original.begin())) << n;
    }
    // 100 bytes read the keystream from byte 700 on, each also masked with 100.
    std::vector<uint8_t> zeros(100, 0);
    // Scrambling zeros leaves the bare mask in the buffer, which is what the loop compares with
    // the keystream.
    ScrambleDatagram(keystream.get(), zeros.data(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zeros[size_t(i)], uint8_t(keystream->bytes[700 + i] ^ 100)) << i;
    // The same bytes scramble differently at another length.
    std::vector<uint8_t> longer(101, 0);
    // Only the first 100 of these bytes are compared below; if the length played no part, they
    // would equal the shorter buffer.
    ScrambleDatagram(keystream.get(), longer.data(), 101);
    EXPECT_FALSE(std::equal(zeros.begin(), zeros.end(), longer.begin()));

    const unsigned failedChecks = zarn::GetNetAssertCount();
    std::vector<uint8_t> untouched = original;
    // A null keystream costs one failed check and leaves the buffer as it was.
    ScrambleDatagram(nullptr, untouched.data(), 10);
    EXPECT_EQ(zarn::GetNetAssertCount(), failedChecks + 1);
    EXPECT_EQ(untouched, original);
}

TEST(Datagram, APacketTravelsChecksummedAndScrambled)
{
    const std::unique_ptr<Keystream> keystream = BuildKeystream("quorlan 1.0.3");
    // A Disconnect packet: the shortest datagram there is.
    const uint8_t disconnect[1] = {3};
    uint8_t datagram[kDatagramMaxLength + 1];
    ASSERT_EQ(WrapDatagram(*keystream, disconnect, 1, datagram), 5u);
    EXPECT_EQ(Hex(datagram, 5), "63505CE6F1");
    // Unscrambled, it is the checksum of tag and packet followed by the packet.
    uint8_t plain[5] = {'Q', 'R', 'L', 'N', 3};
    const uint32_t crc = zarn::Crc32(0, plain, 5);
    ScrambleDatagram(keystream.get(), datagram, 5);
    // The checksum is compared as it lies in memory, which on a little-endian host is its lowest
    // byte first.
    EXPECT_EQ(Hex(datagram, 5), Hex(reinterpret_cast<const uint8_t*>(&crc), 4) + "03");
    // Scrambled again, because UnwrapDatagram expects the datagram as it was sent and removes the
    // scrambling itself.
    ScrambleDatagram(keystream.get(), datagram, 5);

    const UnwrappedDatagram unwrapped = UnwrapDatagram(*keystream, datagram, 5);
    EXPECT_TRUE(unwrapped.valid);
    EXPECT_EQ(unwrapped.carried, crc);
    EXPECT_EQ(unwrapped.computed, crc);
    EXPECT_EQ(unwrapped.packetLength, 1u);
    // Unwrapping works in place: the packet is left in the same buffer, right behind the checksum.
    EXPECT_EQ(datagram[kDatagramChecksumLength], 3);

    // The longest packet allowed is among these, so the upper limit itself must still pass.
    for (const uint32_t length : {2u, 600u, kDatagramMaxPacketLength})
    {
        const std::vector<uint8_t> packet = Pattern(length, uint8_t(length));
        std::vector<uint8_t> bytes(length + 4);
        ASSERT_EQ(WrapDatagram(*keystream, packet.data(), length, bytes.data()), length + 4);
        const UnwrappedDatagram back = UnwrapDatagram(*keystream, bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(back.valid) << length;
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), bytes.begin() + 4)) << length;
    }
}

TEST(Datagram, DamageStrangersOtherVersionsAndOverlongPacketsFailTheCheck)
{
    const std::unique_ptr<Keystream> ours = BuildKeystream("quorlan 1.0.3");
    const std::unique_ptr<Keystream> theirs = BuildKeystream("quorlan 1.0.4");
    const std::vector<uint8_t> packet = Pattern(40, 9);
    std::vector<uint8_t> good(44);
    ASSERT_EQ(WrapDatagram(*ours, packet.data(), 40, good.data()), 44u);

    // Every attempt gets its own copy, since unwrapping changes the buffer it is given.
    std::vector<uint8_t> otherVersion = good;
    EXPECT_FALSE(UnwrapDatagram(*theirs, otherVersion.data(), 44).valid);
    // The first and last byte of the checksum (0 and 3) and of the 40-byte packet (4 and 43).
    for (const size_t flipped : {size_t(0), size_t(3), size_t(4), size_t(43)})
    {
        std::vector<uint8_t> damaged = good;
        damaged[flipped] ^= 0x10;
        const UnwrappedDatagram result = UnwrapDatagram(*ours, damaged.data(), 44);
        EXPECT_FALSE(result.valid) << flipped;
        EXPECT_NE(result.carried, result.computed) << flipped;
        // The length comes from the datagram's size, 44 - 4, and is filled in even when the check
        // fails.
        EXPECT_EQ(result.packetLength, 40u);
    }
    std::vector<uint8_t> cut = good;
    // One byte less changes both the bytes under the checksum and the way they are unscrambled.
    EXPECT_FALSE(UnwrapDatagram(*ours, cut.data(), 43).valid);
    std::vector<uint8_t> stranger(44, 0);
    EXPECT_FALSE(UnwrapDatagram(*ours, stranger.data(), 44).valid);

    // Four bytes hold no packet: nothing is unscrambled.
    uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_FALSE(UnwrapDatagram(*ours, four, 4).valid);
    EXPECT_EQ(Hex(four, 4), "01020304");

    // A packet of 1168 bytes with a checksum that matches is still refused; Wrap never makes one.
    std::vector<uint8_t> overlong(4 + 1168);
    overlong[0] = 'Q';
    overlong[1] = 'R';
    overlong[2] = 'L';
    overlong[3] = 'N';
    // Taken while the tag is still in the first four bytes; the loop below then overwrites the tag
    // with the result.
    const uint32_t crc = zarn::Crc32(0, overlong.data(), uint32_t(overlong.size()));
    // Lowest byte first, the order in which a datagram carries it: 0x12345678 would be stored as
    // 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        overlong[size_t(i)] = uint8_t(crc >> (8 * i));
    ScrambleDatagram(ours.get(), overlong.data(), int32_t(overlong.size()));
    const UnwrappedDatagram refused = UnwrapDatagram(*ours, overlong.data(), uint32_t(overlong.size()));
    EXPECT_FALSE(refused.valid);
    // The two checksums agree, so the length alone is the reason for the refusal.
    EXPECT_EQ(refused.carried, refused.computed);
    EXPECT_EQ(refused.packetLength, 1168u);
    // Counted again here so that the difference below belongs to WrapDatagram alone. It reports an
    // overlong packet as a failed check and returns 0, while UnwrapDatagram only marks such a
    // datagram invalid.
    const unsigned failedChecks = zarn::GetNetAssertCount();
    uint8_t out[1200];
    EXPECT_EQ(WrapDatagram(*ours, overlong.data(), 1168, out), 0u);
    EXPECT_EQ(zarn::GetNetAssertCount(), failedChecks + 1);
}

} // namespace
