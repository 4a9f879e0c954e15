// Link statistics: the smoothed figures, the byte form of the statistics map, the send-interval curve and the
// lost-packet tracker, on a clock the test moves.

#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/connectionmanager/connection/lost_packet_tracker.h"
#include "zarn_net/connectionmanager/connection/packet_statistics.h"
#include "zarn_net/connectionmanager/connection/send_interval_curve.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

TEST(PacketStatistics, RatesLossAndRoundTripTime)
{
    ManualNetClock clock;
    PacketStatistics statistics(clock);
    // 1000 bytes within one 0.5 s sample: 16 kbit/s, of which the smoothed rate takes a third.
    statistics.OnPacketSent(0, 600);
    clock.Advance(0.5);
    statistics.OnPacketSent(1, 400);
    EXPECT_NEAR(statistics.GetSendRate(), 16.0f / 3.0f, 1e-4);
    EXPECT_EQ(statistics.GetConnectionStats().bytesSent, 1000u);

    // Packet 0 acknowledged after 0.5 s; packet 1 declared lost, then acknowledged late: once each, and no
    // round-trip sample from the late one.
    statistics.OnPacketAcked(0, true);
    const float roundTrip = statistics.GetRoundTripTime();
    EXPECT_NEAR(roundTrip, 0.5f * 2.0f / 21.0f, 1e-5);
    statistics.OnPacketAcked(1, false);
    clock.Advance(0.3);
    statistics.OnPacketAcked(1, true);
    EXPECT_EQ(statistics.GetRoundTripTime(), roundTrip);
    EXPECT_EQ(statistics.GetPendingSendTimes(), 0u);
    // The loss window closes after 2 s: one lost and two acknowledged, a third, smoothed with period 5.
    clock.Advance(1.3);
    statistics.UpdateLoss();
    const float loss = 100.0f / 3.0f / 3.0f;
    EXPECT_NEAR(statistics.GetLoss(), loss, 1e-4);
    // A window with no packet at all takes the sample 0.
    clock.Advance(2.1);
    statistics.UpdateLoss();
    EXPECT_NEAR(statistics.GetLoss(), loss * 2.0f / 3.0f, 1e-4);

    statistics.OnPacketReceived(1200);
    clock.Advance(0.3);
    statistics.OnPacketReceived(300);
    statistics.SetQueueLength(7);
    statistics.SetSendInterval(0.05f);
    const ConnectionStats stats = statistics.GetConnectionStats();
    EXPECT_EQ(stats.bytesReceived, 1500u);
    EXPECT_GT(stats.receiveRate, 0.0f);
    EXPECT_EQ(stats.queueLength, 7u);
    EXPECT_FLOAT_EQ(stats.sendInterval, 0.05f);
    EXPECT_GT(stats.packetsSentPerSecond, 0.0f);
}

TEST(ConnectionStatsMap, ByteFormOfTheMap)
{
    ConnectionStatsMap map;
    ConnectionStats first;
    first.sendRate = 1.5f;
    first.roundTripTime = 0.1f;
    first.bytesSent = 0x0102030405060708ull;
    first.queueLength = 3;
    first.sendInterval = 0.05f;
    ConnectionStats second;
    second.packetLoss = 12.5f;
    second.bytesReceived = 99;
    map.SetStats(7, second);
    map.SetStats(-1, first);

    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryWriter writer(stream);
        map.Serialize(writer);
    }
    ASSERT_EQ(bytes.size(), 108u);
    // Count, then the entries in ascending id, the send interval last.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 32),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    float interval = 0;
    std::memcpy(&interval, bytes.data() + 52, sizeof(interval));
    EXPECT_FLOAT_EQ(interval, 0.05f);

    // Reading replaces what the map held.
    ConnectionStatsMap read;
    read.SetStats(3, ConnectionStats());
    {
        zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bytes));
        zarn::BinaryReader reader(stream);
        ASSERT_TRUE(read.Deserialize(reader));
    }
    ASSERT_EQ(read.GetAll().size(), 2u);
    EXPECT_EQ(read.GetStats(-1).bytesSent, first.bytesSent);
    EXPECT_FLOAT_EQ(read.GetStats(-1).sendInterval, 0.05f);
    EXPECT_EQ(read.GetStats(-1).queueLength, 3u);
    EXPECT_FLOAT_EQ(read.GetStats(7).packetLoss, 12.5f);
    EXPECT_EQ(read.GetStats(3).bytesReceived, 0u);

    // An empty map is its count; a short one keeps its whole entries and says it was short.
    std::vector<uint8_t> empty;
    {
        zarn::StdVectorStream stream(empty);
        zarn::BinaryWriter writer(stream);
        ConnectionStatsMap().Serialize(writer);
    }
    EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0}));
    bytes.resize(100);
    bytes[0] = 0xFF;
    {
        zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bytes));
        zarn::BinaryReader reader(stream);
        EXPECT_FALSE(read.Deserialize(reader));
    }
    EXPECT_EQ(read.GetAll().size(), 1u);
}

TEST(SendIntervalCurve, ValuesAlongThePoints)
{
    SendIntervalCurve curve;
    EXPECT_EQ(curve.GetValue(1.0f), 0.0f);
    curve.AddPoint(0.3f, 1.0f / 15.0f);
    curve.AddPoint(0.0f, 1.0f / 30.0f);
    curve.AddPoint(0.15f, 0.5f);
    curve.AddPoint(0.15f, 1.0f / 30.0f);
    const struct
    {
        float x;
        float y;
    } rows[] = {{-1.0f, 1.0f / 30.0f}, {0.1f, 1.0f / 30.0f}, {0.15f, 1.0f / 30.0f},
                {0.225f, 0.05f},       {0.3f, 1.0f / 15.0f}, {5.0f, 1.0f / 15.0f}};
    for (const auto& row : rows)
        EXPECT_NEAR(curve.GetValue(row.x), row.y, 1e-6) << row.x;
}

TEST(LostPacketTracker, AMissingNumberIsLostOnceOnItsFourthTick)
{
    LostPacketTracker tracker;
    std::vector<uint16_t> lost;
    tracker.MarkMissing(5);
    tracker.MarkMissing(6);
    tracker.MarkMissing(5);
    EXPECT_TRUE(tracker.MarkReceived(6));
    EXPECT_FALSE(tracker.MarkReceived(6));
    tracker.MarkMissing(6);
    for (int tick = 0; tick < 3; ++tick)
    {
        tracker.Update(lost);
        EXPECT_TRUE(lost.empty()) << tick;
    }
    tracker.Update(lost);
    EXPECT_EQ(lost, std::vector<uint16_t>{5});
    lost.clear();
    for (int tick = 0; tick < 200; ++tick)
        tracker.Update(lost);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(tracker.GetMissingCount(), 0u);
    EXPECT_EQ(tracker.GetReceivedCount(), 0u);
}

} // namespace
