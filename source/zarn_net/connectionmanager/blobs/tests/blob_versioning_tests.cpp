// A local blob's versions, receivers, sends and resends on a fake clock, and a received blob's versions, down to
// the bytes of each message sent.

#include "zarn/game_callbacks.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_net/connectionmanager/blobs/blob_versioning.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/tests/codec_test_helpers.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace zarn;
using codectest::FromHex;
using codectest::Hex;

namespace
{
// Both live as long as the process and are shared by the tests in it, so a test that checks zone
// names has to clear sProfileZones first. The counter rises on a push and falls on a pop, so it is
// 0 when the two balance.
std::vector<std::string> sProfileZones;
int sOpenProfileZones = 0;
} // namespace

// The profiler hooks the game supplies; here they record the zones opened.
namespace zarn
{
void CB_ProfilePush(const char* name, uint32_t /*colour*/, const char* /*file*/, uint32_t /*line*/)
{
    sProfileZones.push_back(name);
    ++sOpenProfileZones;
}
void CB_ProfilePop()
{
    --sOpenProfileZones;
}
} // namespace zarn

namespace
{

using Bytes = std::vector<uint8_t>;

// What a receiver would answer: the Acks message of one blob at one version.
Bytes AcksOf(BlobID blobID, uint8_t incarnation, uint16_t version)
{
    Bytes bytes;
    StdVectorStream stream(bytes);
    BinaryWriter writer(stream);
    // The header goes once at the front and the entry follows it. For blob 5, incarnation 1,
    // version 3 the result is 04 05 20 03 00: the type, two bytes for blob and incarnation, then
    // the version with its low byte first.
    WriteBlobAcksHeader(writer);
    WriteBlobAckEntry(writer, blobID, incarnation, version);
    return bytes;
}

// A failed parse is recorded with EXPECT_TRUE, because the ASSERT macros need a function that
// returns void; the caller then goes on with whatever was filled in. Callers read the payload
// through a pointer and a length, and keep the sent bytes alive while they do.
BlobMessage Read(const Bytes& bytes)
{
    BlobMessage message;
    EXPECT_TRUE(ReadBlobMessage(bytes.data(), bytes.size(), message));
    return message;
}

// Values wrap at 256, so Counting(300, 0) holds 0 to 255 and then 0 to 43. Another start value
// changes each byte, which makes Counting(32, 1) a full rewrite of Counting(32, 0).
Bytes Counting(size_t count, uint8_t first)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

} // namespace

// One call of a blob's send function.
struct SentBlobMessage
{
    ConnectionID connection;
    std::vector<uint8_t> bytes;
    bool reliable;
    int replaceKey;
};

// Owner and subscriber run on one manual clock, so time moves only when a test advances it. What a
// local blob sends lands in mSent instead of on a network; a test that plays the subscriber hands
// those bytes to ApplyMessage and answers through Acknowledge.
class BlobVersioningTest : public testing::Test
{
protected:
    static constexpr float kInterval = 0.05f;

    std::unique_ptr<BlobVersioning> Local(BlobDeltaType type = BlobDeltaType::CopyLiteral, uint8_t incarnation = 1)
    {
        return std::make_unique<BlobVersioning>(
            BlobID{5}, incarnation,
            [this](ConnectionID connection, const Bytes& bytes, bool reliable, int key) {
                // The bytes are copied, because the reference is only good for the length of the
                // call. The lambda holds this, so a blob must be destroyed before its fixture; the
                // tests keep their blobs in locals, which go first.
                mSent.push_back({connection, bytes, reliable, key});
            },
            std::make_shared<NetLogger>(), true, kInterval, type, mClock);
    }

    std::unique_ptr<BlobVersioning> Received(uint8_t incarnation = 1)
    {
        // Raw does not limit what this blob can decode: the delta type travels in each delta
        // message, so it applies copy/insert deltas as well. The send function is empty, so a test
        // must write the answers itself.
        return std::make_unique<BlobVersioning>(BlobID{5}, incarnation, BlobSendFunction{}, std::make_shared<NetLogger>(),
                                                true, 0.05f, BlobDeltaType::Raw, mClock);
    }

    void Advance(double seconds) { mClock.Advance(seconds); }
    int64_t Now() const { return mClock.NowMicroseconds(); }

    // Advances past the receiver's current wait and runs the send step; the messages it sent.
    std::vector<SentBlobMessage> SendAfter(BlobVersioning& blob, double seconds)
    {
        Advance(seconds);
        // Clearing before the send step leaves only what this step sends. The reliable message
        // that AddReceiver put in mSent is thrown away here too, so a test that wants it must look
        // before calling this.
        mSent.clear();
        blob.SendUpdates();
        return std::move(mSent);
    }

    void Acknowledge(BlobVersioning& blob, ConnectionID connection, uint16_t version)
    {
        // Passes the blob's own incarnation, so the answer can be refused only for its version or
        // its connection. A test of a wrong incarnation has to call the blob directly.
        blob.Acknowledge(connection, version, blob.GetIncarnation());
    }

    ManualNetClock mClock;
    std::vector<SentBlobMessage> mSent;
};

TEST_F(BlobVersioningTest, ANewReceiverIsToldOfTheBlobAndSentItsBytesOneIntervalLater)
{
    auto blob = Local();
    blob->AddReceiver(7);
    ASSERT_EQ(mSent.size(), 1u);
    // Type 0, then blob 5 and incarnation 1 packed into two bytes. The incarnation starts at bit 5
    // of the second one, so 1 gives 0x20 and 2 would give 0x40.
    EXPECT_EQ(Hex(mSent[0].bytes), "00 05 20");
    EXPECT_TRUE(mSent[0].reliable);
    EXPECT_EQ(mSent[0].replaceKey, 0);

    // Three changes while subscribed: version 3.
    blob->SetData(FromHex("01"));
    blob->SetData(FromHex("02"));
    blob->SetData(FromHex("AA BB"));
    EXPECT_EQ(blob->GetCurrentVersion(), 3);

    EXPECT_TRUE(SendAfter(*blob, kInterval).empty()) << "a wait of exactly the interval is not yet over";
    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 0.001);
    ASSERT_EQ(sent.size(), 1u);
    // Type 1, blob and incarnation, version 3, base 3, then the payload. A base equal to the
    // version marks bytes that build on nothing earlier. Versions 1 and 2 were replaced before the
    // wait ran out, so they do not go out at all.
    EXPECT_EQ(Hex(sent[0].bytes), "01 05 20 03 00 03 00 AA BB");
    EXPECT_FALSE(sent[0].reliable);
    // 5 * 256 + 1 is 1281, and 1281 ^ 7 is 1286. The connection is part of the key, so the same
    // blob has different keys for receivers 7 and 8.
    EXPECT_EQ(sent[0].replaceKey, 7 ^ (5 * 256 + 1));

    auto received = Received();
    EXPECT_TRUE(received->ApplyMessage(sent[0].bytes.data(), sent[0].bytes.size()));
    EXPECT_EQ(Hex(received->GetLatestData()), "AA BB");
    EXPECT_EQ(received->GetLastMessageSize(), 9);
    EXPECT_EQ(Hex(AcksOf(BlobID{5}, 1, received->GetCurrentVersion())), "04 05 20 03 00");
}

TEST_F(BlobVersioningTest, AnUnansweredVersionIsSentAgainAfterWaitsGrowingByHalfUpToTwoSeconds)
{
    auto blob = Local();
    blob->AddReceiver(7);
    blob->SetData(FromHex("AA"));
    mSent.clear();
    // The clock has not moved since AddReceiver, so this entry is the moment of the subscription
    // and the first gap is the wait before the first send.
    std::vector<int64_t> sendTimes = {Now()};
    Bytes first;
    for (int ms = 0; ms < 20000; ++ms)
    {
        Advance(0.001);
        blob->SendUpdates();
        if (!mSent.empty())
        {
            sendTimes.push_back(Now());
            if (first.empty())
                first = mSent[0].bytes;
            EXPECT_EQ(mSent[0].bytes, first);
            mSent.clear();
        }
    }
    // From the subscription to the first send and from there to the first repeat the wait is the send
    // interval; each repeat of the same version then waits half as long again, never more than 2 s.
    float wait = kInterval;
    // The expected gaps are 0.05, 0.05, 0.075, 0.1125 s and so on. The twelfth would be 2.88 s and
    // is the first one held at 2 s. The eleven before it take about 5.7 s, which leaves time
    // within the 20 s for several gaps at the limit.
    ASSERT_GT(sendTimes.size(), 14u);
    for (size_t i = 1; i < sendTimes.size(); ++i)
    {
        SCOPED_TRACE(i);
        const double gap = double(sendTimes[i] - sendTimes[i - 1]) / 1000000.0;
        EXPECT_GT(gap, wait - 1e-6);
        // The clock moves in steps of 1 ms, so a send can come up to one step after its wait is
        // over, and no later.
        EXPECT_LE(gap, wait + 0.001 + 1e-6);
        if (i >= 2)
            wait = std::min(wait * 1.5f, 2.0f);
    }
    EXPECT_EQ(wait, 2.0f);
}

TEST_F(BlobVersioningTest, AnAcknowledgedReceiverGetsDeltasOfNewVersionsAtTheSendInterval)
{
    auto blob = Local();
    const Bytes first = Counting(40, 0x10);
    blob->AddReceiver(7);
    blob->SetData(first);
    ASSERT_EQ(SendAfter(*blob, 0.051).size(), 1u);
    Acknowledge(*blob, 7, 1);
    uint16_t acked = 0;
    ASSERT_TRUE(blob->GetReceiverAck(7, acked));
    EXPECT_EQ(acked, 1);
    EXPECT_TRUE(SendAfter(*blob, 5.0).empty()) << "an up-to-date receiver is sent nothing";

    Bytes second = first;
    // One byte of 40 changes, from 0x24 to 0xEE, so a copy/insert delta has long equal runs on
    // both sides to copy and its payload stays below 40 bytes.
    second[20] = 0xEE;
    blob->SetData(second);
    EXPECT_EQ(blob->GetCurrentVersion(), 2);
    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 0.001);
    ASSERT_EQ(sent.size(), 1u) << "the receiver's wait ran out long ago";
    const BlobMessage delta = Read(sent[0].bytes);
    EXPECT_EQ(delta.type, uint8_t(BlobMessageType::DeltaData));
    EXPECT_EQ(delta.deltaType, uint8_t(BlobDeltaType::CopyLiteral));
    EXPECT_EQ(delta.version, 2);
    EXPECT_EQ(delta.baseVersion, 1);
    EXPECT_LT(delta.payloadLength, second.size());

    // Unanswered, the delta goes again after the send interval, then after half as long again.
    EXPECT_TRUE(SendAfter(*blob, kInterval).empty());
    ASSERT_EQ(SendAfter(*blob, 0.001).size(), 1u);
    // The second repeat waits 0.05 * 1.5 = 0.075 s: 0.074 s is still too early, and the next step
    // brings the total to 0.076 s.
    EXPECT_TRUE(SendAfter(*blob, 0.074).empty());
    const std::vector<SentBlobMessage> again = SendAfter(*blob, 0.002);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes, sent[0].bytes);
}

TEST_F(BlobVersioningTest, NewBytesMakeVersionsOnlyWhileSomebodyIsSubscribed)
{
    auto blob = Local();
    // With no receiver there is nobody to build a delta for, so new bytes replace the stored ones
    // in place: the number stays 0 and the count stays 1.
    blob->SetData(FromHex("01"));
    blob->SetData(FromHex("02"));
    EXPECT_EQ(blob->GetCurrentVersion(), 0);
    EXPECT_EQ(blob->GetVersionCount(), 1u);
    EXPECT_EQ(Hex(blob->GetLatestData()), "02");

    blob->AddReceiver(7);
    blob->SetData(FromHex("02"));
    EXPECT_EQ(blob->GetCurrentVersion(), 0) << "equal bytes are no new version";
    blob->SetData(FromHex("03"));
    EXPECT_EQ(blob->GetCurrentVersion(), 1);

    auto fresh = Local();
    // With the receiver there first, the first bytes already take number 1, so no version 0 exists
    // to be found. Above, where the bytes came before the receiver, they were version 0.
    fresh->AddReceiver(7);
    fresh->SetData(FromHex("01"));
    EXPECT_EQ(fresh->GetCurrentVersion(), 1) << "the first bytes of a subscribed blob";
    EXPECT_FALSE(fresh->FindVersion(0));
    uint16_t versionSent = 0;
    EXPECT_EQ(Local()->GenerateDelta(false, 0, versionSent), nullptr) << "a blob without bytes sends nothing";
}

TEST_F(BlobVersioningTest, AcknowledgementsCountOnlyForVersionsSentToThatReceiver)
{
    // Receivers 7 and 8 were first sent version 2; the blob is at version 4 and 8 acknowledged 3.
    const auto setUp = [this] {
        auto blob = Local();
        blob->AddReceiver(7);
        blob->AddReceiver(8);
        blob->SetData(FromHex("01"));
        blob->SetData(FromHex("02"));
        SendAfter(*blob, 0.051);
        blob->SetData(FromHex("03"));
        blob->SetData(FromHex("04"));
        // Version 3 was never in a message, yet this answer counts. The cases below show the rule
        // as a range: from the first version sent to that receiver, here 2, up to the current one,
        // here 4.
        Acknowledge(*blob, 8, 3);
        return blob;
    };
    const struct
    {
        const char* name;
        ConnectionID from;
        uint16_t version;
        uint8_t incarnation;
        ConnectionID asked;
        bool acknowledged;
        uint16_t recorded;
    } cases[] = {
        {"older than the first version sent", 7, 1, 1, 7, false, 0},
        {"newer than the current version", 7, 5, 1, 7, false, 0},
        {"of another incarnation", 7, 3, 2, 7, false, 0},
        {"from a connection that is no receiver", 9, 3, 1, 9, false, 0},
        {"the first version sent", 7, 2, 1, 7, true, 2},
        {"the current version", 7, 4, 1, 7, true, 4},
        {"older than the one recorded", 8, 2, 1, 8, true, 3},
        {"newer than the one recorded", 8, 4, 1, 8, true, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto blob = setUp();
        blob->Acknowledge(c.from, c.version, c.incarnation);
        // The 99 shows that GetReceiverAck writes its output even when it returns false: the
        // refused cases expect 0, not the value put in here.
        uint16_t recorded = 99;
        EXPECT_EQ(blob->GetReceiverAck(c.asked, recorded), c.acknowledged);
        EXPECT_EQ(recorded, c.recorded);
    }

    // A receiver dropped and added again: a late answer from its earlier subscription does not count.
    auto blob = setUp();
    // The new subscription starts its range at its own first send, which carries version 4.
    // Version 3 lies below that, although the earlier subscription would have accepted it.
    blob->RemoveReceiver(7, false);
    blob->AddReceiver(7);
    SendAfter(*blob, 0.051);
    Acknowledge(*blob, 7, 3);
    uint16_t recorded = 0;
    EXPECT_FALSE(blob->GetReceiverAck(7, recorded));
    Acknowledge(*blob, 7, 4);
    EXPECT_TRUE(blob->GetReceiverAck(7, recorded));
}

TEST_F(BlobVersioningTest, TwoReceiversGetDeltasAgainstTheirOwnAcknowledgements)
{
    auto blob = Local();
    Bytes bytes = Counting(64, 0x20);
    blob->AddReceiver(7);
    blob->AddReceiver(8);
    blob->SetData(bytes);
    SendAfter(*blob, 0.051);
    // Receiver 7 stays at version 1 while 8 answers for version 2 without having answered for 1.
    // Version 3 therefore has to be built on two bases at once, and both must still be stored.
    Acknowledge(*blob, 7, 1);
    bytes[10] = 0xE1;
    blob->SetData(bytes);
    SendAfter(*blob, 0.051);
    Acknowledge(*blob, 8, 2);
    bytes[50] = 0xE2;
    blob->SetData(bytes);
    EXPECT_TRUE(blob->FindVersion(1)) << "receiver 7 still builds on version 1";

    // 2.1 s is more than the longest wait of 2 s, so both receivers are due however often they
    // were sent something before.
    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 2.1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].connection, 7);
    EXPECT_EQ(sent[1].connection, 8);
    const BlobMessage to7 = Read(sent[0].bytes);
    const BlobMessage to8 = Read(sent[1].bytes);
    EXPECT_EQ(to7.baseVersion, 1);
    EXPECT_EQ(to8.baseVersion, 2);
    // The delta on version 1 has to carry the edits at 10 and at 50, the one on version 2 only the
    // edit at 50.
    EXPECT_NE(sent[0].bytes, sent[1].bytes);
    EXPECT_NE(sent[0].replaceKey, sent[1].replaceKey);

    Acknowledge(*blob, 7, 3);
    Acknowledge(*blob, 8, 3);
    SendAfter(*blob, 0.001);
    EXPECT_EQ(blob->GetVersionCount(), 1u) << "once both moved on only the current version is kept";
}

TEST_F(BlobVersioningTest, AReceiverWhoseBaseIsGoneGetsTheWholeBytes)
{
    auto blob = Local();
    blob->AddReceiver(7);
    blob->AddReceiver(8);
    blob->SetData(Counting(32, 0));
    SendAfter(*blob, 0.051);
    Acknowledge(*blob, 7, 1);
    // Receiver 8 never answers, receiver 7 stops answering: the history stays bounded all the same.
    for (int i = 0; i < 200; ++i)
        blob->SetData(Counting(32, uint8_t(i + 1)));
    // The 200 changes take the blob from version 1 to 201. The limit wins over receiver 7's
    // acknowledgement of version 1; otherwise one silent receiver could make the history grow
    // without end.
    EXPECT_LE(blob->GetVersionCount(), BlobVersioning::kMaxLocalVersions);
    EXPECT_FALSE(blob->FindVersion(1));

    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 2.1);
    ASSERT_EQ(sent.size(), 2u);
    for (const SentBlobMessage& s : sent)
    {
        SCOPED_TRACE(s.connection);
        const BlobMessage full = Read(s.bytes);
        EXPECT_EQ(full.type, uint8_t(BlobMessageType::FullData));
        EXPECT_EQ(full.version, blob->GetCurrentVersion());
        EXPECT_EQ(full.baseVersion, blob->GetCurrentVersion());
        // The last change has i = 199, so the bytes start at 200. Sending them whole is the way
        // back for a receiver whose base was dropped, and its next answer gives it a base again.
        EXPECT_EQ(Bytes(full.payload, full.payload + full.payloadLength), Counting(32, 200));
    }
    Acknowledge(*blob, 7, blob->GetCurrentVersion());
    uint16_t recorded = 0;
    ASSERT_TRUE(blob->GetReceiverAck(7, recorded));
    EXPECT_EQ(recorded, blob->GetCurrentVersion());
}

TEST_F(BlobVersioningTest, ADeltaNoShorterThanTheBytesGoesAsTheBytesOnTheAcknowledgedBase)
{
    auto blob = Local(BlobDeltaType::Raw);
    blob->AddReceiver(7);
    blob->SetData(FromHex("01 02"));
    SendAfter(*blob, 0.051);
    Acknowledge(*blob, 7, 1);
    blob->SetData(FromHex("01 03"));
    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 0.051);
    ASSERT_EQ(sent.size(), 1u);
    // A raw delta of two bytes is as long as the data, so the type is 1 and the payload is the
    // data itself. The base is the acknowledged version 1 and not 2, so here base and version
    // differ in a full message.
    EXPECT_EQ(Hex(sent[0].bytes), "01 05 20 02 00 01 00 01 03");
}

TEST_F(BlobVersioningTest, ReceiversComeAndGoWithCreatedAndDestroyed)
{
    auto blob = Local();
    blob->AddReceiver(7);
    blob->AddReceiver(7);
    blob->AddReceiver(8);
    ASSERT_EQ(mSent.size(), 2u) << "a receiver is added once";
    mSent.clear();
    // The result is true while receiver 8 is still subscribed, also for the unknown connection 9
    // below, and false once 8, the last one, is gone.
    EXPECT_TRUE(blob->RemoveReceiver(7, true));
    ASSERT_EQ(mSent.size(), 1u);
    EXPECT_EQ(Hex(mSent[0].bytes), "03 05 20");
    EXPECT_EQ(mSent[0].connection, 7);
    EXPECT_TRUE(mSent[0].reliable);
    EXPECT_TRUE(blob->RemoveReceiver(9, true)) << "not a receiver: nothing happens";
    EXPECT_FALSE(blob->RemoveReceiver(8, false));
    EXPECT_EQ(mSent.size(), 1u) << "dropped without notice";
    EXPECT_FALSE(blob->HasReceivers());

    blob->AddReceiver(1);
    blob->AddReceiver(2);
    mSent.clear();
    blob->RemoveAllReceivers();
    ASSERT_EQ(mSent.size(), 2u);
    EXPECT_EQ(Hex(mSent[1].bytes), "03 05 20");
    EXPECT_FALSE(blob->HasReceivers());
}

TEST_F(BlobVersioningTest, VersionsWrapFrom65535To0)
{
    auto blob = Local();
    blob->AddReceiver(7);
    // This is version 1. From 2 on the two bytes are i itself, low byte first, so neighbours
    // differ, each call makes one version, and the number equals i.
    blob->SetData(FromHex("00"));
    SendAfter(*blob, 0.051);
    for (uint32_t i = 2; i <= 65535; ++i)
        blob->SetData(Bytes{uint8_t(i), uint8_t(i >> 8)});
    ASSERT_EQ(blob->GetCurrentVersion(), 65535);
    Acknowledge(*blob, 7, 65535);
    blob->SetData(FromHex("AA BB CC"));
    EXPECT_EQ(blob->GetCurrentVersion(), 0);
    const std::vector<SentBlobMessage> sent = SendAfter(*blob, 0.051);
    ASSERT_EQ(sent.size(), 1u);
    const BlobMessage message = Read(sent[0].bytes);
    EXPECT_EQ(message.version, 0);
    EXPECT_EQ(message.baseVersion, 65535);

    auto received = Received();
    const Bytes full = FromHex("01 05 20 FF FF FF FF 01 02");
    ASSERT_TRUE(received->ApplyMessage(full.data(), full.size()));
    // Type 2, raw delta, version 0, base 65535. A plain comparison would call 0 older than 65535;
    // counted in 16 bits it is one step ahead.
    const Bytes delta = FromHex("02 05 20 00 00 00 FF FF 41 42");
    EXPECT_TRUE(received->ApplyMessage(delta.data(), delta.size())) << "version 0 is newer than 65535";
    EXPECT_EQ(received->GetCurrentVersion(), 0);
    EXPECT_EQ(Hex(received->GetLatestData()), "41 42");
}

// Each case starts from version 3 holding AA BB, set by a message of 9 bytes. The size is counted
// apart from whether a message applies: a delta of an unknown type still gives 10, while one for
// another blob or incarnation, or with a cut header, leaves the 9.
TEST_F(BlobVersioningTest, AReceivedBlobTakesOnlyNewerVersionsItCanBuild)
{
    const struct
    {
        const char* name;
        const char* message;
        bool applies;
        const char* data;
        int lastSize;
    } cases[] = {
        {"a newer full version", "01 05 20 05 00 05 00 CC", true, "CC", 8},
        {"an older full version: only its size counts", "01 05 20 02 00 02 00 CC", false, "AA BB", 8},
        {"the same full version", "01 05 20 03 00 03 00 CC", false, "AA BB", 8},
        {"a raw delta on the held version", "02 05 20 00 04 00 03 00 DD EE", true, "DD EE", 10},
        {"a copy/insert delta", "02 05 20 04 04 00 03 00 06 05 00 04 EE", true, "AA EE", 13},
        {"a delta on a version not held", "02 05 20 00 04 00 02 00 DD", false, "AA BB", 9},
        {"an older delta: not even its size", "02 05 20 00 02 00 01 00 DD", false, "AA BB", 9},
        {"a delta that does not decode", "02 05 20 04 04 00 03 00 04 05 09", false, "AA BB", 11},
        {"a delta of the reserved type", "02 05 20 01 04 00 03 00 01 02", false, "AA BB", 10},
        {"a delta of an unknown type", "02 05 20 09 04 00 03 00 01 02", false, "AA BB", 10},
        {"another incarnation", "01 05 40 05 00 05 00 CC", false, "AA BB", 9},
        {"another blob", "01 06 20 05 00 05 00 CC", false, "AA BB", 9},
        {"a cut header", "02 05 20 00 04", false, "AA BB", 9},
    };
    const unsigned assertsBefore = GetNetAssertCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto received = Received();
        const Bytes first = FromHex("01 05 20 03 00 03 00 AA BB");
        ASSERT_TRUE(received->ApplyMessage(first.data(), first.size()));
        const Bytes message = FromHex(c.message);
        EXPECT_EQ(received->ApplyMessage(message.data(), message.size()), c.applies);
        EXPECT_EQ(Hex(received->GetLatestData()), c.data);
        EXPECT_EQ(received->GetLastMessageSize(), c.lastSize);
    }
    // Refusing what a peer sent is an ordinary result. Failed checks are kept for mistakes of the
    // program itself, so remote input must not raise the count.
    EXPECT_EQ(GetNetAssertCount(), assertsBefore) << "no peer message is a failed check";
}

TEST_F(BlobVersioningTest, AReceivedBlobKeepsItsCurrentVersionAndAFewBefore)
{
    auto received = Received();
    for (uint16_t version = 1; version <= 40; ++version)
    {
        Bytes message = FromHex("01 05 20 00 00 00 00");
        // Bytes 3 and 5 are the low bytes of version and base. Up to 40 the high bytes stay 0, and
        // equal numbers make each message a full one that needs no earlier version.
        message[3] = message[5] = uint8_t(version);
        message.push_back(uint8_t(version));
        ASSERT_TRUE(received->ApplyMessage(message.data(), message.size()));
    }
    EXPECT_EQ(received->GetVersionCount(), BlobVersioning::kReceivedVersionsKept);
    EXPECT_TRUE(received->FindVersion(40));
    // The two checks pin both sides of the edge. If 4 versions were kept, 37 to 40 would be there
    // and 36 gone.
    EXPECT_TRUE(received->FindVersion(uint16_t(40 - BlobVersioning::kReceivedVersionsKept + 1)));
    EXPECT_FALSE(received->FindVersion(uint16_t(40 - BlobVersioning::kReceivedVersionsKept)));
}

TEST_F(BlobVersioningTest, EncodingADeltaOpensItsProfilerZone)
{
    auto blob = Local();
    blob->AddReceiver(7);
    blob->SetData(Counting(40, 0));
    SendAfter(*blob, 0.051);
    Acknowledge(*blob, 7, 1);
    blob->SetData(Counting(40, 1));
    // Drops what earlier steps and tests recorded, so the list holds only the zones opened for the
    // delta on version 1 and for its repeat.
    sProfileZones.clear();
    SendAfter(*blob, 0.051);
    SendAfter(*blob, 0.051); // the repeat reuses the message made for that base
    EXPECT_EQ(sProfileZones, std::vector<std::string>{"zarn::BlobVersioning::GenerateDelta"});
    EXPECT_EQ(sOpenProfileZones, 0);
}

TEST_F(BlobVersioningTest, AReceiverFollowsEveryChangeOverALossyLink)
{
    // Owner and subscriber wired through the send function; a third of the unreliable messages are lost.
    std::mt19937 random(99);
    auto owner = Local();
    auto subscriber = Received();
    owner->AddReceiver(7);
    Bytes bytes = Counting(300, 0);
    for (int tick = 0; tick < 3000; ++tick)
    {
        // The last change falls on tick 2499. The 500 ticks after it are about 8.3 s, enough for
        // several repeats even at the longest wait of 2 s, so the final version can get through
        // before the comparison at the end.
        if (tick % 7 == 0 && tick < 2500)
        {
            // The loop runs down to 0 inclusive, so it makes one to four edits.
            for (int edits = int(random() % 4); edits >= 0; --edits)
                bytes[random() % bytes.size()] = uint8_t(random());
            if (random() % 5 == 0)
                bytes.resize(200 + random() % 200, uint8_t(tick));
            owner->SetData(bytes);
        }
        for (const SentBlobMessage& s : SendAfter(*owner, 1.0 / 60.0))
        {
            if (s.reliable || random() % 3 == 0)
                continue;
            subscriber->ApplyMessage(s.bytes.data(), s.bytes.size());
            // The subscriber answers after each message that reaches it, also one it refused, and
            // names the version it holds. A lost answer is thus made good by the answer to a later
            // message.
            if (subscriber->HasData() && random() % 3 != 0)
                Acknowledge(*owner, 7, subscriber->GetCurrentVersion());
        }
    }
    EXPECT_EQ(subscriber->GetCurrentVersion(), owner->GetCurrentVersion());
    EXPECT_EQ(subscriber->GetLatestData(), owner->GetLatestData());
}

TEST_F(BlobVersioningTest, AReceiverWhoseAcknowledgementsAreLostGoesOnFollowingDeltasAgainstItsLastLandedOne)
{
    // The owner's bytes change every tick; the subscriber's first acknowledgement lands, then none do for a
    // while, as on a link that loses what goes one way. Each delta is made against the version that landed.
    auto owner = Local();
    auto subscriber = Received();
    owner->AddReceiver(7);
    Bytes bytes = Counting(300, 0);
    bool acksLand = true;
    int behind = 0;
    for (int tick = 0; tick < 240; ++tick)
    {
        // The XOR with a value other than 0 changes the byte, and in 240 ticks over 300 bytes no
        // byte is hit twice, so each SetData makes a new version.
        bytes[size_t(tick) % bytes.size()] ^= 0x5A;
        owner->SetData(bytes);
        // No answer lands from tick 10 to tick 199, about 3.2 s, during which the owner makes 190
        // versions.
        acksLand = tick < 10 || tick >= 200;
        for (const SentBlobMessage& s : SendAfter(*owner, 1.0 / 60.0))
        {
            if (s.reliable)
                continue;
            subscriber->ApplyMessage(s.bytes.data(), s.bytes.size());
            if (acksLand && subscriber->HasData())
                Acknowledge(*owner, 7, subscriber->GetCurrentVersion());
        }
        // A message goes every other tick, so the subscriber is at most a few versions behind.
        if (tick > 10 && CompareSeqNr16(owner->GetCurrentVersion(), subscriber->GetCurrentVersion()) > 3)
            ++behind;
    }
    EXPECT_EQ(behind, 0) << "ticks on which the subscriber was left behind";
    EXPECT_EQ(subscriber->GetLatestData(), owner->GetLatestData());
}
