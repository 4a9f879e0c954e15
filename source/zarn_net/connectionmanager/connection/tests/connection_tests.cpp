// Connections: the handshake and its timing, time-outs, acknowledgements and resending, reliable and
// unreliable data over a link that loses, reorders and duplicates packets, split messages of up to 1 MiB,
// graceful and immediate ends, and packets from a faulty peer. Every test runs on a clock it moves itself.

#include "connection_link.h"
#include "support/recording_net_logger.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/connection.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using connectiontest::ConnectionLink;
using connectiontest::kTick;
using connectiontest::LinkSettings;

using RecordingLogger = zarntest::RecordingNetLogger;

// Every network log level is on for these tests.
class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
    }
    void TearDown() override
    {
        zarn::DisableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
    }
    std::shared_ptr<RecordingLogger> mLogger = std::make_shared<RecordingLogger>();
};

// One connection whose packets are only recorded, and a peer the test plays by hand.
class LonelyConnection
{
public:
    explicit LonelyConnection(std::shared_ptr<NetLogger> logger, bool initiator = true)
        : connection(
              7, IPEndpoint::FromSteamID(42), initiator, std::move(logger),
              [this](const Packet& packet) {
                  sent.emplace_back(packet.GetBytes(), packet.GetBytes() + packet.GetLength());
                  sentAt.push_back(double(clock.NowMicroseconds() - start) / 1e6);
                  return true;
              },
              clock)
    {
    }
    bool Update() { return connection.Update(events); }
    void Advance(double seconds) { clock.Advance(seconds); }
    void Receive(const std::vector<uint8_t>& bytes) { connection.Receive(bytes.data(), uint32_t(bytes.size())); }
    // Connected by a ConnectAck, then the packets of one cycle sent.
    void Connect()
    {
        Receive({PacketType_ConnectAck, 0, 0, 0, 0, 0});
        ASSERT_EQ(connection.GetState(), ConnectionState_Connected);
    }
    std::vector<std::vector<uint8_t>> SentOfType(uint8_t type) const
    {
        std::vector<std::vector<uint8_t>> packets;
        for (const std::vector<uint8_t>& packet : sent)
            if (!packet.empty() && packet[0] == type)
                packets.push_back(packet);
        return packets;
    }

    ManualNetClock clock;
    const int64_t start = clock.NowMicroseconds();
    std::vector<std::vector<uint8_t>> sent;
    std::vector<double> sentAt;
    std::vector<NetEvent> events;
    Connection connection;
};

std::vector<uint8_t> PeerPacket(uint16_t sequence, uint16_t ack, uint16_t ackBits,
                                const std::vector<std::unique_ptr<Message>>& messages = {})
{
    std::unique_ptr<Packet> packet = Packet::CreateMessages(sequence, ack, ackBits);
    for (const std::unique_ptr<Message>& message : messages)
        EXPECT_TRUE(packet->AppendMessage(*message));
    return std::vector<uint8_t>(packet->GetBytes(), packet->GetBytes() + packet->GetLength());
}

std::vector<uint8_t> Payload(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 13 + (i >> 10));
    return bytes;
}

// How many of the packets carry the bytes somewhere.
size_t PacketsCarrying(const std::vector<std::vector<uint8_t>>& packets, const std::string& text)
{
    return size_t(
        std::count_if(packets.begin(), packets.end(),
                      [&](const std::vector<uint8_t>& packet)
                      { return std::search(packet.begin(), packet.end(), text.begin(), text.end()) != packet.end(); }));
}

TEST_F(ConnectionTest, ConnectPacketsBackOffUntilTheHandshakeTimesOut)
{
    LonelyConnection lonely(mLogger);
    bool alive = true;
    // Steps of 0.1 ms over 21 s.
    for (int step = 0; step < 210000 && alive; ++step)
    {
        alive = lonely.Update();
        lonely.Advance(0.0001);
    }
    const std::vector<std::vector<uint8_t>> connects = lonely.SentOfType(PacketType_Connect);
    ASSERT_GE(connects.size(), 12u);
    // Gaps from 0.05 s growing by half up to 2 s, each Connect with the next counter and one token.
    const double expected[] = {0.0, 0.05, 0.125, 0.2375, 0.40625};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(lonely.sentAt[i], expected[i], 0.001) << i;
    for (size_t i = 1; i < connects.size(); ++i)
    {
        EXPECT_EQ(connects[i][5], uint8_t(i));
        EXPECT_TRUE(std::equal(connects[i].begin() + 1, connects[i].begin() + 5, connects[0].begin() + 1));
        EXPECT_LE(lonely.sentAt[i] - lonely.sentAt[i - 1], 2.0 + 0.0002) << i;
    }
    EXPECT_NEAR(lonely.sentAt.back() - lonely.sentAt[lonely.sentAt.size() - 2], 2.0, 0.0002);
    // An error after 20 s, no Disconnected (it never connected), and the next update reports the end.
    ASSERT_EQ(lonely.events.size(), 1u);
    EXPECT_EQ(lonely.events[0].mType, uint32_t(NetEventType_Error));
    EXPECT_EQ(lonely.events[0].mErrorCode, NetworkError_ConnectionTimeout);
    EXPECT_EQ(lonely.events[0].mConnectionID, 7);
    EXPECT_NEAR(double(lonely.clock.NowMicroseconds() - lonely.start) / 1e6, 20.0, 0.01);
    EXPECT_FALSE(alive);
    EXPECT_EQ(mLogger->Count("[zarn_net] Connection 7: Timed out while connecting.\n"), 1u);
    EXPECT_TRUE(lonely.SentOfType(PacketType_Disconnect).empty());
}

TEST_F(ConnectionTest, BothSidesOpeningTheConnectionMeetInTheMiddle)
{
    ConnectionLink link(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 120));
    EXPECT_EQ(ConnectionLink::EventTypes(link.A()), std::vector<uint32_t>{NetEventType_Connected});
    EXPECT_EQ(ConnectionLink::EventTypes(link.B()), std::vector<uint32_t>{NetEventType_Connected});
    EXPECT_EQ(link.A().events[0].mEndpoint, IPEndpoint::FromSteamID(76561197960287931ull));

    // With every Connect of one side lost, it still connects on the ConnectAck it reads.
    ConnectionLink lossy(LinkSettings{}, true, mLogger);
    lossy.A().drop = [](const std::vector<uint8_t>& bytes) { return bytes[0] == PacketType_Connect; };
    ASSERT_TRUE(lossy.TickUntil([&] { return lossy.BothConnected(); }, 120));

    // An accepting side answers at once and connects on the first Messages packet.
    ConnectionLink accepting(LinkSettings{}, false, mLogger);
    EXPECT_EQ(accepting.ConnectionB().GetState(), ConnectionState_ConnectAck);
    ASSERT_TRUE(accepting.TickUntil([&] { return accepting.BothConnected(); }, 120));
    EXPECT_EQ(accepting.B().sent.front()[0], PacketType_ConnectAck);
}

// The peer's game was killed and started again under the same user while its old connection here still said
// goodbye: the new connection there hears those goodbyes before anything else. It keeps connecting and meets the
// peer's new connection; goodbyes and nothing else end it by the handshake time-out, with its error.
TEST_F(ConnectionTest, GoodbyesReachingAConnectionStillConnectingDoNotEndIt)
{
    LonelyConnection lonely(mLogger);
    lonely.Update();
    lonely.Receive({PacketType_Disconnect});
    EXPECT_EQ(lonely.connection.GetState(), ConnectionState_Connect);
    lonely.Advance(0.5);
    lonely.Receive({PacketType_Disconnect});
    EXPECT_TRUE(lonely.Update());
    lonely.Receive({PacketType_Connect, 1, 2, 3, 4, 0});
    EXPECT_EQ(lonely.connection.GetState(), ConnectionState_ConnectAck);
    lonely.Receive({PacketType_ConnectAck, 0, 0, 0, 0, 0});
    EXPECT_TRUE(lonely.Update());
    ASSERT_EQ(lonely.events.size(), 1u);
    EXPECT_EQ(lonely.events[0].mType, uint32_t(NetEventType_Connected));

    LonelyConnection refused(mLogger);
    bool alive = true;
    for (int step = 0; step < 2200 && alive; ++step)
    {
        if (step % 50 == 0)
            refused.Receive({PacketType_Disconnect});
        alive = refused.Update();
        refused.Advance(0.01);
    }
    EXPECT_FALSE(alive);
    ASSERT_EQ(refused.events.size(), 1u);
    EXPECT_EQ(refused.events[0].mErrorCode, NetworkError_ConnectionTimeout);
    EXPECT_TRUE(refused.SentOfType(PacketType_Disconnect).empty());
}

TEST_F(ConnectionTest, ReliableDataArrivesOnceAndInOrderPerChannelOverALossyLink)
{
    LinkSettings settings;
    settings.lossPercent = 20;
    settings.duplicatePercent = 10;
    settings.jitterSeconds = 0.06;
    settings.seed = 7;
    ConnectionLink link(settings, true, mLogger);
    ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 600));
    std::vector<std::vector<uint8_t>> expected[3];
    for (int i = 0; i < 300; ++i)
    {
        const uint8_t channel = uint8_t(i % 3);
        const std::vector<uint8_t> payload = Payload(1 + (i * 37) % 1500, uint8_t(i));
        expected[channel].push_back(payload);
        link.ConnectionA().SendReliable(channel, payload.data(), uint32_t(payload.size()));
        if (i % 7 == 0)
            link.Tick();
    }
    ASSERT_TRUE(link.TickUntil(
        [&]
        {
            return ConnectionLink::Received(link.B(), 2).size() >= expected[2].size() &&
                   ConnectionLink::Received(link.B(), 0).size() >= expected[0].size();
        },
        3000));
    link.TickUntil([] { return false; }, 60);
    for (uint8_t channel = 0; channel < 3; ++channel)
        EXPECT_EQ(ConnectionLink::Received(link.B(), channel), expected[channel]) << int(channel);
    EXPECT_TRUE(ConnectionLink::Received(link.A(), 0).empty());
    EXPECT_GT(link.ConnectionA().GetStats().packetLoss, 0.0f);
}

TEST_F(ConnectionTest, UnreliableDataIsDeliveredAsItArrivesAndAMegabyteTravelsInParts)
{
    ConnectionLink link(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 120));
    const std::vector<uint8_t> small = Payload(40, 1);
    const std::vector<uint8_t> split = Payload(5000, 2);
    const std::vector<uint8_t> huge = Payload(MessageSplitter::kMaxPayload, 3);
    link.ConnectionB().SendUnreliable(4, small.data(), uint32_t(small.size()), 0);
    link.ConnectionB().SendUnreliable(4, split.data(), uint32_t(split.size()), 0);
    link.ConnectionB().SendReliable(9, huge.data(), uint32_t(huge.size()));
    ASSERT_TRUE(link.TickUntil([&] { return !ConnectionLink::Received(link.A(), 9).empty(); }, 2000));
    // The small one came in the first packet; the split one once its last part had.
    EXPECT_EQ(ConnectionLink::Received(link.A(), 4), (std::vector<std::vector<uint8_t>>{small, split}));
    const std::vector<std::vector<uint8_t>> reliable = ConnectionLink::Received(link.A(), 9);
    ASSERT_EQ(reliable.size(), 1u);
    EXPECT_TRUE(reliable[0] == huge);
    // The megabyte went out in 1024 parts, and nothing is left held on either side.
    EXPECT_EQ(link.ConnectionA().GetIncoming().GetBudget().GetHeldParts(), 0u);
    EXPECT_EQ(link.ConnectionB().GetQueueLength(), 0u);
}

// A side's first Messages packet (sequence 0) is never handled by its peer, whose newest number starts at 0: it
// must go out empty. It does so because data is taken only once a side is Connected, and a side becomes
// Connected on a packet it receives and sends its first Messages packet in the update that follows, before the
// game's next sends. The game offers its data at the start of every tick, as the network thread runs it.
TEST_F(ConnectionTest, TheFirstMessagesPacketOfEachSideCarriesNothingAndNoDataIsLost)
{
    for (const bool bothInitiate : {true, false})
    {
        ConnectionLink link(LinkSettings{}, bothInitiate, mLogger);
        const std::string words[2] = {"from a", "from b"};
        bool accepted[2] = {false, false};
        EXPECT_TRUE(link.TickUntil(
            [&]
            {
                for (int side = 0; side < 2; ++side)
                {
                    Connection& connection = side == 0 ? link.ConnectionA() : link.ConnectionB();
                    if (!accepted[side])
                    {
                        accepted[side] = connection.GetState() == ConnectionState_Connected;
                        connection.SendReliable(2, words[side].data(), uint32_t(words[side].size()));
                    }
                }
                return !ConnectionLink::Received(link.A(), 2).empty() && !ConnectionLink::Received(link.B(), 2).empty();
            },
            240))
            << bothInitiate;
        link.TickUntil([] { return false; }, 30);
        for (ConnectionLink::Side* side : {&link.A(), &link.B()})
        {
            const auto first = std::find_if(side->sent.begin(), side->sent.end(),
                                            [](const std::vector<uint8_t>& packet)
                                            { return packet[0] == PacketType_Messages; });
            ASSERT_NE(first, side->sent.end());
            EXPECT_EQ(first->size(), 7u) << bothInitiate;
            EXPECT_EQ((*first)[1], 0u);
            EXPECT_EQ((*first)[2], 0u);
        }
        const auto payload = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
        EXPECT_EQ(ConnectionLink::Received(link.B(), 2), std::vector<std::vector<uint8_t>>{payload(words[0])});
        EXPECT_EQ(ConnectionLink::Received(link.A(), 2), std::vector<std::vector<uint8_t>>{payload(words[1])});
    }
}

TEST_F(ConnectionTest, AcknowledgementsInTheHeaderAndALostPacketSentAgainOnce)
{
    LonelyConnection lonely(mLogger);
    lonely.Connect();
    for (int i = 0; i < 5; ++i)
    {
        lonely.Update();
        lonely.Advance(0.1);
    }
    ASSERT_EQ(lonely.SentOfType(PacketType_Messages).size(), 5u);
    // The peer's packets 0 (a first packet, not handled), 1, 2 and 4, acknowledging nothing new.
    for (const uint16_t sequence : {0, 1, 2, 4})
        lonely.Receive(PeerPacket(sequence, 0, 0xFFFF));
    lonely.Update();
    const std::vector<uint8_t> header(lonely.sent.back().begin(), lonely.sent.back().begin() + 7);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x02, 0x00, 0x05, 0x00, 0x04, 0x7F, 0xFF}));

    // A reliable message in our packet 6, which the peer never acknowledges while it acknowledges 7 to 10: it is
    // declared lost once and sent again once.
    lonely.connection.SendReliable(3, "resend me", 9);
    lonely.Advance(0.1);
    lonely.Update();
    uint16_t peerSequence = 5;
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        lonely.Advance(0.1);
        lonely.Update();
        const uint16_t newest = uint16_t((lonely.sent.back()[1] << 8) | lonely.sent.back()[2]);
        // Everything but 6 is acknowledged; bits 15..12 name newest-1 .. newest-4.
        uint16_t bits = 0;
        for (int back = 1; back <= 16; ++back)
            if (uint16_t(newest - back) != 6)
                bits = uint16_t(bits | (1u << (16 - back)));
        lonely.Receive(PeerPacket(peerSequence++, newest, bits));
    }
    EXPECT_EQ(PacketsCarrying(lonely.SentOfType(PacketType_Messages), "resend me"), 2u);
}

TEST_F(ConnectionTest, AnAckOfANumberNotYetSentIsIgnored)
{
    LonelyConnection lonely(mLogger);
    lonely.Connect();
    lonely.connection.SendReliable(0, "keep", 4);
    lonely.Update();
    lonely.Receive(PeerPacket(1, 0, 0xFFFF));
    // Acknowledges a number thousands ahead, with every bit clear: believed, it would mark every number up to
    // it missing, and "keep" would go out again.
    lonely.Receive(PeerPacket(2, 5000, 0));
    // Long enough for a loss window to close.
    for (int cycle = 0; cycle < 25; ++cycle)
    {
        lonely.Advance(0.1);
        lonely.Update();
    }
    EXPECT_EQ(PacketsCarrying(lonely.SentOfType(PacketType_Messages), "keep"), 1u);
    EXPECT_EQ(lonely.connection.GetSequencer().GetUnacknowledgedCount(), 1u);
    EXPECT_EQ(lonely.connection.GetStats().packetLoss, 0.0f);
}

TEST_F(ConnectionTest, AcksFarBehindTheNewestFileNothing)
{
    LonelyConnection lonely(mLogger);
    lonely.Connect();
    for (int i = 0; i < 10; ++i)
    {
        lonely.Update();
        lonely.Advance(0.1);
    }
    lonely.Receive(PeerPacket(1, 9, 0xFFFF));
    // Thousands of packets, each acknowledging a different number of the half behind: as acks they would each
    // file numbers long settled.
    for (uint16_t i = 0; i < 20000; ++i)
        lonely.Receive(PeerPacket(uint16_t(2 + i), uint16_t(9 - 100 - i), 0));
    EXPECT_LE(lonely.connection.GetLostPackets().GetMissingCount() +
                  lonely.connection.GetLostPackets().GetReceivedCount(),
              20u);
}

TEST_F(ConnectionTest, PacketsShorterThanTheirHeaderChangeNothing)
{
    LonelyConnection lonely(mLogger);
    // A one-byte ConnectAck and a short Connect would otherwise move the handshake on.
    lonely.Receive({PacketType_ConnectAck});
    lonely.Receive({PacketType_Connect, 1, 2});
    EXPECT_EQ(lonely.connection.GetState(), ConnectionState_Connect);
    lonely.Connect();
    lonely.Receive({PacketType_Messages, 0, 9, 0, 0});
    EXPECT_EQ(lonely.connection.GetStats().bytesReceived, 6u);
    // They are no sign of life either: sent every second, they do not keep the connection open.
    bool alive = true;
    for (int second = 0; second < 25 && alive; ++second)
    {
        lonely.Receive({PacketType_Messages, 0, 1});
        lonely.Advance(1.0);
        alive = lonely.Update();
    }
    const std::vector<uint32_t> types = {lonely.events[0].mType, lonely.events[1].mType, lonely.events[2].mType};
    EXPECT_EQ(types, (std::vector<uint32_t>{NetEventType_Connected, NetEventType_Error, NetEventType_Disconnected}));
    EXPECT_EQ(
        mLogger->Count("[zarn_net] ConnectionID 7: Client timed out. Haven't received a message for 20.0 seconds\n"),
        1u);
}

TEST_F(ConnectionTest, AGracefulEndIsAnsweredOnceAndBothSidesFinish)
{
    ConnectionLink link(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 120));
    link.ConnectionA().Disconnect();
    EXPECT_EQ(link.ConnectionA().GetState(), ConnectionState_Disconnect);
    ASSERT_TRUE(link.TickUntil([&] { return link.A().finished && link.B().finished; }, 120));
    EXPECT_EQ(ConnectionLink::EventTypes(link.A()),
              (std::vector<uint32_t>{NetEventType_Connected, NetEventType_Disconnected}));
    EXPECT_EQ(ConnectionLink::EventTypes(link.B()),
              (std::vector<uint32_t>{NetEventType_Connected, NetEventType_Disconnected}));
    const auto disconnects = [](const ConnectionLink::Side& side) {
        return std::count_if(side.sent.begin(), side.sent.end(),
                             [](const std::vector<uint8_t>& packet) { return packet[0] == PacketType_Disconnect; });
    };
    EXPECT_GE(disconnects(link.A()), 1);
    EXPECT_EQ(disconnects(link.B()), 1);

    // A peer that hears nothing gives up after 5 s.
    ConnectionLink silent(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(silent.TickUntil([&] { return silent.BothConnected(); }, 120));
    silent.B().drop = [](const std::vector<uint8_t>&) { return true; };
    silent.A().drop = [](const std::vector<uint8_t>&) { return true; };
    silent.ConnectionA().Disconnect();
    const double start = double(silent.Clock().NowMicroseconds()) / 1e6;
    ASSERT_TRUE(silent.TickUntil([&] { return silent.A().finished; }, 400));
    EXPECT_NEAR(double(silent.Clock().NowMicroseconds()) / 1e6 - start, 5.0, 0.1);
    EXPECT_GT(disconnects(silent.A()), 1);
}

TEST_F(ConnectionTest, AnImmediateEndAndAFailedSendFinishAtOnce)
{
    ConnectionLink link(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 120));
    const size_t sentBefore = link.A().sent.size();
    link.ConnectionA().DisconnectImmediately();
    EXPECT_EQ(link.A().sent.size(), sentBefore + 1);
    EXPECT_EQ(link.A().sent.back(), std::vector<uint8_t>{PacketType_Disconnect});
    link.Tick();
    EXPECT_TRUE(link.A().finished);
    ASSERT_TRUE(link.TickUntil([&] { return link.B().finished; }, 60));

    // A send that fails ends the connection without a packet and without an error.
    ConnectionLink failing(LinkSettings{}, true, mLogger);
    ASSERT_TRUE(failing.TickUntil([&] { return failing.BothConnected(); }, 120));
    failing.A().failSends = true;
    ASSERT_TRUE(failing.TickUntil([&] { return failing.A().finished; }, 10));
    EXPECT_EQ(ConnectionLink::EventTypes(failing.A()),
              (std::vector<uint32_t>{NetEventType_Connected, NetEventType_Disconnected}));
}

TEST_F(ConnectionTest, DataOfferedBeforeTheConnectionIsUpIsNotQueued)
{
    LonelyConnection lonely(mLogger);
    lonely.connection.SendReliable(0, "early", 5);
    lonely.connection.SendUnreliable(0, "early", 5, 0);
    EXPECT_EQ(lonely.connection.GetQueueLength(), 0u);
    EXPECT_EQ(
        mLogger->Count(
            "[zarn_net] Connection 7: Trying to send reliable data to connection, but it is not connected (yet?)"),
        1u);
    // Unexpected kinds are logged and change nothing.
    lonely.Receive({PacketType_Messages, 0, 0, 0, 0, 0, 0});
    lonely.Receive({9});
    EXPECT_EQ(lonely.connection.GetState(), ConnectionState_Connect);
    EXPECT_EQ(mLogger->Count("[zarn_net] Connection 7: Unexpected message of PacketType Messages in state Connect\n"),
              1u);
    EXPECT_EQ(mLogger->Count("[zarn_net] Connection 7: Unexpected message of PacketType Unknown in state Connect\n"),
              1u);
}

TEST_F(ConnectionTest, TheSendIntervalFollowsTheRoundTripTime)
{
    for (const double latency : {0.01, 0.1125, 0.3})
    {
        SCOPED_TRACE(latency);
        LinkSettings settings;
        settings.latencySeconds = latency;
        ConnectionLink link(settings, true, mLogger);
        ASSERT_TRUE(link.TickUntil([&] { return link.BothConnected(); }, 240));
        link.TickUntil([] { return false; }, 600);
        const ConnectionStats stats = link.ConnectionA().GetStats();
        SendIntervalCurve curve;
        curve.AddPoint(0.0f, 1.0f / 30.0f);
        curve.AddPoint(0.15f, 1.0f / 30.0f);
        curve.AddPoint(0.3f, 1.0f / 15.0f);
        EXPECT_GT(stats.roundTripTime, 2 * latency);
        EXPECT_NEAR(stats.sendInterval, curve.GetValue(stats.roundTripTime), 0.002);
        EXPECT_GE(stats.sendInterval, 1.0f / 30.0f - 1e-6f);
        EXPECT_LE(stats.sendInterval, 1.0f / 15.0f + 1e-6f);
    }
}

TEST_F(ConnectionTest, APeerThatOverrunsTheReassemblyBudgetIsDisconnected)
{
    LonelyConnection lonely(mLogger);
    lonely.Connect();
    lonely.Update();
    const std::vector<uint8_t> part(1024, 0x11);
    uint16_t sequence = 1;
    for (uint16_t id = 1; id <= ReassemblyBudget::kMaxReconstructions + 1; ++id)
    {
        std::vector<std::unique_ptr<Message>> messages;
        messages.push_back(Message::CreateReliablePart(0, part.data(), 1024, id, 0, 1024));
        lonely.Receive(PeerPacket(sequence++, 0, 0xFFFF, messages));
        if (lonely.connection.GetState() != ConnectionState_Connected)
            break;
    }
    EXPECT_EQ(lonely.connection.GetState(), ConnectionState_Disconnected);
    EXPECT_EQ(lonely.sent.back(), std::vector<uint8_t>{PacketType_Disconnect});
    EXPECT_EQ(mLogger->Count("[zarn_net] Connection 7: The peer sent more than can be held for reassembly.\n"), 1u);
    lonely.Advance(kTick);
    EXPECT_FALSE(lonely.Update());
    EXPECT_EQ(lonely.events.back().mType, uint32_t(NetEventType_Disconnected));
}

} // namespace
