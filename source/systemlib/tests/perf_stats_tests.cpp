/*
 * Drives performance-statistics streams through their public calls and compares the bytes that
 * reach a file or a memory stream with the expected layout. Data goes in as packets, written
 * between BeginPacket and EndPacket, into storage that is either a ring of fixed size or has no
 * limit; Save then writes a header, one block per stream and a closing mark. Parse takes such a
 * file apart again, and Counters picks the values out of a block's payload. Tests that need a file
 * mount a temporary folder as STATS, while the ring tests serialize storage directly. Misuse is
 * checked through the captured log.
 */
#include "logged_lines.h"
#include "main_log_capture.h"
#include "systemlib/perf_stats.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/vector_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using systemlibtest::CountLogged;
using systemlibtest::Logged;
using systemlibtest::LoggedLines;
using systemlibtest::LoggedText;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::StartsWith;

// One stream's section of the file, without its 20-byte head: payload holds just the packets.
struct Block
{
    std::string fourcc;
    int32_t version;
    std::string payload;
};

struct StatsFile
{
    std::string guid;
    std::vector<Block> blocks;
};

// Puts byte i at bit 8 * i, so the bytes 01 02 read as 0x0201, or 513. The cast to uint8_t comes
// first because a signed char of 0x80 or above would otherwise extend its sign over the higher
// bytes. The caller must keep offset + count inside the string.
uint64_t ReadLittleEndian(const std::string& bytes, size_t offset, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint64_t(static_cast<uint8_t>(bytes[offset + size_t(i)])) << (8 * i);
    return value;
}

// Parses the whole file, failing the test on any layout error.
StatsFile Parse(const std::string& bytes)
{
    StatsFile file;
    EXPECT_GE(bytes.size(), 17u);
    // EXPECT_GE only records the failure and carries on, so short input has to leave here before
    // the fixed offsets are read. 17 bytes is the smallest file: 4 for PERF, 1 for the version, 8
    // for the GUID and 4 for DONE.
    if (bytes.size() < 17)
        return file;
    EXPECT_EQ(bytes.substr(0, 4), "PERF");
    EXPECT_EQ(bytes[4], 1);
    file.guid = bytes.substr(5, 8);
    size_t at = 13;
    // A block's head is BLCK, the tag, a 4-byte version and an 8-byte payload size, 20 bytes in
    // all. A first block at 13 with a 10-byte payload has its size at 25 and its payload at 33,
    // and the next mark is expected at 43.
    while (at + 4 <= bytes.size() && bytes.compare(at, 4, "BLCK") == 0)
    {
        // 24 is the head plus the 4 bytes of the mark that must follow even an empty payload.
        EXPECT_LE(at + 24, bytes.size());
        Block block;
        block.fourcc = bytes.substr(at + 4, 4);
        block.version = static_cast<int32_t>(ReadLittleEndian(bytes, at + 8, 4));
        const uint64_t size = ReadLittleEndian(bytes, at + 12, 8);
        EXPECT_LE(at + 20 + size, bytes.size());
        block.payload = bytes.substr(at + 20, size);
        file.blocks.push_back(block);
        at += 20 + size;
    }
    // Compares all that remains, so stray bytes after DONE fail as well as a missing mark.
    EXPECT_EQ(bytes.substr(at), "DONE");
    return file;
}

// The payloads after each packet's timestamp, for packets of a fixed payload size.
std::vector<uint32_t> Counters(const std::string& payload)
{
    std::vector<uint32_t> values;
    // A packet here is an 8-byte timestamp and a 4-byte counter. A tail shorter than 12 bytes is
    // not reported, so tests that care about the exact size check it separately.
    for (size_t at = 0; at + 12 <= payload.size(); at += 12)
        values.push_back(static_cast<uint32_t>(ReadLittleEndian(payload, at + 8, 4)));
    return values;
}

size_t CountStartingWith(const std::string& prefix)
{
    size_t count = 0;
    // rfind with position 0 can match only at the start of the line, and the comparison adds 1 or
    // 0.
    for (const std::string& line : LoggedLines())
        count += line.rfind(prefix, 0) == 0;
    return count;
}

// Makes a packet of 12 serialized bytes, the size Counters steps by; a ring spends 14 on it
// because of its 2-byte prefix.
void WriteCounterPacket(PerfStatStream& stream, uint32_t value)
{
    stream.BeginPacket();
    stream.Write(value);
    stream.EndPacket();
}

// Takes the packets straight from the storage, without the file header or block head, so the
// result can go to Counters as it is.
std::string Serialized(const PerfStatStream& stream)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream out(bytes);
    stream.GetStorage().Serialize(out);
    return std::string(bytes.begin(), bytes.end());
}

class PerfStatsTest : public testing::Test
{
protected:
    // The members are built before this body runs, so dir already exists when it is mounted as
    // STATS.
    PerfStatsTest() { EXPECT_GT(zarn::MountDirectory(dir.Str().c_str(), "STATS", false), 0); }

    MainLogCapture log;
    zarntest::TempDir dir;
};

TEST_F(PerfStatsTest, AFileWithoutStreamsIsTheHeaderAndDone)
{
    PerfStats stats("STATS:quorlan.perfstats");
    const std::string& guid = stats.GetGuid();
    ASSERT_EQ(guid.size(), 8u);
    EXPECT_EQ(guid.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
    EXPECT_TRUE(Logged("[PerfStats] Guid=" + guid));

    ASSERT_TRUE(stats.Save());
    // The GUID is joined on at run time; typed into the same literal, leading letters A to F or
    // digits would be read as part of the \x01 escape.
    EXPECT_EQ(dir.Read("quorlan.perfstats"), "PERF\x01" + guid + "DONE");
}

TEST_F(PerfStatsTest, BlocksFollowTheCreationOrderWithTheirPacketsOldestFirst)
{
    PerfStats stats("STATS:quorlan.perfstats");
    auto frames = stats.CreateStream(MakeFourCC("FRTM"), 1, PerfStatRings::kFrameTimes);
    // A size of 0 sets no ring limit, and the packet written to this stream is still stored.
    auto events = stats.CreateStream(MakeFourCC("EVNT"), 3, 0);
    for (int i = 0; i < 3; ++i)
    {
        frames->BeginPacket();
        for (float value : {0.016f, 1.0f, 2.0f, 4.0f, 8.0f, 0.5f})
            frames->WriteHalfFloat(value);
        frames->EndPacket();
    }
    events->BeginPacket();
    events->Write(uint16_t{1});
    events->EndPacket();
    ASSERT_TRUE(stats.Save());

    const StatsFile file = Parse(dir.Read("quorlan.perfstats"));
    EXPECT_EQ(file.guid, stats.GetGuid());
    ASSERT_EQ(file.blocks.size(), 2u);
    EXPECT_EQ(file.blocks[0].fourcc, "FRTM");
    EXPECT_EQ(file.blocks[0].version, 1);
    // Three packets of 20 bytes: an 8-byte timestamp and six 2-byte halves. The event packet below
    // has one 2-byte value, hence 10 bytes.
    ASSERT_EQ(file.blocks[0].payload.size(), 3u * 20u);
    EXPECT_EQ(file.blocks[1].fourcc, "EVNT");
    EXPECT_EQ(file.blocks[1].version, 3);
    ASSERT_EQ(file.blocks[1].payload.size(), 10u);
    EXPECT_EQ(ReadLittleEndian(file.blocks[1].payload, 8, 2), 1u);

    // Each packet starts with its microsecond time; the halves follow in order.
    const std::string& payload = file.blocks[0].payload;
    // Starts below zero so that a first timestamp of 0 passes. Equal timestamps are accepted too,
    // since packets can share a microsecond.
    int64_t previous = -1;
    for (size_t at = 0; at < payload.size(); at += 20)
    {
        const auto stamp = static_cast<int64_t>(ReadLittleEndian(payload, at, 8));
        EXPECT_GE(stamp, previous);
        previous = stamp;
        // The halves lie at offsets 8 to 18 in steps of 2, so 10 is the second value, 1.0, and 18
        // the sixth, 0.5. Both are exact as half floats.
        EXPECT_EQ(ReadLittleEndian(payload, at + 10, 2), 0x3C00u);
        EXPECT_EQ(ReadLittleEndian(payload, at + 18, 2), 0x3800u);
    }

    // Saving keeps the packets: a second save writes them again under the same GUID.
    ASSERT_TRUE(stats.Save());
    EXPECT_EQ(Parse(dir.Read("quorlan.perfstats")).blocks[0].payload, payload);
}

TEST_F(PerfStatsTest, TheFrameRingHoldsTheMostRecentFramesThatFit)
{
    PerfStats stats("STATS:frames");
    auto frames = stats.CreateStream(MakeFourCC("FRTM"), 1, PerfStatRings::kFrameTimes);
    // In the ring a frame costs 22 bytes: prefix 2, timestamp 8, halves 12. The prefix is not
    // serialized, so size and payload count 20 per frame. Of the 20000 frames written, the oldest
    // 4873 are overwritten.
    const uint64_t held = PerfStatRings::kFrameTimes / 22;
    EXPECT_EQ(held, 15127u);
    for (int i = 0; i < 20000; ++i)
    {
        frames->BeginPacket();
        for (int k = 0; k < 6; ++k)
            frames->WriteHalfFloat(static_cast<float>(i % 1000));
        frames->EndPacket();
    }
    EXPECT_EQ(frames->GetStorage().GetPacketCount(), held);
    EXPECT_EQ(frames->GetStorage().GetSize(), held * 20);
    ASSERT_TRUE(stats.Save());
    const StatsFile file = Parse(dir.Read("frames"));
    ASSERT_EQ(file.blocks.size(), 1u);
    EXPECT_EQ(file.blocks[0].payload.size(), held * 20);
}

TEST(PerfStatRing, AWrappedRingKeepsTheNewestPacketsInOrderAcrossAStraddlingPrefix)
{
    // Stored packets take 14 bytes (prefix, timestamp, counter); in 29 bytes the third packet's prefix
    // straddles the end of the block, and every later wrap falls somewhere new.
    for (uint64_t capacity : {29u, 100u, 141u})
    {
        PerfStatStream stream(std::make_unique<PerfStatRingStorage>(capacity), MakeFourCC("TEST"), 1);
        for (uint32_t i = 0; i < 50; ++i)
            WriteCounterPacket(stream, i);
        const uint64_t held = capacity / 14;
        std::vector<uint32_t> expected;
        // With 29 bytes two packets fit, so the loop starts at 48 and expects 48 and 49; 100 bytes
        // hold seven packets and 141 hold ten.
        for (uint32_t i = 50 - static_cast<uint32_t>(held); i < 50; ++i)
            expected.push_back(i);
        EXPECT_EQ(Counters(Serialized(stream)), expected) << capacity;
        EXPECT_EQ(stream.GetStorage().GetPacketCount(), held);
        EXPECT_EQ(stream.GetStorage().GetSize(), held * 12);
    }
}

TEST(PerfStatRing, APacketLargerThanItsRingIsDroppedWholeAndTheRingGoesOn)
{
    MainLogCapture log;
    PerfStatStream stream(std::make_unique<PerfStatRingStorage>(40), MakeFourCC("TEST"), 1);
    WriteCounterPacket(stream, 1);
    stream.BeginPacket();
    // 64 bytes plus timestamp and prefix make the 74 in the message. The counters 1 and 2 need 28
    // of the 40 bytes, so packet 1 is lost only if the dropped packet disturbs the ring.
    const char big[64] = {};
    stream.Write(big);
    stream.EndPacket();
    EXPECT_TRUE(Logged("[PerfStats] A packet of 74 bytes does not fit its ring of 40 bytes and is dropped"));
    WriteCounterPacket(stream, 2);
    EXPECT_EQ(Counters(Serialized(stream)), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(stream.GetStorage().GetSize(), 24u);
}

TEST(PerfStatRing, APacketOfSixtyFourKibibytesIsRefusedEvenWhenTheRingIsLarger)
{
    MainLogCapture log;
    // The ring has room for the 70000 bytes, so the refusal can come only from the limit on packet
    // size, not from the ring being full.
    PerfStatStream stream(std::make_unique<PerfStatRingStorage>(200000), MakeFourCC("TEST"), 1);
    WriteCounterPacket(stream, 1);
    stream.BeginPacket();
    struct Big
    {
        char bytes[70000];
    };
    static const Big big{};
    stream.Write(big);
    stream.EndPacket();
    WriteCounterPacket(stream, 2);
    EXPECT_EQ(Counters(Serialized(stream)), (std::vector<uint32_t>{1, 2}));
    size_t reports = 0;
    for (const std::string& line : LoggedLines())
        reports += line.rfind("Assert failure 'packetSize < 65536'", 0) == 0;
    EXPECT_EQ(reports, 1u);
}

TEST(PerfStatStreamTest, WritingOutsideAPacketIsReportedAndStoresNothing)
{
    MainLogCapture log;
    PerfStatStream stream(std::make_unique<PerfStatRingStorage>(64), MakeFourCC("TEST"), 1);
    stream.Write(uint32_t{5});
    stream.WriteHalfFloat(1.0f);
    stream.EndPacket();
    stream.BeginPacket();
    stream.BeginPacket();
    stream.Write(uint32_t{9});
    stream.EndPacket();
    EXPECT_EQ(Counters(Serialized(stream)), std::vector<uint32_t>{9});
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), 5u) << "three writes outside, a second open, and the ring's serialize line";
    EXPECT_THAT(lines[0], StartsWith("Assert failure 'm_Open' at "));
    EXPECT_THAT(lines[3], StartsWith("Assert failure '!m_Open' at "));
}

// Infinities and too large values stop at 65504, the largest finite half, and NaN becomes that
// value too. 0.00001 lies below the smallest normal half, about 0.00006, and becomes zero with its
// sign kept.
TEST(PerfStatStreamTest, HalfFloatsTruncateAndSaturate)
{
    const struct
    {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},
        {100000.0f, 0x7BFF},
        {0.00001f, 0x0000},
        {-0.00001f, 0x8000},
        {0.0f, 0x0000},
        {1.0009765625f, 0x3C01},
        {1.00048828125f, 0x3C00}, // half a step is cut off, not rounded
        {std::numeric_limits<float>::infinity(), 0x7BFF},
        {-std::numeric_limits<float>::infinity(), 0xFBFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7BFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerfStatStream::ToHalfFloat(c.value), c.half) << c.value;
}

TEST_F(PerfStatsTest, SavingToAFileThatCannotBeOpenedLogsAndReturns)
{
    PerfStats stats("NOWHERE:quorlan.perfstats");
    auto stream = stats.CreateStream(MakeFourCC("FRTM"), 1, 64);
    WriteCounterPacket(*stream, 1);
    EXPECT_FALSE(stats.Save());
    EXPECT_TRUE(Logged("[PerfStats] Cannot open 'NOWHERE:quorlan.perfstats' for writing"));
}

// A producer may be in the middle of a packet when the file is saved: that packet is left out (with the
// assertion saying so), and every block still says exactly how many bytes follow it.
TEST_F(PerfStatsTest, APacketOpenDuringASaveIsLeftOutAndTheFileStaysReadable)
{
    PerfStats stats("STATS:quorlan.perfstats");
    auto first = stats.CreateStream(MakeFourCC("RNG1"), 1, 256);
    auto unbounded = stats.CreateStream(MakeFourCC("MEMS"), 1, 0);
    // A complete stream after the two open ones shows that their block sizes leave out the
    // unfinished bytes; otherwise Parse would miss the start of this block.
    auto last = stats.CreateStream(MakeFourCC("RNG2"), 1, 256);
    WriteCounterPacket(*first, 11);
    WriteCounterPacket(*unbounded, 21);
    WriteCounterPacket(*last, 31);
    first->BeginPacket();
    first->Write(uint32_t{12});
    unbounded->BeginPacket();
    unbounded->Write(uint32_t{22});

    ASSERT_TRUE(stats.Save());
    const StatsFile file = Parse(dir.Read("quorlan.perfstats"));
    ASSERT_EQ(file.blocks.size(), 3u);
    EXPECT_EQ(file.blocks[0].fourcc, "RNG1");
    EXPECT_THAT(Counters(file.blocks[0].payload), ElementsAre(11u));
    EXPECT_EQ(file.blocks[1].fourcc, "MEMS");
    EXPECT_THAT(Counters(file.blocks[1].payload), ElementsAre(21u));
    EXPECT_EQ(file.blocks[2].fourcc, "RNG2");
    EXPECT_THAT(Counters(file.blocks[2].payload), ElementsAre(31u));
    // One assertion for each of the two open streams. It is counted before the next save, while
    // the packets are still open.
    EXPECT_EQ(CountStartingWith("Assert failure '!m_Open'"), 2u);

    // Once ended, the packets are in the next save.
    first->EndPacket();
    unbounded->EndPacket();
    ASSERT_TRUE(stats.Save());
    const StatsFile again = Parse(dir.Read("quorlan.perfstats"));
    ASSERT_EQ(again.blocks.size(), 3u);
    EXPECT_THAT(Counters(again.blocks[0].payload), ElementsAre(11u, 12u));
    EXPECT_THAT(Counters(again.blocks[1].payload), ElementsAre(21u, 22u));
}

// Also a file small enough to leave the buffers only as it closes.
TEST_F(PerfStatsTest, AFileThatDoesNotTakeEveryByteIsAFailedSave)
{
    ASSERT_GT(zarn::MountDirectory("/dev", "DEVICES", false), 0);
    size_t failures = 0;
    // On /dev/full every write fails for lack of space. 20000 packets make 240000 bytes and one
    // packet makes 12. The log spans both rounds, so the expected count grows from 1 to 2.
    for (const uint32_t packets : {20000u, 1u})
    {
        PerfStats stats("DEVICES:full");
        auto stream = stats.CreateStream(MakeFourCC("MEMS"), 1, 0);
        for (uint32_t i = 0; i < packets; ++i)
            WriteCounterPacket(*stream, i);
        EXPECT_FALSE(stats.Save()) << packets;
        EXPECT_EQ(CountStartingWith("[PerfStats] Writing 'DEVICES:full' failed ("), ++failures) << packets;
    }
}

TEST_F(PerfStatsTest, ADuplicateTagIsReported)
{
    PerfStats stats("STATS:dup");
    stats.CreateStream(MakeFourCC("FRTM"), 1, 64);
    // The versions differ, so the report depends on the tag alone.
    stats.CreateStream(MakeFourCC("FRTM"), 2, 64);
    size_t reports = 0;
    for (const std::string& line : LoggedLines())
        reports += line.rfind("Assert failure '!stats[i]->HasFourCC(fourcc)'", 0) == 0;
    EXPECT_EQ(reports, 1u);
}

} // namespace
