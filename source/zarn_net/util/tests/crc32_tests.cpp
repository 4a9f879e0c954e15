// The checksum against zlib's published check value, its chaining and its two edge answers.

#include "zarn_net/util/crc32.h"

#include <gtest/gtest.h>


namespace
{

TEST(Crc32, StandardCheckValueChainingAndEdges)
{
    const char* check = "123456789";
    EXPECT_EQ(zarn::Crc32(0, check, 9), 0xCBF43926u);
    // Any split of the bytes gives the checksum of the whole.
    for (uint32_t split = 0; split <= 9; ++split)
        EXPECT_EQ(zarn::Crc32(zarn::Crc32(0, check, split), check + split, 9 - split), 0xCBF43926u) << split;

    EXPECT_EQ(zarn::Crc32(0, check, 0), 0u);
    EXPECT_EQ(zarn::Crc32(0x12345678u, check, 0), 0x12345678u);
    EXPECT_EQ(zarn::Crc32(0x12345678u, nullptr, 9), 0u);
    EXPECT_EQ(zarn::Crc32(0, "a", 1), 0xE8B7BE43u);
}

TEST(Crc32, AWordIsItsFourLittleEndianBytes)
{
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(zarn::Crc32UInt32(0, 0x12345678u), zarn::Crc32(0, bytes, 4));
    EXPECT_EQ(zarn::Crc32UInt32(0xCBF43926u, 7), zarn::Crc32(0xCBF43926u, "\x07\x00\x00\x00", 4));
}

} // namespace
