// Byte forms of the run-length and copy/insert codecs, and how their decoders meet what a faulty peer sends.

#include "blob_codec_test_helpers.h"
#include "zarn_net/util/compression.h"
#include "zarn_sys/tests/codec_test_helpers.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace zarn;
using blobtest::Bytes;
using blobtest::Concat;
using blobtest::ExactBlock;
using blobtest::Repeat;
using blobtest::Slice;
using codectest::FromHex;
using codectest::Hex;

namespace
{

Bytes Rle(const Bytes& bytes)
{
    Bytes out;
    StdVectorStream stream(out);
    RleCompress(bytes.data(), bytes.size(), stream);
    return out;
}

// An empty input reaches the decoder as a null pointer with length 0.
bool Unrle(const Bytes& encoded, Bytes& out)
{
    StdVectorStream stream(out);
    const ExactBlock block(encoded);
    return RleDecompress(block.data(), block.size(), stream);
}

Bytes CopyInsert(const Bytes& newBytes, const Bytes& base)
{
    const ExactBlock newBlock(newBytes);
    const ExactBlock baseBlock(base);
    return DeltaEncode(newBlock.data(), newBlock.size(), baseBlock.data(), baseBlock.size());
}

// The base must be the one given to CopyInsert: a copy in the delta is only a length and an offset
// into it.
bool UncopyInsert(const Bytes& delta, const Bytes& base, Bytes& out)
{
    const ExactBlock deltaBlock(delta);
    const ExactBlock baseBlock(base);
    return DeltaDecode(deltaBlock.data(), deltaBlock.size(), baseBlock.data(), baseBlock.size(), out);
}

// Bytes 0, 1, 2, ...: no two neighbours equal, so nothing in them is a run.
Bytes Counting(size_t count, uint8_t first = 0)
{
    // The values wrap from 255 to 0, so longer inputs repeat every 256 bytes, still without equal
    // neighbours.
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// 64 bytes with no 16-byte window twice and none of the bytes the cases put around them.
Bytes SpreadBase()
{
    Bytes bytes(64);
    // An odd factor keeps all 64 values distinct modulo 256: 1, 8, 15 and so on, with i = 37
    // giving 260, stored as 4.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Checked in both directions: encoding input must give encoded byte for byte, and decoding encoded
// must give input back.
struct RleCase
{
    const char* name;
    Bytes input;
    Bytes encoded;
};

} // namespace

TEST(RunLengthCodec, WritesTheChunksOfEachKindOfInput)
{
    const Bytes literal200 = Counting(200);
    // A chunk's first byte has its high bit set for a run, whose byte follows once, and clear for
    // literals; the low seven bits are the count, so 84 41 is a run of four. Counts end at 127:
    // 300 equal bytes become 127 + 127 + 46 (FF, FF, AE), and 200 literals 127 + 73 (7F, 49). The
    // single byte left of a run of 128 is still written as a run (81).
    const std::vector<RleCase> cases = {
        {"nothing", {}, {}},
        {"one byte", {0x41}, FromHex("01 41")},
        {"three equal bytes stay literal", FromHex("41 41 41"), FromHex("03 41 41 41")},
        {"four equal bytes are a run", FromHex("41 41 41 41"), FromHex("84 41")},
        {"a run between literals", FromHex("41 42 42 42 42 43"), FromHex("01 41 84 42 01 43")},
        {"a short run inside a literal", FromHex("41 42 42 42 43"), FromHex("05 41 42 42 42 43")},
        {"a run of 128", Repeat(0x41, 128), FromHex("FF 41 81 41")},
        {"a run of 300", Repeat(0x41, 300), FromHex("FF 41 FF 41 AE 41")},
        {"a literal of 200",
         literal200,
         Concat({{0x7F}, Slice(literal200, 0, 127), {0x49}, Slice(literal200, 127, 200)})},
        {"a literal ending in a run", FromHex("01 02 07 07 07 07 07"), FromHex("02 01 02 85 07")},
    };
    for (const RleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Rle(c.input)), Hex(c.encoded));
        Bytes decoded;
        // Decodes the expected bytes, not the encoder's output, so an error shared by both
        // directions cannot cancel out.
        EXPECT_TRUE(Unrle(c.encoded, decoded));
        EXPECT_EQ(decoded, c.input);
    }
}

TEST(RunLengthCodec, DecodesEmptyChunks)
{
    Bytes decoded;
    // 00 is a literal of no bytes, and 80 41 a run of none that still uses up its byte 41; then
    // come two literals and a run of three.
    EXPECT_TRUE(Unrle(FromHex("00 80 41 02 42 43 83 44"), decoded));
    EXPECT_EQ(Hex(decoded), "42 43 44 44 44");
}

TEST(RunLengthCodec, RefusesChunksBeyondTheInputOrTheSizeLimit)
{
    // 8256 runs of 127 make 1048512 bytes, and the closing run of 64 (C0) brings them to 1048576;
    // pastLimit adds a run of one.
    Bytes atLimit;
    for (int i = 0; i < 8256; ++i)
        atLimit.insert(atLimit.end(), {0xFF, 0x00});
    atLimit.insert(atLimit.end(), {0xC0, 0x00});
    const Bytes pastLimit = Concat({atLimit, FromHex("81 00")});

    Bytes decoded;
    // Accepting exactly the limit shows that the extra byte alone is what gets pastLimit refused.
    ASSERT_TRUE(Unrle(atLimit, decoded));
    EXPECT_EQ(decoded.size(), kMaxDecodedBlobBytes);

    const struct
    {
        const char* name;
        Bytes input;
    } cases[] = {
        {"a literal longer than the input", FromHex("05 41 42")},
        {"a run without its byte", FromHex("01 41 85")},
        {"an empty run without its byte", FromHex("80")},
        {"one byte more than the limit", pastLimit},
    };
    // Malformed peer data must be refused through the return value alone, so the count of failed
    // checks may not move.
    const unsigned checksBefore = blobtest::FailedChecks();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(Unrle(c.input, out));
    }
    EXPECT_EQ(blobtest::FailedChecks(), checksBefore);
}

TEST(CopyInsertCodec, WritesCopiesOfPrefixSuffixAndMatchesAndInsertsBetween)
{
    const Bytes base = SpreadBase();
    const Bytes forty = Counting(40, 0x10);
    const Bytes seventeen = Counting(17, 0x10);
    const Bytes sixteen = Counting(16, 0x10);
    // A delta is the byte count of its ops, the ops, then all inserted bytes together. In an op
    // byte, bit 0 marks a copy, bit 2 is the length's lowest bit, and bit 1 announces a varint
    // with the rest of the length; a copy ends with its base offset. So 06 03 28 00 holds three op
    // bytes: a copy of 2 * 20 + 0 = 40 bytes from offset 0. In 04 06 02, the two op bytes are an
    // insert of 2 * 1 + 1 = 3.
    const struct
    {
        const char* name;
        Bytes newBytes;
        Bytes base;
        const char* delta;
    } cases[] = {
        {"equal to its base: one copy", forty, forty, "06 03 28 00"},
        {"against nothing: one insert", FromHex("61 62 63"), {}, "04 06 02 61 62 63"},
        {"one byte against nothing", {0x61}, {}, "02 04 61"},
        {"nothing against a base", {}, forty, "00"},
        {"a prefix of 17 is copied", Concat({seventeen, {0xFF}}), seventeen, "08 07 10 00 04 FF"},
        {"a prefix of 16 is inserted", Concat({sixteen, {0xFF}}), sixteen,
         "04 06 10 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F FF"},
        {"a suffix of 17 is copied", Concat({{0xFF}, seventeen}), seventeen, "08 04 07 10 00 FF"},
        {"bytes inserted in the middle", Concat({Slice(forty, 0, 20), {0xEE, 0xEE}, Slice(forty, 20, 40)}), forty,
         "10 03 14 00 02 02 03 14 28 EE EE"},
        {"a match takes back the equal bytes before it", Concat({{0xFF, 0xFF}, Slice(base, 5, 35), {0xEE}}), base,
         "0C 02 02 03 1E 0A 04 FF FF EE"},
        {"a match takes back every pending byte", Slice(base, 3, 40), base, "06 07 24 06"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes delta = CopyInsert(c.newBytes, c.base);
        EXPECT_EQ(Hex(delta), c.delta);
        Bytes decoded;
        EXPECT_TRUE(UncopyInsert(delta, c.base, decoded));
        EXPECT_EQ(decoded, c.newBytes);
    }
}

TEST(CopyInsertCodec, RefusesOpsBeyondTheirInputTheBaseOrTheSizeLimit)
{
    const Bytes base1k = Counting(1024);
    Bytes ops;
    // The length varint 01 08 holds 0 + 4 * 128 = 512, which the op byte's clear bit 2 doubles to
    // 1024.
    for (int i = 0; i < 1025; ++i)
        ops.insert(ops.end(), {0x03, 0x01, 0x08, 0x00}); // a copy of 1024 bytes from offset 0
    // 4100 op bytes: varint groups 4 and 32, continuation in bit 0.
    const Bytes pastLimit = Concat({{0x09, 0x40}, ops});
    // Dropping one four-byte op leaves 1024 copies of 1024 bytes, exactly the limit, so the header
    // becomes 4096 (01 40).
    Bytes atLimitOps(ops.begin(), ops.end() - 4);
    const Bytes atLimit = Concat({{0x01, 0x40}, atLimitOps});

    Bytes decoded;
    ASSERT_TRUE(UncopyInsert(atLimit, base1k, decoded));
    EXPECT_EQ(decoded.size(), kMaxDecodedBlobBytes);

    // In the 32-bit case the fifth group, 20, carries 16 at bit 28 and so reaches bit 32. The copy
    // past the end takes 4 bytes from offset 1 of a 4-byte base.
    const struct
    {
        const char* name;
        Bytes delta;
        Bytes base;
    } cases[] = {
        {"no header", {}, {}},
        {"a header longer than the delta", FromHex("0A 00"), {}},
        {"a header varint that never ends", FromHex("01 01 01"), {}},
        {"a length varint past the op stream", FromHex("02 02 05"), {}},
        {"a length varint of six groups", FromHex("0C 03 FF FF FF FF FF 00"), Counting(8)},
        {"a length varint too wide for 32 bits", FromHex("0C 03 FF FF FF FF 20 00"), Counting(8)},
        {"an offset varint past the op stream", FromHex("02 05"), Counting(8)},
        {"a copy past the end of the base", FromHex("06 03 04 02"), Counting(4)},
        {"a copy from beyond the base", FromHex("04 05 14"), Counting(4)},
        {"a copy without a base", FromHex("04 05 00"), {}},
        {"an insert beyond the literal section", FromHex("04 06 02 61 62"), {}},
        {"one copy more than the limit", pastLimit, base1k},
    };
    const unsigned checksBefore = blobtest::FailedChecks();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(UncopyInsert(c.delta, c.base, out));
    }
    EXPECT_EQ(blobtest::FailedChecks(), checksBefore);
}

TEST(CopyInsertCodec, VarintsKeepTheirFlagInTheLowBit)
{
    // Insert lengths 600 and 40000 carry 300 and 20000 in their varints.
    const struct
    {
        size_t length;
        const char* ops;
    } cases[] = {
        {600, "02 59 04"},
        {40000, "02 41 39 02"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        const Bytes newBytes = Counting(c.length);
        // With no base to copy from, the whole input is one insert, although Counting repeats
        // itself.
        const Bytes delta = CopyInsert(newBytes, {});
        const Bytes ops = FromHex(c.ops);
        // Stops the test before Slice could reach past the end of a delta that is too short.
        ASSERT_GT(delta.size(), ops.size());
        EXPECT_EQ(Hex(Slice(delta, 1, 1 + ops.size())), c.ops);
        // An op count below 64 fits one varint byte with the flag clear, hence doubled: 3 ops
        // bytes give 06, 4 give 08.
        EXPECT_EQ(delta[0], ops.size() * 2);
    }
}
