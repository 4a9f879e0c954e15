// Byte layouts of the asset records and the reader's behaviour on short or hostile files.

#include "codec_test_helpers.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/memory_reader.h"
#include "zarn_sys/vector_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace zarn;
using codectest::FromHex;
using codectest::Hex;
using codectest::TakeLog;
using codectest::Written;

namespace
{

// Owns a byte vector, a stream over it and a reader on that stream, so a test can hold all three
// as one object. The members must stay declared in this order: they are initialised from top to
// bottom, and each one is built from the one before.
struct Reading
{
    // The read-only stream constructor: the writable one would empty the vector.
    explicit Reading(std::vector<uint8_t> data) : bytes(std::move(data)), stream(std::as_const(bytes)), reader(stream)
    {
    }
    explicit Reading(const std::string& hex) : Reading(FromHex(hex)) {}

    std::vector<uint8_t> bytes;
    StdVectorStream stream;
    BinaryReader reader;
};

// Joins the parts in order. A braced part such as {0x00} becomes a one-byte vector holding zero,
// not an empty one, because list initialisation prefers the element list to the size constructor.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<uint8_t> Repeat(size_t count, uint8_t byte)
{
    return std::vector<uint8_t>(count, byte);
}

} // namespace

// Each case runs one write call through Written and compares the bytes as spaced hex text. Numbers
// come out lowest byte first, strings get a length prefix, and raw bytes get none, which is why
// that call passes its count and may hold a zero.
TEST(BinaryWriter, WritesLittleEndianRecordsAndPrefixedStrings)
{
    const struct
    {
        const char* name;
        std::function<void(BinaryWriter&)> write;
        const char* bytes;
    } cases[] = {
        {"byte", [](BinaryWriter& w) { w.WriteByte(0xAB); }, "AB"},
        {"uint16", [](BinaryWriter& w) { w.WriteUInt16(0x1122); }, "22 11"},
        {"uint32", [](BinaryWriter& w) { w.WriteUInt32(0x11223344); }, "44 33 22 11"},
        {"uint64", [](BinaryWriter& w) { w.WriteUInt64(0x0102030405060708ull); }, "08 07 06 05 04 03 02 01"},
        {"single", [](BinaryWriter& w) { w.WriteSingle(-2.5f); }, "00 00 20 C0"},
        {"string", [](BinaryWriter& w) { w.WriteString("abc"); }, "03 61 62 63"},
        {"empty string", [](BinaryWriter& w) { w.WriteString(""); }, "00"},
        {"C string", [](BinaryWriter& w) { w.WriteCString("hi"); }, "02 68 69"},
        {"raw bytes", [](BinaryWriter& w) { w.WriteBytes("\x01\x00\x02", 3); }, "01 00 02"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.write), c.bytes);
    }

    // 300 does not fit in seven bits, so the prefix takes two bytes: the low group 0x2C with the
    // continue bit gives AC, then 300 >> 7 = 2. Eleven characters of hex text cover four bytes,
    // the prefix and two letters.
    const std::string text300(300, 'x');
    EXPECT_EQ(Written([&](BinaryWriter& w) { w.WriteString(text300); }).substr(0, 11), "AC 02 78 78");
    // 16384 is 2^14, the first length to need three groups: two empty ones with the continue bit
    // set, then 1.
    const std::string text16384(16384, 'y');
    EXPECT_EQ(Written([&](BinaryWriter& w) { w.WriteString(text16384); }).substr(0, 11), "80 80 01 79");
}

TEST(BinaryReader, ReadsLittleEndianRecords)
{
    Reading r("01 02 FF 7F FE FF 44 33 22 11 FE FF FF FF 08 07 06 05 04 03 02 01 00 00 20 C0 "
              "00 00 00 00 00 00 F0 3F FF FF FF FF FF FF FF FF 34 12 41 FF");
    EXPECT_TRUE(r.reader.ReadBoolean());
    // The byte here is 02: a nonzero byte other than 1 reads as true as well.
    EXPECT_TRUE(r.reader.ReadBoolean());
    EXPECT_EQ(r.reader.ReadByte(), 0xFF);
    EXPECT_EQ(r.reader.ReadSByte(), 0x7F);
    EXPECT_EQ(r.reader.ReadInt16(), -2);
    EXPECT_EQ(r.reader.ReadUInt32(), 0x11223344u);
    EXPECT_EQ(r.reader.ReadInt32(), -2);
    EXPECT_EQ(r.reader.ReadUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(r.reader.ReadSingle(), -2.5f);
    EXPECT_EQ(r.reader.ReadDouble(), 1.0);
    EXPECT_EQ(r.reader.ReadInt64(), -1);
    EXPECT_EQ(r.reader.ReadUInt16(), 0x1234);
    EXPECT_EQ(r.reader.ReadChar(), 'A');
    EXPECT_EQ(r.reader.ReadSByte(), -1);
    // Ending exactly at the length shows that the widths of the reads add up to the whole input.
    EXPECT_EQ(r.stream.GetPosition(), r.stream.GetLength());
}

TEST(BinaryReader, StringsAreCutButAlwaysConsumedWhole)
{
    // Read back as 0xDEADBEEF after each string. It comes out right only if ReadString consumed
    // the whole prefix and text, even where it returned less than that.
    const std::vector<uint8_t> marker = {0xEF, 0xBE, 0xAD, 0xDE};
    std::vector<uint8_t> long5000 = Repeat(5000, 'L');
    // Index 4094 is the 4095th byte, so a cut one byte too early or too late changes the expected
    // text. The prefix 88 27 stands for 8 + 39 * 128 = 5000.
    long5000[4094] = 'E'; // the last byte kept
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"short", Concat({{0x03, 'a', 'b', 'c'}, marker}), "abc"},
        {"empty", Concat({{0x00}, marker}), ""},
        {"length 300", Concat({{0xAC, 0x02}, Repeat(300, 'm'), marker}), std::string(300, 'm')},
        {"4095 bytes, the longest kept whole", Concat({{0xFF, 0x1F}, Repeat(4095, 'k'), marker}),
         std::string(4095, 'k')},
        {"5000 bytes keep their first 4095", Concat({{0x88, 0x27}, long5000, marker}), std::string(4094, 'L') + "E"},
        {"embedded zero ends the text", Concat({{0x05, 'a', 'b', 0x00, 'c', 'd'}, marker}), "ab"},
        {"five continued prefix bytes read as empty", Concat({{0x80, 0x80, 0x80, 0x80, 0x80}, marker}), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reading r(c.bytes);
        EXPECT_EQ(r.reader.ReadString(), c.expected);
        EXPECT_EQ(r.reader.ReadUInt32(), 0xDEADBEEFu);
    }
}

// In the last case the fifth group is 8, shifted left by 28 bits, which makes 2^31. That length
// gives an empty string although a text byte follows.
TEST(BinaryReader, StringsOfShortFilesStopAtTheEndWithoutReporting)
{
    const struct
    {
        const char* name;
        const char* bytes;
        std::string expected;
    } cases[] = {
        {"fewer bytes than the prefix says", "05 78 79", "xy"},
        {"long prefix, few bytes", "88 27 61 62", "ab"},
        {"prefix cut off", "80", ""},
        {"nothing at all", "", ""},
        {"prefix says 2^31 or more", "80 80 80 80 08 61", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reading r(c.bytes);
        // The counter is compared with its value just before the read, so failures counted earlier
        // do not matter.
        const unsigned checksBefore = GetCheckFailureCount();
        EXPECT_EQ(r.reader.ReadString(), c.expected);
        EXPECT_EQ(GetCheckFailureCount(), checksBefore);
        EXPECT_LE(r.stream.GetPosition(), r.stream.GetLength());
    }
}

TEST(BinaryReader, ShortFixedReadsReportAndReturnWhatArrived)
{
    Reading r("44 33");
    // Empties the log, so that the lines counted below come from the next read alone.
    TakeLog();
    // The two bytes present fill the low half and the missing high bytes count as zero, giving
    // 0x00003344.
    EXPECT_EQ(r.reader.ReadUInt32(), 0x3344u);
    std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], testing::MatchesRegex("Assert Failed: .*binary_reader\\.cpp, line [0-9]+:"));
    EXPECT_THAT(log[1], testing::StartsWith("Assertion failed: false"));

    // With nothing left, each further read returns zero and reports again with two lines of its
    // own.
    EXPECT_EQ(r.reader.ReadByte(), 0);
    EXPECT_EQ(TakeLog().size(), 2u);
    EXPECT_EQ(r.reader.ReadDouble(), 0.0);
    EXPECT_EQ(TakeLog().size(), 2u);
}

TEST(BinaryReader, BytesAndSkipLeaveTheCheckingToTheCaller)
{
    Reading r("10 20 30 40 50");
    uint8_t buffer[8] = {};
    EXPECT_EQ(r.reader.ReadBytes(buffer, 2), 2);
    EXPECT_EQ(buffer[1], 0x20);
    r.reader.Skip(1);
    EXPECT_EQ(r.reader.ReadByte(), 0x40);
    // Skip also goes backwards: the position is 4 after reading 0x40, so -3 leads to index 1,
    // which holds 0x20.
    r.reader.Skip(-3);
    EXPECT_EQ(r.reader.ReadByte(), 0x20);
    char chars[8] = {};
    // Three bytes remain out of the eight asked for. The return value is the one sign of the
    // shortfall, and it is 0 once the data has run out.
    EXPECT_EQ(r.reader.ReadChars(chars, 8), 3);
    EXPECT_EQ(chars[2], 0x50);
    EXPECT_EQ(r.reader.ReadBytes(buffer, 4), 0);
}

TEST(MemoryReader, ReadsChainedValuesFromItsBlock)
{
    // The string length is a four-byte little-endian integer here, unlike the seven-bit groups
    // BinaryReader uses. The fields take 4 + 3 + 1 + 8 + 1 + 2 = 19 bytes, the whole block.
    const std::vector<uint8_t> block = FromHex("03 00 00 00 61 62 63 2A 00 00 80 3F 00 00 00 40 01 FE FF");
    cMemoryReader reader(static_cast<uint32_t>(block.size()), block.data());
    std::string text;
    uint8_t answer = 0;
    float pair[2] = {};
    bool flag = false;
    int16_t small = 0;
    reader.Read(text).Read(answer).ReadFloat2(pair).Read(flag).Read(small);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(pair[0], 1.0f);
    EXPECT_EQ(pair[1], 2.0f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(small, -2);
    EXPECT_EQ(reader.GetPosition(), block.size());

    // Seven bytes are the length and "abc" with nothing after them, so a string may end exactly at
    // the end of the block.
    cMemoryReader stringOnly(7, block.data());
    stringOnly.Read(text);
    EXPECT_EQ(stringOnly.GetPosition(), 7u);
}

TEST(MemoryReader, AReadPastTheBlockYieldsZeroAndStopsTheChain)
{
    // The length reads as 0x7FFFFFFF with five bytes behind it. Those five would be enough for the
    // next uint32, yet it yields 0, because the failed string read moves the position to the end.
    const std::vector<uint8_t> block = FromHex("FF FF FF 7F 61 62 11 22 33");
    cMemoryReader reader(static_cast<uint32_t>(block.size()), block.data());
    std::string text = "stale";
    uint32_t after = 9;
    const unsigned checksBefore = GetCheckFailureCount();
    reader.Read(text).Read(after);
    EXPECT_EQ(text, "");
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(reader.GetPosition(), block.size());
    EXPECT_GE(GetCheckFailureCount(), checksBefore + 2);

    // Two bytes remain for three floats. The array starts as ones, so the zeros show that the
    // failed read overwrites its output.
    cMemoryReader tail(2, block.data() + 7);
    float values[3] = {1, 1, 1};
    tail.ReadFloat3(values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
}
