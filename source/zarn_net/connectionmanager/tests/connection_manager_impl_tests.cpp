// The connection manager over an in-memory wire on a clock the test moves: connections of one version talk
// through checksummed, scrambled datagrams; datagrams that are damaged, too short or too long, from peers of
// another version or from endpoints without a connection are dropped and the good ones behind them still
// arrive; the manager's operations on ids with and without connections; immediate ends that leave nothing
// delayed behind; statistics; platform failures.

#include "support/recording_net_logger.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/tests/fake_send_recv.h"
#include "zarn_net/connectionmanager/connection_manager_impl.h"
#include "zarn_net/util/crc32.h"
#include "zarn_net/util/datagram.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using connectiontest::Datagram;
using connectiontest::FakeSendRecv;

constexpr const char* kVersion = "quorlan 1.0.3";
const IPEndpoint kA = IPEndpoint::FromSteamID(76561197960287930ull);
const IPEndpoint kB = IPEndpoint::FromSteamID(76561197960287931ull);
const IPEndpoint kStranger = IPEndpoint::FromSteamID(76561197960287939ull);

using RecordingLogger = zarntest::RecordingNetLogger;

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Two managers, A and B, whose platforms are joined by the test: what one sends reaches the other at the next
// tick, unless the test holds it back.
class ManagerPairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork | zarn::LoggingOption_VerboseNetwork);
        mPlatformA->local = kA;
        mPlatformB->local = kB;
    }
    void TearDown() override
    {
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork | zarn::LoggingOption_VerboseNetwork);
    }

    // Moves what each side sent to the other side's platform (or into held, while holding).
    void Carry()
    {
        for (auto [from, to, fromEndpoint] : {std::tuple{mPlatformA.get(), mPlatformB.get(), kA},
                                              std::tuple{mPlatformB.get(), mPlatformA.get(), kB}})
        {
            for (Datagram& datagram : from->sent)
            {
                if (datagram.endpoint != to->local)
                    continue;
                if (hold)
                    held.push_back({fromEndpoint, datagram.bytes});
                else
                    to->Queue(fromEndpoint, datagram.bytes);
            }
            from->sent.clear();
        }
    }
    void Tick()
    {
        clock.Advance(1.0 / 60.0);
        Carry();
        mA.Update();
        mB.Update();
        mA.CollectEvents(eventsA);
        mB.CollectEvents(eventsB);
    }
    bool TickUntil(const std::function<bool()>& condition, int ticks = 600)
    {
        for (int i = 0; i < ticks && !condition(); ++i)
            Tick();
        return condition();
    }
    static size_t CountOf(const std::vector<NetEvent>& events, uint32_t type)
    {
        return size_t(std::count_if(events.begin(), events.end(), [&](const NetEvent& e) { return e.mType == type; }));
    }
    static std::vector<std::string> DataOf(const std::vector<NetEvent>& events)
    {
        std::vector<std::string> texts;
        for (const NetEvent& event : events)
            if (event.mType == NetEventType_DataReceived)
                texts.push_back(Text(event.mData));
        return texts;
    }
    void ConnectBoth()
    {
        mA.Connect(1, kB);
        mB.Connect(7, kA);
        ASSERT_TRUE(TickUntil([&] {
            return CountOf(eventsA, NetEventType_Connected) == 1 && CountOf(eventsB, NetEventType_Connected) == 1;
        }));
    }

    ManualNetClock clock;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<FakeSendRecv> mPlatformA = std::make_shared<FakeSendRecv>();
    std::shared_ptr<FakeSendRecv> mPlatformB = std::make_shared<FakeSendRecv>();
    ConnectionManagerImpl mA{logger, mPlatformA, kVersion, clock};
    ConnectionManagerImpl mB{logger, mPlatformB, kVersion, clock};
    std::vector<NetEvent> eventsA;
    std::vector<NetEvent> eventsB;
    bool hold = false;
    std::vector<Datagram> held;
};

TEST_F(ManagerPairTest, ConnectionsOfOneVersionTalkThroughWrappedDatagrams)
{
    mA.Connect(1, kB);
    mB.Connect(7, kA);
    mA.Update();
    // The first datagram is A's Connect packet behind its checksum, all of it scrambled.
    ASSERT_EQ(mPlatformA->sent.size(), 1u);
    std::vector<uint8_t> first = mPlatformA->sent[0].bytes;
    ASSERT_EQ(first.size(), Packet::kConnectLength + 4);
    EXPECT_EQ(mPlatformA->sent[0].endpoint, kB);
    const std::unique_ptr<Keystream> keystream = BuildKeystream(kVersion);
    ScrambleDatagram(keystream.get(), first.data(), int32_t(first.size()));
    EXPECT_EQ(first[4], PacketType_Connect);
    std::vector<uint8_t> tagged = first;
    std::copy_n("QRLN", 4, tagged.begin());
    const uint32_t crc = zarn::Crc32(0, tagged.data(), uint32_t(tagged.size()));
    EXPECT_EQ(uint32_t(first[0]) | uint32_t(first[1]) << 8 | uint32_t(first[2]) << 16 | uint32_t(first[3]) << 24, crc);

    ASSERT_TRUE(TickUntil([&] {
        return CountOf(eventsA, NetEventType_Connected) == 1 && CountOf(eventsB, NetEventType_Connected) == 1;
    }));
    EXPECT_EQ(eventsA[0].GetConnectionID(), 1);
    EXPECT_EQ(eventsA[0].GetConnectionEndpoint(), kB);
    EXPECT_EQ(eventsB[0].GetConnectionID(), 7);
    mA.SendReliable(1, 5, Bytes("reliable"));
    mA.SendUnreliable(1, 6, Bytes("unreliable"), 0);
    ASSERT_TRUE(TickUntil([&] { return DataOf(eventsB).size() == 2; }));
    std::vector<std::string> data = DataOf(eventsB);
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"reliable", "unreliable"}));
    const auto reliable = std::find_if(eventsB.begin(), eventsB.end(),
                                       [](const NetEvent& e) { return Text(e.mData) == "reliable"; });
    EXPECT_EQ(reliable->GetConnectionID(), 7);
    EXPECT_EQ(reliable->GetChannel(), 5);
    EXPECT_EQ(mA.GetConnectionCount(), 1u);
    EXPECT_NE(mA.FindConnection(1), nullptr);
    EXPECT_EQ(mA.FindConnection(2), nullptr);
}

TEST_F(ManagerPairTest, BadDatagramsAreDroppedAndTheGoodOneBehindEachArrives)
{
    ConnectBoth();
    logger->lines.clear();
    const std::unique_ptr<Keystream> ours = BuildKeystream(kVersion);
    const std::unique_ptr<Keystream> theirs = BuildKeystream("quorlan 1.0.4");
    const auto wrap = [](const Keystream& keystream, std::vector<uint8_t> packet) {
        std::vector<uint8_t> datagram(packet.size() + 4);
        WrapDatagram(keystream, packet.data(), uint32_t(packet.size()), datagram.data());
        return datagram;
    };
    // A Messages packet from B that B never sent, checksummed as B's own.
    const std::vector<uint8_t> strayMessages = {PacketType_Messages, 0x40, 0, 0, 0, 0xFF, 0xFF};
    std::vector<uint8_t> overlong(1172);
    {
        std::copy_n("QRLN", 4, overlong.begin());
        overlong[4] = PacketType_Messages;
        const uint32_t crc = zarn::Crc32(0, overlong.data(), uint32_t(overlong.size()));
        for (int i = 0; i < 4; ++i)
            overlong[size_t(i)] = uint8_t(crc >> (8 * i));
        ScrambleDatagram(ours.get(), overlong.data(), int32_t(overlong.size()));
    }
    std::vector<uint8_t> damaged = wrap(*ours, strayMessages);
    damaged[6] ^= 1;
    const struct
    {
        const char* name;
        IPEndpoint from;
        std::vector<uint8_t> datagram;
        bool crcLine;
        bool unknownLine;
    } rows[] = {
        {"damaged", kB, damaged, true, false},
        {"one byte", kB, {0x42}, false, false},
        {"four bytes", kB, {1, 2, 3, 4}, false, false},
        {"another version", kB, wrap(*theirs, strayMessages), true, false},
        {"a stranger's bytes", kB, std::vector<uint8_t>(40, 0x5A), true, false},
        {"a packet of 1168 bytes", kB, overlong, true, false},
        {"an endpoint without a connection", kStranger, wrap(*ours, strayMessages), false, true},
        {"the empty endpoint", IPEndpoint(), wrap(*ours, strayMessages), false, true},
    };
    int sent = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        logger->lines.clear();
        eventsA.clear();
        // The bad datagram goes in ahead of a good one B sends, and both are read in one tick.
        mPlatformA->Queue(row.from, row.datagram);
        const std::string text = "good " + std::to_string(sent++);
        mB.SendUnreliable(7, 1, Bytes(text), 0);
        clock.Advance(0.1);
        mB.Update();
        Carry();
        mA.Update();
        mA.CollectEvents(eventsA);
        EXPECT_EQ(DataOf(eventsA), std::vector<std::string>{text});
        const bool crcLogged =
            std::any_of(logger->lines.begin(), logger->lines.end(),
                        [](const std::string& line) { return line.rfind("[zarn_net] Packet CRC Failed.", 0) == 0; });
        EXPECT_EQ(crcLogged, row.crcLine);
        EXPECT_EQ(logger->Count("[zarn_net] Incoming data from unknown connection with IP <Redacted - GDPR>\n"),
                  row.unknownLine ? 1u : 0u);
    }
    EXPECT_EQ(mA.GetConnectionCount(), 1u);
    EXPECT_EQ(CountOf(eventsA, NetEventType_Disconnected), 0u);
}

TEST_F(ManagerPairTest, APeerOfAnotherVersionIsRefusedWithTheChecksumsItCarried)
{
    auto platformC = std::make_shared<FakeSendRecv>();
    ConnectionManagerImpl c(logger, platformC, "quorlan 1.0.4", clock);
    c.Connect(3, kB);
    c.Update();
    ASSERT_EQ(platformC->sent.size(), 1u);
    std::vector<uint8_t> datagram = platformC->sent[0].bytes;
    // What B reads out of it with its own keystream.
    std::vector<uint8_t> copy = datagram;
    const std::unique_ptr<Keystream> ours = BuildKeystream(kVersion);
    const UnwrappedDatagram seen = UnwrapDatagram(*ours, copy.data(), uint32_t(copy.size()));
    ASSERT_FALSE(seen.valid);
    char expected[160];
    std::snprintf(expected, sizeof(expected),
                  "[zarn_net] Packet CRC Failed. Expected CRC:%x, Received CRC:%x, Message Length:%d \n",
                  seen.carried, seen.computed, 6);
    mB.Connect(7, kA);
    logger->lines.clear();
    mPlatformB->Queue(kA, datagram);
    mB.Update();
    EXPECT_EQ(logger->Count(expected), 1u);
    const Connection* connection = mB.FindConnection(7);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetState(), ConnectionState_Connect) << "no connection saw the Connect";
}

TEST_F(ManagerPairTest, AFloodIsReadABoundedShareATick)
{
    ConnectBoth();
    for (int i = 0; i < ConnectionManagerImpl::kMaxDatagramsPerTick + 100; ++i)
        mPlatformA->Queue(kB, {1, 2});
    mB.SendUnreliable(7, 1, Bytes("behind the flood"), 0);
    clock.Advance(0.1);
    mB.Update();
    Carry();
    const int before = mPlatformA->receiveCalls;
    mA.Update();
    EXPECT_EQ(mPlatformA->receiveCalls - before, ConnectionManagerImpl::kMaxDatagramsPerTick);
    mA.CollectEvents(eventsA);
    EXPECT_TRUE(DataOf(eventsA).empty());
    mA.Update();
    mA.CollectEvents(eventsA);
    EXPECT_EQ(DataOf(eventsA), std::vector<std::string>{"behind the flood"});

    // A slow platform ends the pass once a tenth of a second has gone by.
    for (int i = 0; i < 10; ++i)
        mPlatformA->Queue(kB, {1, 2});
    mPlatformA->onReceive = [this] { clock.AdvanceMicroseconds(40000); };
    const int slowBefore = mPlatformA->receiveCalls;
    mA.Update();
    EXPECT_EQ(mPlatformA->receiveCalls - slowBefore, 3);
    mPlatformA->onReceive = nullptr;
}

TEST_F(ManagerPairTest, GarbageIsLoggedABoundedNumberOfLinesASecondAndAllOfItDropped)
{
    ConnectBoth();
    const auto crcLines = [this] {
        return std::count_if(logger->lines.begin(), logger->lines.end(), [](const std::string& line) {
            return line.rfind("[zarn_net] Packet CRC Failed.", 0) == 0;
        });
    };
    const auto flood = [this](int datagrams) {
        for (int i = 0; i < datagrams; ++i)
            mPlatformA->Queue(kB, std::vector<uint8_t>(40, uint8_t(i)));
    };
    // Within one second, however many ticks it spans, only the first lines are written; the good datagram behind
    // the garbage still arrives.
    logger->lines.clear();
    flood(200);
    mB.SendUnreliable(7, 1, Bytes("behind the garbage"), 0);
    clock.Advance(0.1);
    mB.Update();
    Carry();
    mA.Update();
    flood(200);
    mA.Update();
    mA.CollectEvents(eventsA);
    EXPECT_EQ(DataOf(eventsA), std::vector<std::string>{"behind the garbage"});
    EXPECT_EQ(crcLines(), ConnectionManagerImpl::kMaxFailedCheckLinesPerSecond);
    // The next second logs again.
    logger->lines.clear();
    clock.Advance(1.0);
    flood(3);
    mA.Update();
    EXPECT_EQ(crcLines(), 3);
    EXPECT_EQ(mA.GetConnectionCount(), 1u);
}

TEST_F(ManagerPairTest, OperationsOnIdsWithAndWithoutConnections)
{
    ConnectBoth();
    logger->lines.clear();
    // A second connection to the same endpoint is refused, and its id never speaks.
    mA.Connect(2, kB);
    EXPECT_EQ(logger->Count("[zarn_net] Connect Request: Connection with IP <Redacted - GDPR> already exists.\n"), 1u);
    EXPECT_EQ(mA.GetConnectionCount(), 1u);
    mA.SendReliable(2, 1, Bytes("x"));
    EXPECT_EQ(
        logger->Count("[zarn_net] Trying to send reliable data to connection 2, but this is not a valid connection (yet?)"),
        1u);
    const size_t lines = logger->lines.size();
    mA.SendUnreliable(2, 1, Bytes("x"), 0);
    mA.Disconnect(2);
    mA.DisconnectNow(2);
    EXPECT_EQ(logger->lines.size(), lines);
    for (int i = 0; i < 30; ++i)
        Tick();
    for (const NetEvent& event : eventsA)
        EXPECT_NE(event.mConnectionID, 2);

    // Statistics: one event, one record a connection, in id order.
    mA.CollectConnectionStats();
    std::vector<NetEvent> stats;
    mA.CollectEvents(stats);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].mType, NetEventType_ConnectionStats);
    EXPECT_EQ(stats[0].mData.size(), 4u + ConnectionStatsMap::kEntryBytes);
    EXPECT_EQ(stats[0].mData[0], 1);
    EXPECT_EQ(stats[0].mData[4], 1) << "the record of connection 1";
    auto platformC = std::make_shared<FakeSendRecv>();
    ConnectionManagerImpl empty(logger, platformC, kVersion, clock);
    empty.CollectConnectionStats();
    stats.clear();
    empty.CollectEvents(stats);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].mData, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(ManagerPairTest, AnEndedConnectionIsForgottenAndItsEndpointBecomesUnknown)
{
    ConnectBoth();
    mA.Disconnect(1);
    EXPECT_EQ(logger->Count("[zarn_net] Disconnect Called for connection 1.\n"), 1u);
    ASSERT_TRUE(TickUntil([&] { return mA.GetConnectionCount() == 0; }));
    EXPECT_EQ(CountOf(eventsA, NetEventType_Disconnected), 1u);
    ASSERT_TRUE(TickUntil([&] { return mB.GetConnectionCount() == 0; }));
    logger->lines.clear();
    // B is gone too; a datagram from its endpoint now comes from no connection.
    mB.Connect(8, kA);
    mB.Update();
    Carry();
    mA.Update();
    EXPECT_EQ(logger->Count("[zarn_net] Incoming data from unknown connection with IP <Redacted - GDPR>\n"), 1u);
    EXPECT_EQ(mA.GetConnectionCount(), 0u) << "a datagram never makes a connection";

    mA.Connect(3, kB);
    mA.DisconnectAll();
    EXPECT_EQ(logger->Count("[zarn_net] Disconnect All called.\n"), 1u);
}

// B's process is killed without a word and started again at the same endpoint while A's connection to the dead
// one, let go, still says goodbye: A's new connection there replaces it instead of being refused, and the new
// process connects without hearing the old goodbyes.
TEST_F(ManagerPairTest, ANewConnectionReplacesTheOneLetGoToTheSameEndpoint)
{
    ConnectBoth();
    auto platform = std::make_shared<FakeSendRecv>();
    platform->local = kB;
    ConnectionManagerImpl reborn(logger, platform, kVersion, clock);
    std::vector<NetEvent> rebornEvents;
    // Until the new process is up, what A sends to B is lost.
    bool rebornUp = false;
    const auto run = [&](double seconds)
    {
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0)
        {
            clock.Advance(1.0 / 60.0);
            for (Datagram& datagram : mPlatformA->sent)
                if (rebornUp && datagram.endpoint == kB)
                    platform->Queue(kA, datagram.bytes);
            mPlatformA->sent.clear();
            for (Datagram& datagram : platform->sent)
                if (datagram.endpoint == kA)
                    mPlatformA->Queue(kB, datagram.bytes);
            platform->sent.clear();
            mA.Update();
            mA.CollectEvents(eventsA);
            if (rebornUp)
            {
                reborn.Update();
                reborn.CollectEvents(rebornEvents);
            }
        }
    };

    mA.Disconnect(1);
    run(1.0);
    ASSERT_EQ(mA.GetConnectionCount(), 1u) << "the old connection still says goodbye";
    ASSERT_EQ(CountOf(eventsA, NetEventType_Disconnected), 1u);
    rebornUp = true;
    logger->lines.clear();
    mA.Connect(2, kB);
    reborn.Connect(9, kA);
    run(1.0);
    EXPECT_EQ(logger->Count("[zarn_net] Connect Request: Connection with IP <Redacted - GDPR> already exists.\n"), 0u);
    EXPECT_EQ(mA.GetConnectionCount(), 1u);
    EXPECT_EQ(std::count_if(eventsA.begin(), eventsA.end(),
                            [](const NetEvent& event)
                            { return event.mType == NetEventType_Connected && event.mConnectionID == 2; }),
              1);
    EXPECT_EQ(CountOf(rebornEvents, NetEventType_Connected), 1u);
    mA.SendReliable(2, 1, Bytes("again"));
    run(Connection::kDisconnectSeconds);
    EXPECT_EQ(DataOf(rebornEvents), std::vector<std::string>{"again"});
    EXPECT_EQ(CountOf(rebornEvents, NetEventType_Disconnected), 0u) << "no goodbye of the old connection reached it";
    // The connection let go said its Disconnected when it was let go, and nothing after.
    EXPECT_EQ(CountOf(eventsA, NetEventType_Disconnected), 1u);
}

TEST_F(ManagerPairTest, AnImmediateEndLeavesNothingDelayedBehindItsDisconnect)
{
    ConnectBoth();
    BadConnectionSimulatorSettings slow;
    slow.enabled = true;
    slow.sendBandwidthLimit = slow.receiveBandwidthLimit = 1e6f;
    slow.sendMinimumLag = slow.sendMaximumLag = 100.0f;
    slow.receiveMinimumLag = slow.receiveMaximumLag = 0.0f;
    slow.sendPacketLoss = slow.sendDuplicates = slow.receivePacketLoss = slow.receiveDuplicates = 0.0f;
    mA.SetSimulatorSettings(slow);
    mA.SendUnreliable(1, 1, Bytes("delayed"), 0);
    mA.SendReliable(1, 1, Bytes("delayed too"));
    Tick();
    Tick();
    EXPECT_GT(mA.GetSimulator().GetOutgoing().GetHeldCount(), 0u);
    mA.DisconnectNow(1);
    // Only the Disconnect packet is on the line now.
    EXPECT_EQ(mA.GetSimulator().GetOutgoing().GetHeldCount(), 1u);
    ASSERT_TRUE(TickUntil([&] { return CountOf(eventsB, NetEventType_Disconnected) == 1; }, 30));
    EXPECT_TRUE(DataOf(eventsB).empty());
}

TEST_F(ManagerPairTest, PlatformFailuresEndConnections)
{
    ConnectBoth();
    // A send the platform refuses ends the connection at once.
    mPlatformA->failSends = true;
    mA.SendUnreliable(1, 1, Bytes("x"), 0);
    ASSERT_TRUE(TickUntil([&] { return CountOf(eventsA, NetEventType_Disconnected) == 1; }, 10));
    mPlatformA->failSends = false;

    // With the simulator on, a receive the platform fails makes every later send and receive fail: every
    // connection ends, and the failure is logged once, not every tick.
    BadConnectionSimulatorSettings line;
    line.enabled = true;
    mB.SetSimulatorSettings(line);
    logger->lines.clear();
    mPlatformB->failReceives = true;
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(logger->Count("[zarn_net] Error: Can't receive from the UDP client at all. Closing down.\n"), 1u);
    EXPECT_EQ(logger->Count("[zarn_net] Disconnect All called.\n"), 1u);
    EXPECT_EQ(CountOf(eventsB, NetEventType_Disconnected), 1u);
    EXPECT_EQ(mB.GetConnectionCount(), 0u);
}

} // namespace
