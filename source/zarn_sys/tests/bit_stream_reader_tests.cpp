// Decoding of the bit-stream wire bytes, the limits a reader enforces on peers' data, and the rule that a
// failed read leaves the reader where it was.

#include "codec_test_helpers.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>

using namespace zarn;
using codectest::FromHex;
using codectest::TakeLog;

namespace
{

// A reader over a copy of the bytes given as hex text.
struct BitReading
{
    explicit BitReading(const std::string& hex) : BitReading(FromHex(hex)) {}
    // The read-only stream constructor: the writable one would empty the vector.
    explicit BitReading(std::vector<uint8_t> data)
        : bytes(std::move(data)), stream(std::as_const(bytes)), reader(stream)
    {
    }

    // The declaration order matters: the stream is built from bytes and the reader from the
    // stream, and members are initialised from top to bottom.
    std::vector<uint8_t> bytes;
    StdVectorStream stream;
    BitStreamReader reader;
};

// Runs the given calls on a writer over an empty vector and returns the bytes. The Flush has to
// come before the return, since a field may end in the middle of a byte and those last bits would
// otherwise be absent from the result.
std::vector<uint8_t> Write(const std::function<void(BitStreamWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    StdVectorStream stream(bytes);
    BitStreamWriter writer(stream);
    write(writer);
    writer.Flush();
    return bytes;
}

} // namespace

// D0 is 1101 0000, which splits into 1, 101 and 0000. The nine-bit field then takes all of FF and
// the top bit of 80, so a field may cross a byte boundary.
TEST(BitStreamReader, DecodesFieldsMostSignificantBitFirst)
{
    BitReading r("D0 FF 80 F0");
    EXPECT_EQ(r.reader.ReadBits(1), 1u);
    EXPECT_EQ(r.reader.ReadBits(3), 5u);
    EXPECT_EQ(r.reader.ReadBits(4), 0u);
    EXPECT_EQ(r.reader.ReadBits(9), 0x1FFu);
    EXPECT_EQ(r.reader.ReadBits(7), 0u);
    // The same four bits, signed and unsigned.
    EXPECT_EQ(r.reader.ReadSignedBits(4), -1);
    EXPECT_EQ(r.reader.GetBitsAvailable(), 4);

    BitReading again("F0");
    EXPECT_EQ(again.reader.ReadBits(4), 15u);
}

TEST(BitStreamReader, TypedReadsSignExtendOnlySignedFields)
{
    // The fields are 4, 32, 4, 16 and 1 bits wide. The second takes the 28 ones left in the first
    // four bytes and the 1110 of E7, giving 0xFFFFFFFE, or -2. The third is 0111, whose top bit is
    // clear, so it stays 7.
    BitReading r("FF FF FF FF E7 FF FF 80");
    int64_t minusOne = 0;
    int32_t minusTwo = 0;
    int32_t seven = 0;
    uint16_t allOnes = 0;
    int64_t top = 0;
    ASSERT_TRUE(r.reader.ReadInt64(minusOne, 4));
    ASSERT_TRUE(r.reader.ReadInt32(minusTwo));
    ASSERT_TRUE(r.reader.ReadInt32(seven, 4));
    ASSERT_TRUE(r.reader.ReadUInt16(allOnes));
    // A signed field of one bit has just its sign bit, so a set bit reads as -1 and not as 1.
    ASSERT_TRUE(r.reader.ReadInt64(top, 1));
    EXPECT_EQ(minusOne, -1);
    EXPECT_EQ(minusTwo, -2);
    EXPECT_EQ(seven, 7);
    EXPECT_EQ(allOnes, 0xFFFF);
    EXPECT_EQ(top, -1);

    // Without a width the read takes the full 64 bits of the type, highest byte first, unlike the
    // little-endian records of BinaryReader.
    BitReading wide("80 00 00 00 00 00 00 00 01 23 45 67 89 AB CD EF");
    int64_t lowest = 0;
    uint64_t pattern = 0;
    ASSERT_TRUE(wide.reader.ReadInt64(lowest));
    ASSERT_TRUE(wide.reader.ReadUInt64(pattern));
    EXPECT_EQ(lowest, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(pattern, 0x0123456789ABCDEFull);
}

// Each group holds seven bits, lowest group first, under a continue bit. Five groups reach 35
// bits, so 2^35 - 1 is the largest value that can be read. When a read fails the output may hold a
// partial value, but the reader goes back to where it started.
TEST(BitStreamReader, VarintsStopAtFiveGroups)
{
    const struct
    {
        const char* bytes;
        bool ok;
        uint64_t value; // on failure: the groups gathered before it
    } cases[] = {
        {"00", true, 0},
        {"7F", true, 127},
        {"80 01", true, 128},
        {"AC 02", true, 300},
        {"FF FF FF FF 7F", true, (1ull << 35) - 1},
        {"80 80 80 80 80 01", false, 0},                // 2^35 needs a sixth group
        {"FF FF FF FF FF 01", false, (1ull << 35) - 1}, // gathered groups stay in the output
        {"AC", false, 0x2C},                            // cut off by the end of the data
        {"", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        BitReading r(c.bytes);
        const int64_t available = r.reader.GetBitsAvailable();
        // A value that matches no case, so even the failure that gathers nothing must be seen to
        // set the output to 0.
        uint64_t value = 12345;
        EXPECT_EQ(r.reader.ReadVarUInt(value), c.ok);
        EXPECT_EQ(value, c.value);
        if (!c.ok)
        {
            EXPECT_EQ(r.reader.GetBitsAvailable(), available);
        }
    }

    // 300 after a single bit spans three bytes.
    BitReading offset("D6 01 00");
    bool flag = false;
    uint64_t value = 0;
    ASSERT_TRUE(offset.reader.ReadBool(flag));
    ASSERT_TRUE(offset.reader.ReadVarUInt(value));
    EXPECT_TRUE(flag);
    EXPECT_EQ(value, 300u);
    EXPECT_EQ(offset.reader.GetBitsAvailable(), 7);
}

TEST(BitStreamReader, StringsUpToTheLengthLimitReadBack)
{
    // The prefix grows from one byte to two between 127 and 128, and 4096 is the longest string
    // the reader accepts.
    for (size_t length : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(4096)})
    {
        SCOPED_TRACE(length);
        std::string text(length, 'q');
        if (length > 0)
            text.front() = 'a';
        BitReading r(Write(
            [&](BitStreamWriter& w)
            {
                // The leading bit pushes the string off the byte boundary, and the three bits
                // after it read as 5 only if the string read stops at exactly the right bit.
                w.WriteBool(true);
                w.WriteString(text.c_str());
                w.WriteBits(0x5, 3);
            }));
        bool flag = false;
        // Filled beforehand so that the empty string must be seen to replace the old text.
        std::string out = "stale";
        ASSERT_TRUE(r.reader.ReadBool(flag));
        ASSERT_TRUE(r.reader.ReadString(out));
        EXPECT_EQ(out, text);
        EXPECT_EQ(r.reader.ReadBits(3), 5u);
    }
    EXPECT_EQ(FromHex("00"), Write([](BitStreamWriter& w) { w.WriteString(""); }));
}

TEST(BitStreamReader, StringsThatCannotBeReadLeaveTheReaderWhereItWas)
{
    // 4097 bytes: the length is refused before any byte is taken.
    const std::string tooLong(4097, 'z');
    // The writer accepts this length and the reader refuses it, so the limit tested here is the
    // reader's own.
    BitReading refused(Write([&](BitStreamWriter& w) { w.WriteString(tooLong.c_str()); }));
    std::string out = "stale";
    EXPECT_FALSE(refused.reader.ReadString(out));
    EXPECT_EQ(out, "");
    uint64_t length = 0;
    // The prefix can be read again, which shows that the refusal put the reader back before the
    // length and not just before the text.
    ASSERT_TRUE(refused.reader.ReadVarUInt(length));
    EXPECT_EQ(length, 4097u);

    // Five bytes promised, three present: the bytes gathered stay in the output.
    BitReading cut("05 61 62 63");
    EXPECT_FALSE(cut.reader.ReadString(out));
    EXPECT_EQ(out, "abc");
    // All four bytes are available again, prefix included, although "abc" was already handed out.
    // A caller has to go by the return value, not by the text.
    EXPECT_EQ(cut.reader.GetBitsAvailable(), 32);
    EXPECT_EQ(cut.reader.ReadBits(8), 5u);
}

TEST(BitStreamReader, FloatsHalfFloatsAndQuantisedValues)
{
    // A float is four bytes, lowest first, while the bits within each byte still come highest
    // first. After the single flag bit, the same 00 00 80 3F is spread over the five bytes 80 00
    // 40 1F 80.
    BitReading floats("00 00 80 3F 80 00 40 1F 80");
    float value = 0.0f;
    bool flag = false;
    ASSERT_TRUE(floats.reader.ReadFloat(value));
    EXPECT_EQ(value, 1.0f);
    ASSERT_TRUE(floats.reader.ReadBool(flag));
    ASSERT_TRUE(floats.reader.ReadFloat(value));
    EXPECT_EQ(value, 1.0f);

    // A half float is 16 bits, highest first: one sign bit, five exponent bits with a bias of 15
    // and ten fraction bits. 2E 66 has exponent 11 and fraction 614, so it is 2^-4 * (1 +
    // 614/1024). Exponent 31 follows the same formula: 7C 00 is 2^16.
    const struct
    {
        const char* bytes;
        float value;
    } halves[] = {
        {"3C 00", 1.0f},      {"2E 66", 0.0999755859375f}, {"04 00", std::ldexp(1.0f, -14)},
        {"C0 00", -2.0f},     {"7B FF", 65504.0f},         {"00 01", 0.0f}, // subnormal patterns read as zero
        {"7C 00", 65536.0f},  // exponent 31 is a large finite value, never infinity
        {"7F FF", 131008.0f}, // nor NaN
    };
    for (const auto& h : halves)
    {
        SCOPED_TRACE(h.bytes);
        BitReading r(h.bytes);
        ASSERT_TRUE(r.reader.ReadHalfFloat(value));
        EXPECT_EQ(value, h.value);
    }
    BitReading negativeZero("80 01");
    ASSERT_TRUE(negativeZero.reader.ReadHalfFloat(value));
    EXPECT_EQ(value, 0.0f);
    // Negative zero compares equal to zero, so the sign that survives from the dropped subnormal
    // has to be tested on its own.
    EXPECT_TRUE(std::signbit(value));

    BitReading quantised(Write(
        [](BitStreamWriter& w)
        {
            // Eight bits divide the range into 255 steps. 0.5 * 255 = 127.5 is cut down to 127, so
            // the value comes back as 127/255 and slightly low.
            w.WriteQuantizedFloat(0.5f, 8, 0.0f, 1.0f);
            // 7 lies above the range and is stored as its maximum. Likewise, the -9 below is
            // stored as the minimum, -2.
            w.WriteQuantizedFloat(7.0f, 31, -1.0f, 1.0f);
            w.WriteQuantizedDouble(0.25, 40, 0.0, 1.0);
            w.WriteQuantizedDouble(-9.0, 5, -2.0, 2.0);
        }));
    double wide = 0.0;
    ASSERT_TRUE(quantised.reader.ReadQuantizedFloat(value, 8, 0.0f, 1.0f));
    EXPECT_EQ(value, 127.0f / 255.0f);
    ASSERT_TRUE(quantised.reader.ReadQuantizedFloat(value, 31, -1.0f, 1.0f));
    EXPECT_EQ(value, 1.0f);
    ASSERT_TRUE(quantised.reader.ReadQuantizedDouble(wide, 40, 0.0, 1.0));
    // One step at 40 bits is 1/(2^40 - 1), about 9.1e-13, so losing a fraction of a step stays
    // within this tolerance.
    EXPECT_NEAR(wide, 0.25, 1e-12);
    ASSERT_TRUE(quantised.reader.ReadQuantizedDouble(wide, 5, -2.0, 2.0));
    EXPECT_EQ(wide, -2.0);
}

TEST(BitStreamReader, AFailedReadConsumesNothing)
{
    // Three bits taken from 0xA5 leave 00101 for every read below.
    using ReadFn = std::function<bool(BitStreamReader&)>;
    // Each function returns true if the read succeeded or, where the output is checked, if it was
    // left with the wrong value, so false is the right answer for every case. Numeric outputs must
    // become 0, except that the varint and string cases check just the return value.
    const struct
    {
        const char* name;
        ReadFn read;
    } cases[] = {
        {"uint8",
         [](BitStreamReader& r)
         {
             uint8_t v = 9;
             return r.ReadUInt8(v) || v != 0;
         }},
        {"uint16",
         [](BitStreamReader& r)
         {
             uint16_t v = 9;
             // Six bits is one more than the five left, the closest a request can come to fitting.
             // Reads without a width ask for the full size of their type.
             return r.ReadUInt16(v, 6) || v != 0;
         }},
        {"uint32",
         [](BitStreamReader& r)
         {
             uint32_t v = 9;
             return r.ReadUInt32(v) || v != 0;
         }},
        {"uint64",
         [](BitStreamReader& r)
         {
             uint64_t v = 9;
             return r.ReadUInt64(v, 6) || v != 0;
         }},
        {"int32",
         [](BitStreamReader& r)
         {
             int32_t v = 9;
             return r.ReadInt32(v, 6) || v != 0;
         }},
        {"int64",
         [](BitStreamReader& r)
         {
             int64_t v = 9;
             return r.ReadInt64(v) || v != 0;
         }},
        {"float",
         [](BitStreamReader& r)
         {
             float v = 9;
             return r.ReadFloat(v) || v != 0;
         }},
        {"half float",
         [](BitStreamReader& r)
         {
             float v = 9;
             return r.ReadHalfFloat(v) || v != 0;
         }},
        {"quantised float",
         [](BitStreamReader& r)
         {
             float v = 9;
             return r.ReadQuantizedFloat(v, 6, 0, 1) || v != 0;
         }},
        {"quantised double",
         [](BitStreamReader& r)
         {
             double v = 9;
             return r.ReadQuantizedDouble(v, 6, 0, 1) || v != 0;
         }},
        {"varint",
         [](BitStreamReader& r)
         {
             uint64_t v = 9;
             return r.ReadVarUInt(v);
         }},
        {"string",
         [](BitStreamReader& r)
         {
             std::string v = "x";
             return r.ReadString(v);
         }},
        {"bytes, buffer untouched",
         [](BitStreamReader& r)
         {
             // Unlike the numeric reads, a failed ReadBytes must leave the caller's buffer as it
             // was.
             uint8_t buffer[1] = {0xEE};
             return r.ReadBytes(buffer, 1) || buffer[0] != 0xEE;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitReading r("A5");
        ASSERT_EQ(r.reader.ReadBits(3), 5u);
        EXPECT_FALSE(c.read(r.reader));
        EXPECT_EQ(r.reader.GetBitsAvailable(), 5);
        // Counting the bits is not enough: this also shows that the five left are still the
        // original 00101.
        EXPECT_EQ(r.reader.ReadBits(5), 5u);
    }
}

TEST(BitStreamReader, ExhaustedAndEmptyReadersFailEveryRead)
{
    BitReading empty("");
    EXPECT_EQ(empty.reader.GetBitsAvailable(), 0);
    // Starts as true so that the failed read must be seen to set it to false.
    bool flag = true;
    EXPECT_FALSE(empty.reader.ReadBool(flag));
    EXPECT_FALSE(flag);
    uint8_t byte = 1;
    EXPECT_FALSE(empty.reader.ReadUInt8(byte, 1));
    // This form has no success flag, so the 0 it returns at the end of the data looks the same as
    // a field holding zero.
    EXPECT_EQ(empty.reader.ReadSignedBits(4), 0);

    BitReading one("80");
    ASSERT_TRUE(one.reader.ReadBool(flag));
    ASSERT_EQ(one.reader.ReadBits(7), 0u);
    EXPECT_FALSE(one.reader.ReadBool(flag));
    EXPECT_FALSE(flag);
}

TEST(BitStreamReader, AlignAndResetFollowTheOwnersStream)
{
    BitReading r("E0 5A 33");
    EXPECT_EQ(r.reader.ReadBits(3), 7u);
    // Drops the five bits left of E0, so the next field starts at the next whole byte.
    r.reader.AlignToByte();
    EXPECT_EQ(r.reader.ReadBits(8), 0x5Au);
    r.reader.AlignToByte(); // already aligned: nothing dropped
    EXPECT_EQ(r.reader.ReadBits(8), 0x33u);
    r.reader.AlignToByte();
    EXPECT_EQ(r.reader.GetBitsAvailable(), 0);

    // Moving the stream is up to its owner, and Reset then lets the reader go on from the new
    // position. Seek comes first, so that Reset meets the stream where reading should resume.
    r.stream.Seek(1, SeekOrigin::Begin);
    r.reader.Reset();
    EXPECT_EQ(r.reader.ReadBits(8), 0x5Au);
}

TEST(BitStreamReader, MisuseIsReportedAfterTheAvailabilityTest)
{
    using ReadFn = std::function<uint64_t(BitStreamReader&)>;
    // A width above the type's limit is reported and the read still yields a value: here all ones,
    // or the top of the range for the quantised reads. A width of zero or less is reported too and
    // yields 0.
    const struct
    {
        const char* name;
        ReadFn read;
        const char* message;
        uint64_t value;
    } cases[] = {
        {"uint8 in 9 bits",
         [](BitStreamReader& r)
         {
             uint8_t v;
             r.ReadUInt8(v, 9);
             return uint64_t(v);
         },
         "INVALID READ: Trying to read an uint8_t value in more than 8 bits. NrBits=9\n", 0xFF},
        {"uint16 in 17 bits",
         [](BitStreamReader& r)
         {
             uint16_t v;
             r.ReadUInt16(v, 17);
             return uint64_t(v);
         },
         "INVALID READ: Trying to read an uint16_t value in more than 16 bits. NrBits=17\n", 0xFFFF},
        {"uint32 in 33 bits",
         [](BitStreamReader& r)
         {
             uint32_t v;
             r.ReadUInt32(v, 33);
             return uint64_t(v);
         },
         "INVALID READ: Trying to read an uint32_t value in more than 32 bits. NrBits=33\n", 0xFFFFFFFF},
        {"int32 in 33 bits",
         [](BitStreamReader& r)
         {
             int32_t v;
             r.ReadInt32(v, 33);
             // The cast through uint32_t keeps -1 as 0xFFFFFFFF. Widening the signed value
             // directly would fill the upper 32 bits as well.
             return uint64_t(uint32_t(v));
         },
         "INVALID READ: Trying to read an int32_t value in more than 32 bits. NrBits=33\n", 0xFFFFFFFF},
        {"quantised float in 32 bits",
         [](BitStreamReader& r)
         {
             float v;
             r.ReadQuantizedFloat(v, 32, 0, 2);
             return uint64_t(v);
         },
         "INVALID READ: Trying to read a float value in more than 31 bits. NrBits=32\n", 2},
        {"quantised double in 64 bits",
         [](BitStreamReader& r)
         {
             double v;
             r.ReadQuantizedDouble(v, 64, 0, 2);
             return uint64_t(v);
         },
         "INVALID READ: Trying to read a double value in more than 63 bits. NrBits=64\n", 2},
        {"unsigned in 65 bits", [](BitStreamReader& r) { return r.ReadBits(65); },
         "INVALID READ: Trying to read an uint64_t value in more than 64 bits. NrBits=65\n", ~0ull},
        {"signed in 65 bits", [](BitStreamReader& r) { return uint64_t(r.ReadSignedBits(65)); },
         "INVALID READ: Trying to read an int64_t value in more than 64 bits. NrBits=65\n", ~0ull},
        {"unsigned in 0 bits", [](BitStreamReader& r) { return r.ReadBits(0); },
         "INVALID READ: nrBits should be more than 0. NrBits=0\n", 0},
        {"signed in -1 bits", [](BitStreamReader& r) { return uint64_t(r.ReadSignedBits(-1)); },
         "INVALID READ: nrBits should be more than 0. NrBits=-1\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Nine bytes give 72 bits, enough for even the 65-bit requests to pass the availability
        // test and reach the width check.
        BitReading r("FF FF FF FF FF FF FF FF FF");
        // Empties the log so that the three lines counted below belong to this read.
        TakeLog();
        EXPECT_EQ(c.read(r.reader), c.value);
        const std::vector<std::string> log = TakeLog();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_THAT(log[0], testing::MatchesRegex("Assert Failed: .*bit_stream\\.cpp, line [0-9]+:"));
        EXPECT_EQ(log[1], c.message);
        EXPECT_THAT(log[2], testing::StartsWith("Assertion failed: false"));
    }

    // Too few bits: the plain failure comes first and nothing is reported.
    BitReading shortData("FF");
    uint8_t byte = 0;
    TakeLog();
    EXPECT_FALSE(shortData.reader.ReadUInt8(byte, 9));
    EXPECT_TRUE(TakeLog().empty());
}

TEST(BitStreamReader, AStreamThatOverstatesItsLengthNeverReadsPastItsBytes)
{
    codectest::ByteStream stream({0xAB});
    // The stream now claims four bytes while it holds one.
    stream.mExtraLength = 3;
    BitStreamReader reader(stream);
    uint32_t value = 0;
    TakeLog();
    ASSERT_TRUE(reader.ReadUInt32(value)); // the availability test believes the stream
    // Reading stops after the eight real bits with 24 still wanted. The bits gathered are not
    // moved up to make room for the missing ones, so the result is 0xAB and not 0xAB000000, and
    // the call still returns true.
    EXPECT_EQ(value, 0xABu);
    std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "INVALID READ: Invalid stream state. bitsRemaining=24, m_currentBit=0 \n");

    codectest::ByteStream signedStream({0x80});
    signedStream.mExtraLength = 1;
    BitStreamReader signedReader(signedStream);
    int32_t signedValue = 0;
    ASSERT_TRUE(signedReader.ReadInt32(signedValue, 12));
    // Eight of the twelve bits arrive. The first bit read is the sign and fills everything above
    // those eight, so 0x80 becomes -128.
    EXPECT_EQ(signedValue, int32_t(0xFFFFFF80));
    log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), testing::HasSubstr("(bitsRemaining <= 0) || (m_currentBit > 0)"));
}

TEST(BitStreamReader, WhatAWriterWritesReadsBackTheSame)
{
    // A fixed pseudo-random mix of every field kind at every width.
    std::mt19937_64 random(20240611);
    // One planned write. The value holds signed fields as their two's complement pattern, and the
    // width matters just to kinds 0 and 1.
    struct Field
    {
        int kind;
        int32_t bits;
        uint64_t value;
    };
    std::vector<Field> fields;
    for (int i = 0; i < 2000; ++i)
    {
        const int kind = static_cast<int>(random() % 6);
        const int32_t bits = 1 + static_cast<int32_t>(random() % 64);
        uint64_t value = random();
        // Keeps the value within its width so that it can come back unchanged. A width of 64 is
        // left out because shifting a 64-bit one by 64 is undefined.
        if (kind == 0 && bits < 64)
            value &= (1ull << bits) - 1;
        // Shifting right as a signed number leaves a value that fits the width with its sign. For
        // one bit that is 0 or -1.
        if (kind == 1 && bits < 64)
            value = static_cast<uint64_t>(static_cast<int64_t>(value) >> (64 - bits));
        // A varint carries 35 bits at most, and a larger value would be refused on reading.
        if (kind == 2)
            value &= (1ull << 35) - 1;
        fields.push_back({kind, bits, value});
    }
    const std::vector<uint8_t> bytes = Write(
        [&](BitStreamWriter& w)
        {
            for (const Field& f : fields)
            {
                switch (f.kind)
                {
                case 0:
                    w.WriteBits(f.value, f.bits);
                    break;
                case 1:
                    w.WriteSignedBits(static_cast<int64_t>(f.value), f.bits);
                    break;
                case 2:
                    w.WriteVarUInt(f.value);
                    break;
                case 3:
                    w.WriteString(std::to_string(f.value).c_str());
                    break;
                case 4:
                    w.WriteFloat(static_cast<float>(f.value));
                    break;
                default:
                    w.WriteBool(f.value & 1);
                    break;
                }
            }
        });
    BitReading r(bytes);
    // The reads must follow the order and kinds of the writes exactly, since nothing in the bytes
    // marks where a field begins or what it is.
    for (const Field& f : fields)
    {
        SCOPED_TRACE(f.kind);
        uint64_t u = 0;
        int64_t s = 0;
        std::string text;
        float number = 0;
        bool flag = false;
        switch (f.kind)
        {
        case 0:
            ASSERT_TRUE(r.reader.ReadUInt64(u, f.bits));
            EXPECT_EQ(u, f.value);
            break;
        case 1:
            ASSERT_TRUE(r.reader.ReadInt64(s, f.bits));
            EXPECT_EQ(s, static_cast<int64_t>(f.value));
            break;
        case 2:
            ASSERT_TRUE(r.reader.ReadVarUInt(u));
            EXPECT_EQ(u, f.value);
            break;
        case 3:
            ASSERT_TRUE(r.reader.ReadString(text));
            EXPECT_EQ(text, std::to_string(f.value));
            break;
        case 4:
            ASSERT_TRUE(r.reader.ReadFloat(number));
            // Converting to float may round the 64-bit value, so the expected side goes through
            // the same conversion and the two can be compared exactly.
            EXPECT_EQ(number, static_cast<float>(f.value));
            break;
        default:
            ASSERT_TRUE(r.reader.ReadBool(flag));
            EXPECT_EQ(flag, (f.value & 1) != 0);
            break;
        }
    }
    // What remains is the padding of the last byte, so less than eight bits.
    EXPECT_LT(r.reader.GetBitsAvailable(), 8);
}

namespace
{

// The bits left in reader, one at a time, are those left in expected, and both run dry together.
void ExpectTheSameBitsToTheEnd(BitStreamReader& expected, BitStreamReader& reader)
{
    bool bit = false;
    bool expectedBit = false;
    while (expected.ReadBool(expectedBit))
    {
        // A failed assertion here leaves this helper and not the test that called it.
        ASSERT_TRUE(reader.ReadBool(bit));
        EXPECT_EQ(bit, expectedBit);
    }
    // The loop ends when expected is empty, and this read catches a reader that still has bits
    // beyond that point.
    EXPECT_FALSE(reader.ReadBool(bit));
}

} // namespace

// Reads the same bytes through a MemoryStream and through a vector stream, and requires equal
// bytes, an equal number of bits left and an equal remainder after each ReadBytes.
TEST(BitStreamReader, BytesReadStraightFromAMemoryBlockMatchTheFieldByFieldRead)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(6);
    for (uint8_t& byte : data)
        byte = uint8_t(random());
    // Every bit offset, every count up to the end of the block, then whatever bits are left one by one.
    for (int32_t offset = 0; offset < 8; ++offset)
        for (size_t count = 0; count * 8 + size_t(offset) <= data.size() * 8; ++count)
        {
            BitReading expected(data);
            MemoryStream block(data.data(), data.size());
            BitStreamReader reader(block);
            // Reading zero bits is reported as misuse, so offset 0 skips this step.
            if (offset > 0)
            {
                ASSERT_EQ(reader.ReadBits(offset), expected.reader.ReadBits(offset));
            }
            uint8_t fast[8] = {};
            uint8_t slow[8] = {};
            ASSERT_TRUE(reader.ReadBytes(fast, count)) << offset << " " << count;
            ASSERT_TRUE(expected.reader.ReadBytes(slow, count));
            EXPECT_EQ(std::memcmp(fast, slow, count), 0) << offset << " " << count;
            EXPECT_EQ(reader.GetBitsAvailable(), expected.reader.GetBitsAvailable()) << offset << " " << count;
            ExpectTheSameBitsToTheEnd(expected.reader, reader);
            // Both readers are dry by now, so even a single byte has to be refused.
            EXPECT_FALSE(reader.ReadBytes(fast, 1));
        }
}
// Fields read from a memory block in whole words, near its end byte by byte, are the bits a byte-by-byte
// stream gives, and leave the stream where that read leaves it: the owner may take the rest from the stream.
TEST(BitStreamReader, FieldsReadFromAMemoryBlockMatchTheByteByByteRead)
{
    std::mt19937 random(91);
    for (int round = 0; round < 40; ++round)
    {
        // Blocks of 1 to 40 bytes, so that the end of the data is met at many different distances.
        std::vector<uint8_t> data(1 + random() % 40);
        for (uint8_t& byte : data)
            byte = uint8_t(random());
        BitReading expected(data);
        MemoryStream block(data.data(), data.size());
        BitStreamReader reader(block);
        for (;;)
        {
            // Mostly the narrow fields messages carry, now and then one of every width up to 64.
            const int32_t bits = random() % 4 == 0 ? int32_t(1 + random() % 64) : int32_t(1 + random() % 12);
            const int64_t available = expected.reader.GetBitsAvailable();
            ASSERT_EQ(reader.GetBitsAvailable(), available) << round;
            // The round ends at the first field that does not fit. That read must fail, set its
            // output to 0 and take nothing, which the comparison of the remaining bits after the
            // loop confirms.
            if (available < bits)
            {
                uint64_t value = 1;
                EXPECT_FALSE(reader.ReadUInt64(value, bits));
                EXPECT_EQ(value, 0u);
                break;
            }
            // The raw core and the typed reads of the narrowest type that holds the field take the same bits.
            const uint64_t want = expected.reader.ReadBits(bits);
            uint64_t got = 0;
            bool read = true;
            // The argument is there just for its type, which picks the typed read. Widening the
            // result into got lets one comparison serve every type.
            const auto readAs = [&](auto zero)
            {
                decltype(zero) value = 0;
                if constexpr (sizeof(value) == 1)
                    read = reader.ReadUInt8(value, bits);
                else if constexpr (sizeof(value) == 2)
                    read = reader.ReadUInt16(value, bits);
                else
                    read = reader.ReadUInt32(value, bits);
                got = value;
            };
            // About half the fields go through ReadBits and the rest through the smallest type
            // that holds them: 12 bits, for example, are read as uint16 and 33 as uint64.
            switch (random() % 2 == 0 ? 0 : bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 3 : 4)
            {
            case 0:
                got = reader.ReadBits(bits);
                break;
            case 1:
                readAs(uint8_t{});
                break;
            case 2:
                readAs(uint16_t{});
                break;
            case 3:
                readAs(uint32_t{});
                break;
            default:
                read = reader.ReadUInt64(got, bits);
                break;
            }
            ASSERT_TRUE(read) << round << " width " << bits;
            ASSERT_EQ(got, want) << round << " width " << bits;
            // Equal values alone would not show whether the memory reader had run ahead, so the
            // stream positions are compared after each field.
            ASSERT_EQ(block.GetPosition(), expected.stream.GetPosition()) << round << " width " << bits;
        }
        // The rest, one bit at a time, is the same too.
        ExpectTheSameBitsToTheEnd(expected.reader, reader);
    }
}

namespace
{

TEST(BitStreamReader, BytesOnAndOffAByteBoundaryAreTheSameBits)
{
    // Bytes written whole (on a boundary) or bit by bit (off it) must be the same bits, and read back the
    // same from a memory stream and from any other stream.
    std::vector<uint8_t> payload(300);
    // The factor is odd, so 256 neighbouring bytes all differ and a shifted or swapped byte shows
    // up: 11, 48, 85 and so on, wrapping at 256.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 37 + 11);
    // A lead of 0 or 8 bits leaves the payload on a byte boundary, and 3 bits put it off one.
    for (const int32_t lead : {0, 3, 8})
        for (const size_t count : {size_t(1), size_t(2), payload.size()})
        {
            SCOPED_TRACE(std::to_string(lead) + " leading bits, " + std::to_string(count) + " bytes");
            // Writes a lead of all ones, the payload in the chosen way and three closing bits.
            // Those bits show that whatever follows the bytes still lands in the right place.
            const auto fields = [&](BitStreamWriter& w, bool whole)
            {
                if (lead > 0)
                    w.WriteBits((1u << lead) - 1, lead);
                if (whole)
                    w.WriteBytes(payload.data(), count);
                else
                    for (size_t i = 0; i < count; ++i)
                        w.WriteBits(payload[i], 8);
                w.WriteBits(5, 3);
            };
            // The bit-by-bit form serves as the reference for both the vector stream and the
            // memory stream.
            const std::vector<uint8_t> expected = Write([&](BitStreamWriter& w) { fields(w, false); });
            EXPECT_EQ(Write([&](BitStreamWriter& w) { fields(w, true); }), expected);
            MemoryStream block;
            {
                // The inner scope ends the writer before the block is compared. Flush is not
                // called here, so the writer's destruction has to put out the last partial byte.
                BitStreamWriter writer(block);
                fields(writer, true);
            }
            ASSERT_EQ(std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetLength()), expected);

            // Writing left the position at the end, so it is moved back to the start before a
            // reader is set on the block.
            block.SetPosition(0);
            BitReading other(expected);
            BitStreamReader fromMemory(block);
            for (BitStreamReader* reader : {&fromMemory, &other.reader})
            {
                uint64_t bits = 0;
                if (lead > 0)
                {
                    ASSERT_EQ(reader->ReadBits(lead), (1u << lead) - 1);
                }
                std::vector<uint8_t> read(count);
                ASSERT_TRUE(reader->ReadBytes(read.data(), count));
                EXPECT_EQ(read, std::vector<uint8_t>(payload.begin(), payload.begin() + count));
                ASSERT_TRUE(reader->ReadUInt64(bits, 3));
                EXPECT_EQ(bits, 5u);
                // Nothing but the padding is left, and more bytes than that are refused.
                EXPECT_LT(reader->GetBitsAvailable(), 8);
                EXPECT_FALSE(reader->ReadBytes(read.data(), 1));
            }
        }
}

} // namespace
