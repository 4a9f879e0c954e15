// The blob manager of one machine on a fake clock: its local blobs, incarnations and receivers, what it makes of
// the blob channel's messages (a peer's broken ones included), its acknowledgements and events, and two managers
// wired back to back.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_manager.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/tests/codec_test_helpers.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace blobmanagertest
{

using namespace zarn;
using codectest::FromHex;
using codectest::Hex;
using Bytes = std::vector<uint8_t>;

struct Sent
{
    // The connection, bytes, delivery mode and replace key are the four arguments of one call to
    // the manager's send function, kept so that a test can check how a message was sent as well as
    // what it said.
    ConnectionID connection;
    Bytes bytes;
    bool reliable;
    int replaceKey;
};

// Builds a message with the production writers and appends the tail raw. Blob payloads carry no
// length of their own, so whatever follows the header is the payload.
Bytes Message(const std::function<void(BinaryWriter&)>& write, const Bytes& tail = {})
{
    Bytes bytes;
    {
        // The inner scope ends the stream and its writer before the tail is appended to the same
        // vector.
        StdVectorStream stream(bytes);
        BinaryWriter writer(stream);
        write(writer);
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

Bytes Created(BlobID blob, uint8_t incarnation)
{
    return Message([&](BinaryWriter& w) { WriteBlobCreated(w, blob, incarnation); });
}

Bytes Destroyed(BlobID blob, uint8_t incarnation)
{
    return Message([&](BinaryWriter& w) { WriteBlobDestroyed(w, blob, incarnation); });
}

// Passes the version as its own base too, the form a sender uses while the receiver has
// acknowledged nothing.
Bytes Full(BlobID blob, uint8_t incarnation, uint16_t version, const Bytes& data)
{
    return Message([&](BinaryWriter& w) { WriteBlobFull(w, blob, incarnation, version, version); }, data);
}

// Wraps the bytes as the network layer would report them. The connection is the receiver's own
// name for the peer, which matters in the paired test, where the two sides use different numbers.
NetEvent Received(ConnectionID connection, const Bytes& bytes, uint8_t channel = BlobManager::kBlobChannel)
{
    return NetEvent::CreateDataReceived(connection, channel, bytes.data(), bytes.size());
}

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes Of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class BlobManagerTest : public testing::Test
{
protected:
    static constexpr int32_t kCopyLiteral = int32_t(BlobDeltaType::CopyLiteral);

    BlobManagerTest()
        : mManager([this](ConnectionID c, const Bytes& b, bool r, int k) { mSent.push_back({c, b, r, k}); },
                   std::make_shared<NetLogger>(), mClock)
    {
    }

    // One tick with these events; what it sent and the events it left.
    std::vector<NetEvent> Tick(std::vector<NetEvent> events = {}, double seconds = 1.0 / 60.0)
    {
        // Time moves before the update, so waits measured in it already include this step. The
        // default step of 1/60 s is shorter than the 0.05 s send interval used here, so tests that
        // expect data pass 0.06 or more. Update edits the list in place: it takes out blob
        // messages and adds blob events.
        mClock.Advance(seconds);
        mManager.Update(events);
        return events;
    }
    // Moving the list out leaves it empty, so each call gives only what was sent since the one
    // before. SentHex goes through here and empties it too.
    std::vector<Sent> TakeSent() { return std::move(mSent); }
    std::vector<std::string> SentHex()
    {
        std::vector<std::string> texts;
        for (const Sent& sent : TakeSent())
            texts.push_back(std::to_string(sent.connection) + ": " + Hex(sent.bytes));
        return texts;
    }
    // Runs a whole tick, so pending sends and posted events come out in it, and the events it
    // leaves are thrown away.
    void Connect(ConnectionID connection) { Tick({NetEvent::CreateConnected(connection, IPEndpoint::FromSteamID(uint64_t(connection) + 100))}); }

    // The manager uses the clock and its send function writes to mSent, so both are declared
    // before it: they are then built first and destroyed last.
    ManualNetClock mClock;
    std::vector<Sent> mSent;
    BlobManager mManager;
};

TEST_F(BlobManagerTest, EachCreationOfAnIdTakesTheNextIncarnationAndTheEighthWraps)
{
    Connect(3);
    mManager.CreateBlob(BlobID{5}, true, 0.05f, kCopyLiteral);
    mManager.CreateBlob(BlobID{5}, true, 0.05f, kCopyLiteral);
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"3: 00 05 00"})) << "creating an existing blob changes nothing";
    // The word after the type byte is the blob id plus 8192 times the incarnation, low byte first.
    // Incarnation 1 of blob 5 gives 0x2005, so 05 20, and incarnation 7 gives 0xE005. Three bits
    // hold the incarnation, so the eighth re-creation is back at 0.
    const char* words[] = {"05 20", "05 40", "05 60", "05 80", "05 A0", "05 C0", "05 E0", "05 00"};
    for (const char* word : words)
    {
        mManager.DestroyBlob(BlobID{5});
        mManager.CreateBlob(BlobID{5}, true, 0.05f, kCopyLiteral);
        // Both calls send at once, without a tick, so the last two messages are the Destroyed of
        // the old incarnation and the Created of the new one, in that order.
        EXPECT_EQ(Hex(mSent.back().bytes), std::string("00 ") + word);
        EXPECT_EQ(Hex(mSent[mSent.size() - 2].bytes).substr(0, 2), "03");
        mSent.clear();
    }
}

TEST_F(BlobManagerTest, ABlobMadeBeforeAnyConnectionGoesToTheFirstOneToArrive)
{
    mManager.CreateBlob(BlobID{8189}, true, 0.05f, kCopyLiteral);
    // Nobody is subscribed yet, so these bytes stay version 0, which is the version in the
    // FullData expected below.
    mManager.SetBlobData(BlobID{8189}, Of("abc"));
    Tick({}, 0.1);
    EXPECT_TRUE(TakeSent().empty());
    const std::vector<NetEvent> left =
        Tick({NetEvent::CreateConnected(2, IPEndpoint::FromSteamID(9)), NetEvent::CreateError(29, 4)});
    ASSERT_EQ(left.size(), 2u) << "Connected and every other event stay";
    // Only the Created goes out in the tick of the connection. The wait for data starts when the
    // receiver is added, so the earlier 0.1 s does not count and the bytes need another 0.05 s.
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"2: 00 FD 1F"}));
    Tick({}, 0.06);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0].bytes), "01 FD 1F 00 00 00 00 61 62 63");
    // Data may go unreliably because it is repeated until the receiver acknowledges it.
    EXPECT_FALSE(sent[0].reliable);
}

TEST_F(BlobManagerTest, ReceiversAreSetOneByOne)
{
    Connect(1);
    mManager.CreateBlob(BlobID{7}, false, 0.05f, kCopyLiteral);
    EXPECT_TRUE(TakeSent().empty()) << "without auto-subscribe nobody is told";
    // A connection that is not connected is still recorded.
    mManager.SetBlobReceiver(BlobID{7}, 9, true);
    // No blob 8 exists, so this call must send nothing; the only Created expected is that of blob
    // 7.
    mManager.SetBlobReceiver(BlobID{8}, 9, true);
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"9: 00 07 00"}));
    mManager.SetBlobData(BlobID{7}, Of("x"));
    Tick({}, 0.06);
    // With a receiver present the new bytes take the next number, so version and base are both 1
    // here, where data set before any receiver stayed at 0.
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"9: 01 07 00 01 00 01 00 78"}));
    mManager.SetBlobReceiver(BlobID{7}, 9, false);
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"9: 03 07 00"}));
    mManager.SetBlobData(BlobID{7}, Of("y"));
    Tick({}, 0.5);
    EXPECT_TRUE(TakeSent().empty()) << "a blob without receivers sends nothing";
}

TEST_F(BlobManagerTest, BlobStatsAndRepostedBlobsComeWithTheNextTick)
{
    Connect(1);
    Connect(2);
    mManager.CreateBlob(BlobID{4}, true, 0.05f, kCopyLiteral);
    mManager.PostBlobStats(BlobID{4}, 1);
    // There is no blob 5, so this request leaves no event and the tick gives exactly one.
    mManager.PostBlobStats(BlobID{5}, 1);
    std::vector<NetEvent> events = Tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mType, NetEventType_BlobStats);
    // No data was set and nothing acknowledged, and the event carries eight zero bytes.
    EXPECT_EQ(Hex(events[0].mData), "00 00 00 00 00 00 00 00");

    for (ConnectionID connection : {1, 2})
        Tick({Received(connection, Created(BlobID{20}, 0)), Received(connection, Created(BlobID{30}, 0)),
              Received(connection, Full(BlobID{30}, 0, 1, Of("thirty")))});
    TakeSent();
    // Connection -1 stands for all connections, and both ends of the range count: blob 30 is
    // included.
    mManager.RepostReceivedBlobs(-1, BlobID{10}, BlobID{30});
    mManager.RepostReceivedBlobs(2, BlobID{25}, BlobID{35});
    // A range whose first id is above its last selects nothing, and neither does connection 7
    // below, which holds no blobs.
    mManager.RepostReceivedBlobs(2, BlobID{30}, BlobID{20});
    mManager.RepostReceivedBlobs(7, BlobID{0}, BlobID{8191});
    events = Tick();
    std::vector<std::string> got;
    for (const NetEvent& event : events)
        got.push_back(std::to_string(event.mConnectionID) + " " + std::to_string(event.mBlobID) + " " +
                      Text(event.mData));
    // The first request gives four events, by connection and then by blob, and the second adds
    // blob 30 of connection 2 again, since repeats are not merged. Blob 20 was created but never
    // got data, so it is reposted with empty bytes.
    EXPECT_EQ(got, (std::vector<std::string>{"1 20 ", "1 30 thirty", "2 20 ", "2 30 thirty", "2 30 thirty"}));
}

TEST_F(BlobManagerTest, AcknowledgementsOfOneTickTravelInOneMessage)
{
    Connect(6);
    EXPECT_TRUE(TakeSent().empty()) << "a tick without acknowledgements sends none";
    Tick({Received(6, Created(BlobID{8189}, 2)), Received(6, Created(BlobID{8182}, 0)),
          Received(6, Full(BlobID{8182}, 0, 1, Of("a"))), Received(6, Full(BlobID{8189}, 2, 0x1234, Of("b")))});
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // After the type byte come entries of four bytes without a count. 0x1FF6 is blob 8182 of
    // incarnation 0, at version 1; 0x5FFD is 2 * 8192 + 8189, so blob 8189 of incarnation 2, at
    // version 0x1234.
    EXPECT_EQ(Hex(sent[0].bytes), "04 F6 1F 01 00 FD 5F 34 12");
    EXPECT_FALSE(sent[0].reliable);
    // Key 0 means that a later acknowledgement message does not replace this one in the queue,
    // which could name other blobs.
    EXPECT_EQ(sent[0].replaceKey, 0);

    // An older version is not taken, but the one held is acknowledged again.
    const std::vector<NetEvent> events = Tick({Received(6, Full(BlobID{8182}, 0, 0, Of("old")))});
    EXPECT_TRUE(events.empty());
    // Acknowledgements are unreliable, so the first may have been lost. Without this repeat a
    // sender that missed it would go on sending.
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"6: 04 F6 1F 01 00"}));
    Bytes bytes;
    int32_t size = 0;
    ASSERT_TRUE(mManager.GetRemoteBlobData(BlobID{8182}, 6, bytes, size));
    EXPECT_EQ(Text(bytes), "a");
}

TEST_F(BlobManagerTest, ALostConnectionGivesOneEmptyUpdatePerBlobAfterTheTicksEvents)
{
    Connect(1);
    mManager.CreateBlob(BlobID{9}, true, 0.05f, kCopyLiteral);
    Tick({Received(1, Created(BlobID{12}, 0)), Received(1, Created(BlobID{11}, 0)),
          Received(1, Full(BlobID{11}, 0, 1, Of("eleven")))});
    TakeSent();
    const std::vector<NetEvent> events = Tick(
        {NetEvent::CreateDisconnected(1, IPEndpoint::FromSteamID(101)), NetEvent::CreateDataReceived(4, 2, "z", 1)});
    // The two events passed in keep their order and the blob events follow them. Blob 12 gets its
    // empty update although it never had data.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].mType, NetEventType_Disconnected);
    EXPECT_EQ(events[1].mType, NetEventType_DataReceived);
    for (size_t i = 2; i < 4; ++i)
    {
        EXPECT_EQ(events[i].mType, NetEventType_BlobDataUpdated);
        EXPECT_EQ(events[i].mConnectionID, 1);
        EXPECT_TRUE(events[i].mData.empty());
    }
    // The updates come in order of blob id, not of creation: 12 was created before 11.
    EXPECT_EQ(events[2].mBlobID, 11);
    EXPECT_EQ(events[3].mBlobID, 12);
    // The list starts with a stray id to show that the call replaces its content even when the
    // connection has no blobs.
    std::vector<BlobID> ids{BlobID{1}};
    mManager.GetRemoteBlobIDs(1, ids);
    EXPECT_TRUE(ids.empty());
    // The local blob no longer sends to the lost connection, and nothing is sent to tell it.
    mManager.SetBlobData(BlobID{9}, Of("q"));
    Tick({}, 0.5);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(BlobManagerTest, APeersBrokenOrStrayBlobMessagesAreDroppedWithoutAFailedCheck)
{
    Connect(1);
    Tick({Received(1, Created(BlobID{40}, 1)), Received(1, Full(BlobID{40}, 1, 3, Of("kept")))});
    TakeSent();
    // A peer can send any bytes, so bad input must be dropped quietly. The count is compared after
    // all cases to show that none of them tripped a check.
    const unsigned asserts = GetNetAssertCount();
    // The bytes 28 20 name blob 40 of incarnation 1, the one held. The FullData of incarnation 2
    // carries version 9, newer than the held 3, so only its incarnation keeps it out. An
    // acknowledgement entry takes four bytes, so 32 00 00 is one short, while 33 00 00 00 is whole
    // but names a blob that does not exist here.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"Created cut short", FromHex("00 28")},
        {"FullData without its versions", FromHex("01 28 20 04")},
        {"DeltaData without its type", FromHex("02 28 20")},
        {"Created for a held blob", Created(BlobID{40}, 1)},
        {"Created for a held blob, another incarnation", Created(BlobID{40}, 2)},
        {"Destroyed of another incarnation", Destroyed(BlobID{40}, 2)},
        {"Destroyed of no blob", Destroyed(BlobID{41}, 0)},
        {"FullData of another incarnation", Full(BlobID{40}, 2, 9, Of("other"))},
        {"FullData of a blob not held", Full(BlobID{41}, 0, 9, Of("other"))},
        {"Acks cut inside an entry", FromHex("04 32 00 00")},
        {"Acks of a blob not held", FromHex("04 33 00 00 00")},
        {"type 5", FromHex("05 28 20 00 00")},
        {"type FF", FromHex("FF")},
    };
    for (const auto& c : cases)
    {
        // One tick for each case, so that a stray event, an answer or changed data points at the
        // message that caused it.
        const std::vector<NetEvent> events = Tick({Received(1, c.bytes)});
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_TRUE(TakeSent().empty()) << c.name;
        Bytes bytes;
        int32_t size = 0;
        ASSERT_TRUE(mManager.GetRemoteBlobData(BlobID{40}, 1, bytes, size)) << c.name;
        EXPECT_EQ(Text(bytes), "kept") << c.name;
    }
    EXPECT_EQ(GetNetAssertCount(), asserts);
    // From a connection the layer never reported, nothing is taken.
    Tick({Received(8, Created(BlobID{40}, 0))});
    std::vector<BlobID> ids;
    mManager.GetRemoteBlobIDs(8, ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(BlobManagerTest, APeerHoldsABoundedNumberAndSizeOfBlobs)
{
    Connect(1);
    std::vector<NetEvent> events;
    // The loop includes the bound itself, so one Created more than allowed is sent, with ids from
    // 1 to the bound plus one.
    for (uint16_t blob = 0; blob <= BlobManager::kMaxReceivedBlobs; ++blob)
        events.push_back(Received(1, Created(BlobID{uint16_t(blob + 1)}, 0)));
    Tick(events);
    std::vector<BlobID> ids;
    mManager.GetRemoteBlobIDs(1, ids);
    EXPECT_EQ(ids.size(), BlobManager::kMaxReceivedBlobs);
    // The newcomer is refused and no older blob makes way for it, so the highest id left equals
    // the bound.
    EXPECT_EQ(ids.back(), BlobManager::kMaxReceivedBlobs);

    // Whole megabytes, one blob each: the one that passes the bound is dropped as if destroyed.
    const Bytes megabyte(size_t{1} << 20, 0x5A);
    // The blobs filled here were created above, so the count bound must exceed this number by at
    // least one; otherwise the FullData that passes the size bound would name a blob not held and
    // give no event.
    const size_t fitting = BlobManager::kMaxReceivedBytes / megabyte.size();
    for (size_t blob = 1; blob <= fitting; ++blob)
        ASSERT_EQ(Tick({Received(1, Full(BlobID{uint16_t(blob)}, 0, 1, megabyte))}).size(), 1u);
    TakeSent();
    events = Tick({Received(1, Full(BlobID{uint16_t(fitting + 1)}, 0, 1, megabyte))});
    // The blob had no data before, yet its removal is still reported, by the same empty update
    // that a lost connection gives.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mBlobID, fitting + 1);
    EXPECT_TRUE(events[0].mData.empty());
    EXPECT_TRUE(TakeSent().empty()) << "what was dropped is not acknowledged";
    Bytes bytes;
    int32_t size = 0;
    EXPECT_FALSE(mManager.GetRemoteBlobData(BlobID{uint16_t(fitting + 1)}, 1, bytes, size));
    // Room freed by a Destroyed is room again.
    Tick({Received(1, Destroyed(BlobID{1}, 0)), Received(1, Created(BlobID{2000}, 0)),
          Received(1, Full(BlobID{2000}, 0, 1, megabyte))});
    EXPECT_TRUE(mManager.GetRemoteBlobData(BlobID{2000}, 1, bytes, size));
    EXPECT_EQ(bytes.size(), megabyte.size());
}

// Two machines whose blob channels are wired to each other, one tick each in turn.
TEST(BlobManagerPair, EditsReachTheOtherSideAsDeltasAndEndWithTheBlob)
{
    ManualNetClock clock;
    std::vector<NetEvent> toA, toB;
    // Each side's send function queues the message as an event for the other, under the number by
    // which the other knows its peer: A calls B 10, and B calls A 20.
    BlobManager a([&](ConnectionID, const Bytes& b, bool, int) { toB.push_back(Received(20, b)); },
                  std::make_shared<NetLogger>(), clock);
    BlobManager b([&](ConnectionID, const Bytes& m, bool, int) { toA.push_back(Received(10, m)); },
                  std::make_shared<NetLogger>(), clock);
    // The connections are queued first, so each manager knows its peer before the first blob
    // message from it, which it would otherwise drop.
    toA.push_back(NetEvent::CreateConnected(10, IPEndpoint::FromSteamID(2)));
    toB.push_back(NetEvent::CreateConnected(20, IPEndpoint::FromSteamID(1)));
    std::vector<NetEvent> seenByB;
    const auto tick = [&] {
        clock.Advance(1.0 / 60.0);
        // A runs first, so what it sends reaches B within the same tick, while B's
        // acknowledgements wait for A's next one. The explicit clear gives the moved-from queue a
        // known empty state before new messages are added.
        std::vector<NetEvent> events = std::move(toA);
        toA.clear();
        a.Update(events);
        events = std::move(toB);
        toB.clear();
        b.Update(events);
        for (NetEvent& event : events)
            if (event.mType == NetEventType_BlobDataUpdated)
                seenByB.push_back(std::move(event));
    };
    Bytes data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    a.CreateBlob(BlobID{300}, true, 0.05f, int32_t(BlobDeltaType::CopyLiteral));
    a.SetBlobData(BlobID{300}, data);
    // Ten ticks are about 0.17 s, enough for the Created, the 0.05 s wait, the FullData and its
    // acknowledgement. Just one update may come of it, as a repeat of a version already held gives
    // no event.
    for (int i = 0; i < 10; ++i)
        tick();
    ASSERT_EQ(seenByB.size(), 1u);
    EXPECT_EQ(seenByB[0].mData, data);
    for (int edit = 0; edit < 5; ++edit)
    {
        // Flipping all bits is sure to change the byte; setting equal bytes would make no new
        // version. Six ticks, about 0.1 s, let the edit arrive and its acknowledgement return, so
        // the next delta has a base both sides hold.
        data[size_t(edit) * 500] ^= 0xFF;
        a.SetBlobData(BlobID{300}, data);
        for (int i = 0; i < 6; ++i)
            tick();
        ASSERT_EQ(seenByB.size(), size_t(edit) + 2);
        EXPECT_EQ(seenByB.back().mData, data);
        Bytes held;
        int32_t size = 0;
        ASSERT_TRUE(b.GetRemoteBlobData(BlobID{300}, 20, held, size));
        EXPECT_EQ(held, data);
        // The size is that of the last message, not of the data: the blob has 4096 bytes, so a
        // whole copy could not stay below 100.
        EXPECT_LT(size, 100) << "a small edit travels as a delta";
    }
    a.DestroyBlob(BlobID{300});
    tick();
    // One update for the first data, five for the edits and an empty one for the end. One tick is
    // enough, since DestroyBlob queues its message for B at once.
    ASSERT_EQ(seenByB.size(), 7u);
    EXPECT_TRUE(seenByB.back().mData.empty());
    std::vector<BlobID> ids;
    b.GetRemoteBlobIDs(20, ids);
    EXPECT_TRUE(ids.empty());
}

} // namespace blobmanagertest
