// Wire bytes of the bit-stream writer. Every expected byte string here is frozen: peers decode exactly these.

#include "codec_test_helpers.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zarn;
using codectest::Hex;
using codectest::TakeLog;

namespace
{

using WriteFn = std::function<void(BitStreamWriter&)>;

// Runs the callback on a fresh writer and returns what reached the vector as hex text. The
// explicit Flush pushes out a last partial byte, filled up with zero bits, and the inner scope
// ends the writer before the vector is read. The writer is declared after the stream and therefore
// dies first, while its target still exists.
std::string Written(const WriteFn& write)
{
    std::vector<uint8_t> bytes;
    {
        StdVectorStream stream(bytes);
        BitStreamWriter writer(stream);
        write(writer);
        writer.Flush();
    }
    return Hex(bytes);
}

struct GoldenCase
{
    const char* name;
    WriteFn write;
    const char* bytes;
};

void ExpectGolden(const std::vector<GoldenCase>& cases)
{
    for (const GoldenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.write), c.bytes);
    }
}

// Takes the code back out of the hex text so that a test can compare numbers whatever the padding.
// A 12-bit code 511 is written as 1F F0; reading 12 bits gives 0x1FF again and leaves the four
// padding bits alone.
uint64_t ReadCode(const std::string& hex, int32_t nrBits)
{
    std::vector<uint8_t> bytes = codectest::FromHex(hex);
    auto stream = MemoryStream::CreateCopy(bytes.data(), bytes.size());
    BitStreamReader reader(*stream);
    return reader.ReadBits(nrBits);
}

} // namespace

TEST(BitStreamWriter, PacksFieldsMostSignificantBitFirstAcrossBytes)
{
    ExpectGolden({
        {"1 in 1 bit, then 5 in 3 bits", [](BitStreamWriter& w) { w.WriteBits(1, 1), w.WriteBits(5, 3); }, "D0"},
        {"0x1FF in 9 bits", [](BitStreamWriter& w) { w.WriteBits(0x1FF, 9); }, "FF 80"},
        {"3, 13, 64, 1, 1, 2 and 7 bits",
         [](BitStreamWriter& w)
         {
             // 3 + 13 bits make 101 1 1010 1011 1100, the two bytes BA BC, so the 64-bit value
             // starts on a byte boundary and shows up unshifted. The last 11 bits, 1 0 11 1111111,
             // need five zero bits of padding and end as BF E0.
             w.WriteBits(0b101, 3);
             w.WriteBits(0x1ABC, 13);
             w.WriteBits(0x0123456789ABCDEFull, 64);
             w.WriteBool(true);
             w.WriteBool(false);
             w.WriteBits(3, 2);
             w.WriteBits(0x7F, 7);
         },
         "BA BC 01 23 45 67 89 AB CD EF BF E0"},
        {"nine booleans",
         [](BitStreamWriter& w)
         {
             for (bool b : {true, false, true, true, false, false, false, true, true})
                 w.WriteBool(b);
         },
         "B1 80"},
        {"typed writers with short widths",
         [](BitStreamWriter& w)
         {
             w.WriteUInt8(3, 2);
             w.WriteUInt16(0x155, 9);
             w.WriteUInt32(1, 5);
         },
         "EA A1"},
        {"signed -1 in 4, -2 in 32, 7 in 4",
         [](BitStreamWriter& w)
         {
             // Two's complement cut to the width: 1111, then FFFFFFFE, then 0111. The 4-bit start
             // shifts the 32-bit value by half a byte, hence FF FF FF FF E7.
             w.WriteSignedBits(-1, 4);
             w.WriteInt32(-2);
             w.WriteSignedBits(7, 4);
         },
         "FF FF FF FF E7"},
        {"signed bounds of 4 bits", [](BitStreamWriter& w) { w.WriteSignedBits(-8, 4), w.WriteSignedBits(7, 4); },
         "87"},
        {"signed 64-bit minimum",
         [](BitStreamWriter& w) { w.WriteSignedBits(std::numeric_limits<int64_t>::min(), 64); },
         "80 00 00 00 00 00 00 00"},
        {"nothing written, nothing flushed", [](BitStreamWriter&) {}, ""},
        {"raw bytes after 4 bits",
         [](BitStreamWriter& w)
         {
             // The raw bytes are not aligned first: they follow the four one bits directly, so 12
             // 34 straddles the bytes and the last half byte is padding.
             w.WriteBits(0xF, 4);
             const uint8_t raw[] = {0x12, 0x34};
             w.WriteBytes(raw, sizeof(raw));
         },
         "F1 23 40"},
    });
}

TEST(BitStreamWriter, VarintsAndStrings)
{
    // A varint goes out in groups of seven bits, lowest group first, with the top bit set on all
    // but the last. 300 is 10 0101100 in binary: 0x2C with the top bit is AC, then 02. Five groups
    // hold 35 bits, so 2^35 - 1 still fits five bytes and 2^35 needs a sixth. A string is its
    // length as a varint followed by its characters, with no terminator.
    ExpectGolden({
        {"varint 0", [](BitStreamWriter& w) { w.WriteVarUInt(0); }, "00"},
        {"varint 127", [](BitStreamWriter& w) { w.WriteVarUInt(127); }, "7F"},
        {"varint 128", [](BitStreamWriter& w) { w.WriteVarUInt(128); }, "80 01"},
        {"varint 300", [](BitStreamWriter& w) { w.WriteVarUInt(300); }, "AC 02"},
        {"varint 300 after one bit", [](BitStreamWriter& w) { w.WriteBool(true), w.WriteVarUInt(300); }, "D6 01 00"},
        {"largest varint a reader accepts", [](BitStreamWriter& w) { w.WriteVarUInt((1ull << 35) - 1); },
         "FF FF FF FF 7F"},
        {"first varint a reader refuses (6 groups)", [](BitStreamWriter& w) { w.WriteVarUInt(1ull << 35); },
         "80 80 80 80 80 01"},
        {"largest 64-bit varint (10 groups)", [](BitStreamWriter& w) { w.WriteVarUInt(~0ull); },
         "FF FF FF FF FF FF FF FF FF 01"},
        {"empty string", [](BitStreamWriter& w) { w.WriteString(""); }, "00"},
        {"\"abc\"", [](BitStreamWriter& w) { w.WriteString("abc"); }, "03 61 62 63"},
        {"\"A\" after one bit", [](BitStreamWriter& w) { w.WriteBool(true), w.WriteString("A"); }, "80 A0 80"},
    });

    const std::string text(300, 'x');
    const std::string bytes = Written([&](BitStreamWriter& w) { w.WriteString(text.c_str()); });
    EXPECT_EQ(bytes.substr(0, 11), "AC 02 78 78");
    // 302 bytes, two of length and 300 of text, print as three characters each, less the last
    // space that Hex drops.
    EXPECT_EQ(bytes.size(), 302u * 3 - 1);
}

TEST(BitStreamWriter, FloatsAreLittleEndianBitPatterns)
{
    // 1.0 is 0x3F800000 and goes out lowest byte first. After one bit the same four bytes are
    // merely shifted right by one: 1, 00000000, 00000000, 10000000, 00111111 becomes 80 00 40 1F
    // 80.
    ExpectGolden({
        {"1.0", [](BitStreamWriter& w) { w.WriteFloat(1.0f); }, "00 00 80 3F"},
        {"-2.5", [](BitStreamWriter& w) { w.WriteFloat(-2.5f); }, "00 00 20 C0"},
        {"1.0 after one bit", [](BitStreamWriter& w) { w.WriteBool(true), w.WriteFloat(1.0f); }, "80 00 40 1F 80"},
    });
}

TEST(BitStreamWriter, HalfFloatsTruncateFlushAndSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Half floats go out highest byte first, unlike the full floats above. 0.1 has exponent -4,
    // stored as 11, and its top ten mantissa bits are 0x266, giving 2E66. 65535 keeps the ten bits
    // 0x3FF and stays at 7BFF, where rounding to nearest would spill into infinity. Larger values,
    // infinity and NaN end at that same largest finite code, with the sign kept for negative ones.
    const struct
    {
        float value;
        const char* bytes;
    } cases[] = {
        {1.0f, "3C 00"},
        {0.1f, "2E 66"},
        {-2.0f, "C0 00"},
        {0.0f, "00 00"},
        {-0.0f, "80 00"},
        {std::ldexp(1.0f, -14), "04 00"}, // smallest normal
        {std::ldexp(1.0f, -15), "00 00"}, // would be subnormal: flushed
        {1.0e-5f, "00 00"},
        {-1.0e-5f, "80 00"},                     // the sign survives the flush
        {1.0f + std::ldexp(1.0f, -11), "3C 00"}, // truncated, not rounded
        {32768.0f, "78 00"},
        {65504.0f, "7B FF"},
        {65535.0f, "7B FF"},
        {70000.0f, "7B FF"},
        {-70000.0f, "FB FF"},
        {inf, "7B FF"},
        {-inf, "FB FF"},
        {nan, "7B FF"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Written([&](BitStreamWriter& w) { w.WriteHalfFloat(c.value); }), c.bytes);
    }
}

TEST(BitStreamWriter, QuantisedValuesClampToTheirCodeRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The code is the position in [min, max] times 2^bits - 1, truncated: 0.5 in 8 bits is 127.5
    // and becomes 127, and -3 in [-4, 4] with 12 bits is 4095 / 8 = 511.875 and becomes 511.
    // Values out of range must be clamped before the conversion to an integer, since C++ leaves
    // that conversion undefined when the result does not fit; 1e30 and 1e38 test this.
    const struct
    {
        const char* name;
        double value;
        int32_t nrBits;
        double min;
        double max;
        // Float and double have their own expectations because they part at 31 bits: 2^31 - 1 is
        // not representable as a float and rounds to 2^31, so half of it is 0x40000000, while
        // double keeps 1073741823.5 and truncates to 0x3FFFFFFF.
        uint64_t floatCode;
        uint64_t doubleCode;
    } cases[] = {
        {"middle of [0, 1] in 8 bits", 0.5, 8, 0, 1, 127, 127},
        {"min", 0, 8, 0, 1, 0, 0},
        {"max", 1, 8, 0, 1, 255, 255},
        {"below min", -1, 8, 0, 1, 0, 0},
        {"above max", 2, 8, 0, 1, 255, 255},
        {"NaN", nan, 8, 0, 1, 0, 0},
        {"far above max: scaled value beyond every integer", 1e30, 8, 0, 1, 255, 255},
        {"scaled value overflows to infinity", 1e38, 16, -1, 1, 65535, 65535},
        {"truncated toward zero", -3, 12, -4, 4, 511, 511},
        {"max in 31 bits", 1, 31, 0, 1, 0x7FFFFFFF, 0x7FFFFFFF},
        {"above max in 31 bits", 5, 31, 0, 1, 0x7FFFFFFF, 0x7FFFFFFF},
        {"half of [0, 1] in 31 bits", 0.5, 31, 0, 1, 0x40000000, 0x3FFFFFFF},
        {"below min in 31 bits", -5, 31, 0, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string asFloat = Written(
            [&](BitStreamWriter& w)
            {
                w.WriteQuantizedFloat(static_cast<float>(c.value), c.nrBits, static_cast<float>(c.min),
                                      static_cast<float>(c.max));
            });
        EXPECT_EQ(ReadCode(asFloat, c.nrBits), c.floatCode);
        const std::string asDouble =
            Written([&](BitStreamWriter& w) { w.WriteQuantizedDouble(c.value, c.nrBits, c.min, c.max); });
        EXPECT_EQ(ReadCode(asDouble, c.nrBits), c.doubleCode);
    }
    EXPECT_EQ(Written([](BitStreamWriter& w) { w.WriteQuantizedFloat(0.5f, 8, 0.0f, 1.0f); }), "7F");
    EXPECT_EQ(Written([](BitStreamWriter& w) { w.WriteQuantizedFloat(1.0f, 31, 0.0f, 1.0f); }), "FF FF FF FE");
}

// A value a reader made from a code is written back as that code, so that a value passed on from peer to peer
// keeps its step instead of losing one at every sending (the code truncates).
TEST(BitStreamWriter, ADecodedQuantisedValueKeepsItsCode)
{
    const struct
    {
        int32_t nrBits;
        float min;
        float max;
    } ranges[] = {{8, 0.0f, 1.0f}, {8, 0.0f, 10.0f}, {10, -10.0f, 10.0f}, {12, -4.0f, 4.0f}, {16, -1000.0f, 1000.0f}};
    for (const auto& range : ranges)
    {
        SCOPED_TRACE(range.nrBits);
        const uint64_t codes = uint64_t(1) << range.nrBits;
        // A 16-bit range has 65536 codes, so mismatches are counted and reported once per range
        // instead of once per code.
        uint64_t drifted = 0;
        for (uint64_t code = 0; code < codes; ++code)
        {
            const std::vector<uint8_t> bytes =
                codectest::FromHex(Written([&](BitStreamWriter& w) { w.WriteBits(code, range.nrBits); }));
            auto in = MemoryStream::CreateCopy(bytes.data(), bytes.size());
            BitStreamReader reader(*in);
            float value = 0.0f;
            ASSERT_TRUE(reader.ReadQuantizedFloat(value, range.nrBits, range.min, range.max));
            const std::string again = Written([&](BitStreamWriter& w)
                                              { w.WriteQuantizedFloat(value, range.nrBits, range.min, range.max); });
            if (ReadCode(again, range.nrBits) != code)
                ++drifted;
        }
        EXPECT_EQ(drifted, 0u);
    }
}

TEST(BitStreamWriter, MisuseIsReportedThenWrittenAsDocumented)
{
    // A width too large for the type but within 64 bits is reported and still used: 5 in 9 bits is
    // 00000010 1, or 02 80. A width of zero, below zero or above 64 writes nothing. A value too
    // large for its width loses its high bits: 5 in 2 bits keeps 01, which pads to 40, and -9 in 4
    // bits keeps 0111, which pads to 70.
    const struct
    {
        const char* name;
        WriteFn write;
        const char* message;
        const char* bytes;
    } cases[] = {
        {"uint8 in 9 bits", [](BitStreamWriter& w) { w.WriteUInt8(5, 9); },
         "INVALID WRITE: Trying to write a uint8_t value in more than 8 bits. Value=5, NrBits=9\n", "02 80"},
        {"uint16 in 17 bits", [](BitStreamWriter& w) { w.WriteUInt16(5, 17); },
         "INVALID WRITE: Trying to write a uint16_t value in more than 16 bits. Value=5, NrBits=17\n", "00 02 80"},
        {"uint32 in 33 bits", [](BitStreamWriter& w) { w.WriteUInt32(5, 33); },
         "INVALID WRITE: Trying to write a uint32_t value in more than 32 bits. Value=5, NrBits=33\n",
         "00 00 00 02 80"},
        {"int32 in 33 bits", [](BitStreamWriter& w) { w.WriteInt32(-1, 33); },
         "INVALID WRITE: Trying to write a int32_t value in more than 32 bits. Value=-1, NrBits=33\n",
         "FF FF FF FF 80"},
        {"unsigned in 0 bits", [](BitStreamWriter& w) { w.WriteBits(1, 0); },
         "INVALID WRITE: Nr Bits should be above 0. Value: 1 NrBits: 0\n", ""},
        {"unsigned in -3 bits", [](BitStreamWriter& w) { w.WriteBits(1, -3); },
         "INVALID WRITE: Nr Bits should be above 0. Value: 1 NrBits: -3\n", ""},
        {"unsigned in 65 bits", [](BitStreamWriter& w) { w.WriteBits(1, 65); },
         "INVALID WRITE: Trying to write a uint64_t value in more than 64 bits. Value=1, NrBits=65\n", ""},
        {"unsigned value too large", [](BitStreamWriter& w) { w.WriteBits(5, 2); },
         "INVALID WRITE: Trying to write a value that is larger than the nr of bits allows. Value=5, NrBits=2 "
         "(max value=3)\n",
         "40"},
        {"signed in 0 bits", [](BitStreamWriter& w) { w.WriteSignedBits(-1, 0); },
         "INVALID WRITE: Nr Bits should be above 0. Value: -1 NrBits: 0\n", ""},
        {"signed in 65 bits", [](BitStreamWriter& w) { w.WriteSignedBits(-1, 65); },
         "INVALID WRITE: Trying to write a int64_t value in more than 64 bits. Value= -1, NrBits=65\n", ""},
        {"signed above its range", [](BitStreamWriter& w) { w.WriteSignedBits(8, 4); },
         "INVALID WRITE: Trying to write a value of  8 in 4 bits.\n", "80"},
        {"signed below its range", [](BitStreamWriter& w) { w.WriteSignedBits(-9, 4); },
         "INVALID WRITE: Trying to write a value of  -9 in 4 bits.\n", "70"},
        {"quantised in 0 bits", [](BitStreamWriter& w) { w.WriteQuantizedFloat(1.0f, 0, 0.0f, 1.0f); },
         "INVALID WRITE: Nr Bits should be above 0. Value: 0 NrBits: 0\n", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops output left by the previous case, so that the four entries counted below belong to
        // this one.
        TakeLog();
        // The failure counter is cumulative, so the test compares a difference. A difference of
        // one also proves that the flush in Written adds no report of its own.
        const unsigned checksBefore = GetCheckFailureCount();
        const std::string bytes = Written(
            [&](BitStreamWriter& w)
            {
                // The callback writes to the same captured log as the checks, which lets the test
                // fix its place in the order: after the message, before the final assertion line.
                w.SetErrorCallback([] { zarntest::AppendCapturedLog("error callback"); });
                c.write(w);
            });
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(GetCheckFailureCount(), checksBefore + 1);
        const std::vector<std::string> log = TakeLog();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_THAT(log[0], testing::MatchesRegex("Assert Failed: .*bit_stream\\.cpp, line [0-9]+:"));
        EXPECT_EQ(log[1], c.message);
        EXPECT_EQ(log[2], "error callback");
        EXPECT_THAT(log[3], testing::StartsWith("Assertion failed: false"));
    }
}

TEST(BitStreamWriter, PartialByteStaysInTheWriterUntilFlushOrDestruction)
{
    std::vector<uint8_t> bytes;
    {
        StdVectorStream stream(bytes);
        BitStreamWriter writer(stream);
        writer.WriteBits(5, 3);
        // Three bits do not fill a byte, so the vector must stay empty until the scope ends and
        // the destructor writes 101 00000, A0.
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_EQ(Hex(bytes), "A0");

    // Reset abandons the partial byte; a second flush has nothing to write.
    EXPECT_EQ(Written(
                  [](BitStreamWriter& w)
                  {
                      // These three bits must vanish: if they survived the reset, AB would come
                      // out shifted by three.
                      w.WriteBits(7, 3);
                      w.Reset();
                      w.WriteBits(0xAB, 8);
                      w.Flush();
                      w.Flush();
                      w.WriteBool(true);
                  }),
              "AB 80");
}

TEST(BitStreamWriter, DestructorLeavesThePartialByteWhenTheStreamCannotWrite)
{
    // The const vector makes the stream read-only. The three bits leave a partial byte that both
    // FlushIfWritable and the destructor meet, and neither may touch the vector or raise a check
    // failure.
    const std::vector<uint8_t> bytes = {0x11};
    const unsigned checksBefore = GetCheckFailureCount();
    {
        StdVectorStream readOnly(bytes);
        BitStreamWriter writer(readOnly);
        writer.WriteBits(5, 3);
        writer.FlushIfWritable();
    }
    EXPECT_EQ(Hex(bytes), "11");
    EXPECT_EQ(GetCheckFailureCount(), checksBefore);
}
