// The event header on the wire, its reader and its failures field by field, the stamping and stopping of an
// event's bytes, the header comparison and stop match, and the type table with its factory.

#include "event_test_support.h"

#include "networklib/network_event_sound.h"
#include "support/recording_net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using eventtest::RecordedEvent;

// Runs the real reader over a byte vector and gives back null when it fails. The log belongs to
// the caller, so the shared pointer gets a deleter that does nothing; with the default one it
// would delete an object on the caller's stack.
std::unique_ptr<NetworkEvent> ReadEventFrom(const std::vector<uint8_t>& bytes, zarntest::RecordingNetLogger& log)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    std::shared_ptr<NetLogger> logger(&log, [](NetLogger*) {});
    return NetworkEvent::Read(reader, logger);
}

// Writes each byte from its highest bit down, the order in which the bit stream fills it, so a
// field can be read off the string at its bit offset.
std::string BitsOf(const std::vector<uint8_t>& bytes)
{
    std::string bits;
    for (uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit)
            bits += (byte >> bit) & 1 ? '1' : '0';
    return bits;
}

// The common header is 6 + 1 + 16 + 24 + 8 = 55 bits, which fills seven bytes with one padding
// bit. A persistent event adds an active flag and an 8-bit stop number, 64 bits or exactly eight
// bytes.
TEST(NetworkEventHeader, TheHeaderTakesFiftyFiveBitsOneShotAndSixtyFourPersistent)
{
    eventtest::RecordedEventsInFactory recorded;
    RecordedEvent oneShot(EntityID::FromValue(0xABCDEF), true);
    oneShot.Initialize(0x1234, 0x56);
    // Type 17, one-shot, 0x1234, 0xABCDEF, 0x56, one padding bit.
    EXPECT_EQ(BitsOf(oneShot.GetData()), "010001"
                                         "1"
                                         "0001001000110100"
                                         "101010111100110111101111"
                                         "01010110"
                                         "0");
    EXPECT_FALSE(oneShot.IsActive());

    RecordedEvent persistent(EntityID::FromValue(3), false);
    // 65535 is the largest sequence number its 16 bits can hold. The start number 200 is 11001000
    // in binary, which the check on the tail expects again as the stop number.
    persistent.Initialize(65535, 200);
    ASSERT_EQ(persistent.GetData().size(), 8u);
    EXPECT_TRUE(persistent.IsActive());
    EXPECT_EQ(persistent.GetAnimHistoryStopSeqNr(), 200) << "the stop number starts at the start number";
    const std::string before = BitsOf(persistent.GetData());
    EXPECT_EQ(before.substr(55), "1"
                                 "11001000")
        << "active, stop number 200";

    // The stop touches the nine bits behind the common header and nothing else: the active flag
    // falls to 0 and the stop number becomes 9, or 00001001.
    persistent.Stop(9);
    const std::string after = BitsOf(persistent.GetData());
    ASSERT_EQ(after.size(), before.size()) << "a stop rewrites the bytes in place";
    EXPECT_EQ(after.substr(0, 55), before.substr(0, 55));
    EXPECT_EQ(after.substr(55), "0"
                                "00001001");
    EXPECT_FALSE(persistent.IsActive());
}

TEST(NetworkEventHeader, ReadingGivesBackTheHeaderAndPersistentEventsTheirStop)
{
    eventtest::RecordedEventsInFactory recorded;
    zarntest::RecordingNetLogger log;
    struct Case
    {
        bool oneShot;
        bool stopped;
    };
    // The three rows are the states an event can arrive in: one-shot, persistent and running,
    // persistent and stopped. A stopped one-shot is left out because its header has no stop
    // fields.
    for (const Case row : {Case{true, false}, Case{false, false}, Case{false, true}})
    {
        RecordedEvent sent(EntityID::FromValue(0x010203), row.oneShot);
        sent.Initialize(513, 77);
        if (row.stopped)
            sent.Stop(78);
        const std::unique_ptr<NetworkEvent> read = ReadEventFrom(sent.GetData(), log);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->CompareHeader(sent));
        EXPECT_EQ(read->IsOneShot(), row.oneShot);
        EXPECT_EQ(read->IsActive(), !row.oneShot && !row.stopped);
        EXPECT_EQ(read->GetAnimHistoryStartSeqNr(), 77);
        // A one-shot event carries no stop number, so the reader leaves 0. A running persistent
        // event repeats its start number 77, and a stopped one gives the 78 passed to Stop.
        EXPECT_EQ(read->GetAnimHistoryStopSeqNr(), row.oneShot ? 0 : row.stopped ? 78 : 77);
        EXPECT_TRUE(read->GetData().empty()) << "a received event keeps no bytes";
        EXPECT_EQ(read->GetLifetime(), 2.0f);
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST(NetworkEventHeader, AShortHeaderNamesTheFieldItEndsIn)
{
    eventtest::RecordedEventsInFactory recorded;
    RecordedEvent persistent(EntityID::FromValue(5), false);
    persistent.Initialize(1, 2);
    const std::vector<uint8_t> whole = persistent.GetData();
    // The type and the one-shot flag share the first byte, the start number's last bit and the active flag the
    // seventh: a cut at a byte boundary ends in one of these fields.
    const struct
    {
        size_t bytes;
        const char* line;
    } cases[] = {
        {0, "Event Read Error: EventTypeBits "},
        {1, "Event Read Error: mSeqNr "},
        {2, "Event Read Error: mSeqNr "},
        {3, "Event Read Error: mEntityID "},
        {5, "Event Read Error: mEntityID "},
        {6, "Event Read Error: mAnimHistoryStartSeqNr "},
        {7, "Event Read Error: mAnimHistoryStopSeqNr"},
    };
    for (const auto& row : cases)
    {
        zarntest::RecordingNetLogger log;
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(row.bytes));
        EXPECT_EQ(ReadEventFrom(cut, log), nullptr) << row.bytes;
        EXPECT_EQ(log.lines, std::vector<std::string>{row.line}) << row.bytes;
    }

    // A payload that runs short: its field, then the reader's line.
    PlaySoundEvent sound(EntityID::FromValue(5));
    sound.mName = "footstep";
    sound.Initialize(1, 0);
    zarntest::RecordingNetLogger log;
    // Two bytes are taken so that the cut reaches into the letters of the name and not just into
    // padding. The header stays whole, so the failure has to come from the payload and gives two
    // lines instead of one.
    const std::vector<uint8_t> cut(sound.GetData().begin(), sound.GetData().end() - 2);
    EXPECT_EQ(ReadEventFrom(cut, log), nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("NetworkEventImplementations, "), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(": mName OnLoad Error"), std::string::npos) << log.lines[0];
    EXPECT_EQ(log.lines[1], "Event Read Error: OnLoad failed");
}

TEST(NetworkEventHeader, TypesWithoutAClassAreRefused)
{
    // 46 is the first number after the last named type, 45, and 63 the largest that six bits can
    // hold.
    for (uint32_t type : {46u, 50u, 63u})
    {
        zarntest::RecordingNetLogger log;
        // The type sits in the upper six bits of the first byte, so 46 gives 46 << 2 = 0xB8 before
        // the low bit is set. Seven bytes are a full one-shot header, which rules out a short read
        // as the reason for the refusal.
        const std::vector<uint8_t> bytes = {uint8_t(type << 2 | 1), 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(ReadEventFrom(bytes, log), nullptr) << type;
        EXPECT_EQ(log.lines, std::vector<std::string>{"Event Read Error: Can't create event type"}) << type;
        EXPECT_EQ(ConstructEvent(type), nullptr);
    }
}

TEST(NetworkEventHeader, HeadersCompareOnTheirFourFieldsAndStopsMatchPersistentEventsOfOneEntity)
{
    // Builds an event with just the four compared fields free. Initialize stamps the sequence
    // number, so without it every event would have the same one and the last header check would
    // mean nothing.
    const auto made = [](uint32_t type, uint32_t entity, bool oneShot, uint16_t seqNr)
    {
        auto event = std::make_unique<RecordedEvent>(EntityID::FromValue(entity), oneShot, type);
        event->Initialize(seqNr, 0);
        return event;
    };
    const auto base = made(17, 4, false, 9);
    EXPECT_TRUE(base->CompareHeader(*made(17, 4, false, 9)));
    EXPECT_FALSE(base->CompareHeader(*made(17, 4, true, 9))) << "the kind";
    EXPECT_FALSE(base->CompareHeader(*made(18, 4, false, 9))) << "the type";
    EXPECT_FALSE(base->CompareHeader(*made(17, 5, false, 9))) << "the entity";
    EXPECT_FALSE(base->CompareHeader(*made(17, 4, false, 10))) << "the sequence number";

    // A stop is matched by type and entity, and both sides have to be persistent, whichever of
    // them is asked. The sequence number is left out: 1 matches 9 here, although CompareHeader
    // would tell them apart.
    EXPECT_TRUE(base->MatchesStopEvent(*made(17, 4, false, 1))) << "any sequence number";
    EXPECT_FALSE(base->MatchesStopEvent(*made(17, 4, true, 1)));
    EXPECT_FALSE(made(17, 4, true, 1)->MatchesStopEvent(*base));
    EXPECT_FALSE(base->MatchesStopEvent(*made(17, 5, false, 1)));
    EXPECT_FALSE(base->MatchesStopEvent(*made(18, 4, false, 1)));

    // Payloads play no part in the header.
    PlaySoundEvent first(EntityID::FromValue(4));
    first.mName = "a";
    PlaySoundEvent second(EntityID::FromValue(4));
    second.mName = "b";
    first.Initialize(3, 0);
    second.Initialize(3, 0);
    EXPECT_TRUE(first.CompareHeader(second));
}

TEST(NetworkEventTypes, NamesLifetimesAndTheFactory)
{
    EXPECT_STREQ(NetworkEvent::GetTypeName(0), "PlaySound");
    EXPECT_STREQ(NetworkEvent::GetTypeName(7), "SwipeFXAttach");
    EXPECT_STREQ(NetworkEvent::GetTypeName(16), "SpawnEffect");
    EXPECT_STREQ(NetworkEvent::GetTypeName(45), "SpawnPowerPopup");
    EXPECT_STREQ(NetworkEvent::GetTypeName(46), "MissingEventType");
    EXPECT_STREQ(NetworkEvent::GetTypeName(63), "MissingEventType");
    // A number far beyond the six-bit range must get the fallback name too, and not be used as an
    // index into the names.
    EXPECT_STREQ(NetworkEvent::GetTypeName(0xFFFFFFFFu), "MissingEventType");
    for (uint32_t type = 0; type < NetworkEventType_Count; ++type)
        EXPECT_EQ(GetNetworkEventLifetime(type), type == NetworkEventType_PlayCinematic ? 5.0f : 2.0f) << type;

    // Every class of a family in this program is made one-shot, of no entity, with its type and lifetime.
    int made = 0;
    // A type without a class gives null and is skipped. The lower bound on the count after the
    // loop keeps the test from passing when the factory makes nothing at all.
    for (uint32_t type = 0; type < NetworkEventType_Count; ++type)
    {
        const std::unique_ptr<NetworkEvent> event = ConstructEvent(type);
        if (event == nullptr)
            continue;
        ++made;
        EXPECT_EQ(event->GetType(), type);
        EXPECT_TRUE(event->IsOneShot());
        EXPECT_FALSE(event->GetEntityID().IsValid());
        EXPECT_EQ(event->GetLifetime(), GetNetworkEventLifetime(type));
    }
    EXPECT_GE(made, 7) << "the sound events at least";
}

} // namespace
