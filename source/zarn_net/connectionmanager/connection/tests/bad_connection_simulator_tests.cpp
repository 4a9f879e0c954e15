// The bad-connection simulator: straight through while disabled; enabled, it delays, drops, duplicates and
// paces datagrams in both directions on the clock the test moves, keeps its 41-byte settings form, refuses
// settings that are no figures, and once a platform call failed reports failure for good.

#include "fake_send_recv.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using connectiontest::FakeSendRecv;

// Two distinct peers, so that a test can drop one and see the other's datagrams survive.
const IPEndpoint kPeer = IPEndpoint::FromSteamID(76561197960287931ull);
const IPEndpoint kOtherPeer = IPEndpoint::FromSteamID(76561197960287932ull);

// Enabled settings with the same figures in both directions: bandwidth in kbit/s, lags in
// milliseconds, loss and duplicates in percent. Tests use 0 or 100 percent and mostly equal lags,
// so that results do not depend on random draws.
BadConnectionSimulatorSettings Line(float bandwidth, float minimumLag, float maximumLag, float loss, float duplicates)
{
    BadConnectionSimulatorSettings settings;
    settings.enabled = true;
    settings.sendBandwidthLimit = settings.receiveBandwidthLimit = bandwidth;
    settings.sendMinimumLag = settings.receiveMinimumLag = minimumLag;
    settings.sendMaximumLag = settings.receiveMaximumLag = maximumLag;
    settings.sendPacketLoss = settings.receivePacketLoss = loss;
    settings.sendDuplicates = settings.receiveDuplicates = duplicates;
    return settings;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (const uint8_t byte : bytes)
    {
        // Two hex digits and the terminating zero need three characters.
        char part[4];
        std::snprintf(part, sizeof(part), "%02X", byte);
        text += part;
    }
    return text;
}

class SimulatorTest : public ::testing::Test
{
protected:
    // Sends unreliably on channel 0. While the simulator is enabled, true means the datagram was
    // accepted, not that the platform has it yet.
    bool Send(const std::vector<uint8_t>& bytes, const IPEndpoint& to = kPeer)
    {
        return simulator.Send(0, bytes.data(), uint32_t(bytes.size()), to, false);
    }
    // What the manager reads after a tick's update.
    std::vector<std::vector<uint8_t>> ReceiveAll()
    {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[1200];
        uint32_t length = 0;
        IPEndpoint sender;
        // Success with length 0 means that nothing is waiting; a failed call ends the loop as
        // well.
        while (simulator.Receive(0, buffer, sizeof(buffer), length, sender) && length != 0)
            got.emplace_back(buffer, buffer + length);
        return got;
    }

    ManualNetClock clock;
    std::shared_ptr<FakeSendRecv> platform = std::make_shared<FakeSendRecv>();
    // Declared last because members are built in order of declaration and the simulator is given
    // the platform and the clock.
    BadConnectionSimulator simulator{platform, nullptr, clock};
};

TEST_F(SimulatorTest, DisabledItPassesEveryCallStraightThrough)
{
    // A failing platform shows that the result is the platform's own; the fake records the
    // datagram even so.
    platform->failSends = true;
    EXPECT_FALSE(Send({1, 2, 3}));
    ASSERT_EQ(platform->sent.size(), 1u);
    EXPECT_EQ(platform->lastChannel, 0);
    EXPECT_FALSE(platform->lastReliable);
    platform->Queue(kPeer, {9});
    EXPECT_EQ(ReceiveAll(), (std::vector<std::vector<uint8_t>>{{9}}));
    EXPECT_TRUE(simulator.IsLocalEndpoint(platform->local));
    EXPECT_STREQ(simulator.GetPersonaName(platform->local), "Local");
    EXPECT_EQ(simulator.GetPersonaName(kPeer), nullptr);
    // Switching on and off leaves nothing behind and changes nothing for the disabled path.
    simulator.ApplySettings(Line(1e6f, 0, 0, 0, 0));
    // Default settings are disabled, so this is the switch back off.
    simulator.ApplySettings(BadConnectionSimulatorSettings());
    platform->failSends = false;
    EXPECT_TRUE(Send({4}));
    // The failed send from the start and this one; the simulator added none of its own.
    EXPECT_EQ(platform->sent.size(), 2u);
}

TEST_F(SimulatorTest, WithoutLagOrLossDatagramsLeaveOneTickLaterAndArriveInTheirTick)
{
    // At 1e6 kbit/s a one-byte datagram, counted as 29 bytes, takes 0.232 microseconds, so the
    // line adds no delay that matters here.
    simulator.ApplySettings(Line(1e6f, 0, 0, 0, 0));
    EXPECT_TRUE(Send({1}));
    EXPECT_TRUE(platform->sent.empty());
    platform->Queue(kPeer, {2});
    EXPECT_TRUE(ReceiveAll().empty()) << "only the update takes from the platform";
    // One update does both directions: it hands the held datagram to the platform and takes in the
    // queued one, which without lag can be read at once.
    simulator.Update();
    ASSERT_EQ(platform->sent.size(), 1u);
    EXPECT_EQ(platform->sent[0].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(platform->sent[0].endpoint, kPeer);
    EXPECT_EQ(ReceiveAll(), (std::vector<std::vector<uint8_t>>{{2}}));
}

TEST_F(SimulatorTest, LossDuplicatesAndLagAsSet)
{
    // A loss of 100 percent must stop all fifty datagrams each way, whatever the generator draws.
    simulator.ApplySettings(Line(1e6f, 0, 0, 100, 0));
    for (int i = 0; i < 50; ++i)
    {
        Send({uint8_t(i)});
        platform->Queue(kPeer, {uint8_t(i)});
    }
    simulator.Update();
    EXPECT_TRUE(platform->sent.empty());
    EXPECT_TRUE(ReceiveAll().empty());

    // Every datagram twice, the copy after its original, each 20 ms late.
    simulator.ApplySettings(Line(1e6f, 20, 20, 0, 100));
    Send({7});
    Send({8});
    platform->Queue(kPeer, {5});
    simulator.Update();
    EXPECT_TRUE(platform->sent.empty());
    EXPECT_TRUE(ReceiveAll().empty());
    // Exactly the lag: the originals are due at 20 ms, and their copies, which take a second lag,
    // at 40 ms.
    clock.AdvanceMicroseconds(20000);
    simulator.Update();
    ASSERT_EQ(platform->sent.size(), 2u) << "the originals; their copies follow after another lag";
    EXPECT_EQ(ReceiveAll(), (std::vector<std::vector<uint8_t>>{{5}}));
    clock.AdvanceMicroseconds(20000);
    simulator.Update();
    ASSERT_EQ(platform->sent.size(), 4u);
    // Order matters as well as number: both originals in the order sent, then both copies in the
    // same order.
    EXPECT_EQ(Hex(platform->sent[0].bytes) + Hex(platform->sent[1].bytes) + Hex(platform->sent[2].bytes) +
                  Hex(platform->sent[3].bytes),
              "07080708");
    EXPECT_EQ(ReceiveAll(), (std::vector<std::vector<uint8_t>>{{5}}));

    // A maximum below the minimum still draws between them; lags past a second are cut to one.
    simulator.ApplySettings(Line(1e6f, 40, 30, 0, 0));
    for (int i = 0; i < 20; ++i)
        Send({uint8_t(i)});
    // One microsecond short of 30 ms, the smallest lag that can be drawn, so none may leave. The
    // next step reaches 40 ms, the largest, and all 20 join the 4 sent before.
    clock.AdvanceMicroseconds(29999);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 4u);
    clock.AdvanceMicroseconds(10001);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 24u);
    simulator.ApplySettings(Line(1e6f, 5000, 5000, 0, 0));
    Send({1});
    // The lag of 5000 ms is cut to 1000: nothing leaves at 999999 microseconds, and the datagram
    // does one microsecond later.
    clock.AdvanceMicroseconds(999999);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 24u);
    clock.AdvanceMicroseconds(1);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 25u);
}

TEST_F(SimulatorTest, TheBandwidthHoldsTheLineAndHalfASecondBehindItDrops)
{
    simulator.ApplySettings(Line(256, 0, 0, 0, 0));
    // Line times are compared as differences from here, so the test does not depend on the clock's
    // starting value.
    const int64_t start = simulator.GetOutgoing().GetBusyUntil();
    const std::vector<uint8_t> thousand(1000, 0xAB);
    Send(thousand);
    // (1000 + 28) bytes at 256 kbit/s.
    EXPECT_EQ(simulator.GetOutgoing().GetBusyUntil() - start, 32125);
    // Sixteen of them put the line more than half a second behind: the next ones are dropped.
    for (int i = 1; i < 20; ++i)
        Send(thousand);
    EXPECT_EQ(simulator.GetOutgoing().GetHeldCount(), 16u);
    // Dropped datagrams must not use up line time, or the line would stand at 20 transmit times.
    EXPECT_EQ(simulator.GetOutgoing().GetBusyUntil() - start, 16 * 32125);
    // They leave one line time apart.
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 1u);
    clock.AdvanceMicroseconds(32125 * 3);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 4u);
    clock.AdvanceMicroseconds(32125 * 13);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 16u);

    // An idle line's time lies behind the clock and is not moved up: datagrams pass at once until the
    // transmit times added since catch up with the present.
    clock.Advance(10.0);
    const int64_t idleBusy = simulator.GetOutgoing().GetBusyUntil();
    Send(thousand);
    Send(thousand);
    // Both transmit times are added to the old line time; had it been moved up to the clock, the
    // difference would include the idle seconds.
    EXPECT_EQ(simulator.GetOutgoing().GetBusyUntil() - idleBusy, 2 * 32125);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 18u);

    // A bandwidth of 0 or below works as 1 kbit/s.
    for (const float bandwidth : {0.0f, -0.0f, 0.5f})
    {
        simulator.ApplySettings(Line(bandwidth, 0, 0, 0, 0));
        const int64_t before = simulator.GetOutgoing().GetBusyUntil();
        Send({1, 2});
        EXPECT_EQ(simulator.GetOutgoing().GetBusyUntil() - before, (2 + 28) * 8000) << bandwidth;
    }
}

TEST_F(SimulatorTest, NewSettingsTimeHeldDatagramsFromNowAndDroppingAnEndpointForgetsIt)
{
    simulator.ApplySettings(Line(1e6f, 100, 100, 0, 0));
    Send({1}, kPeer);
    Send({2}, kOtherPeer);
    platform->Queue(kPeer, {3});
    platform->Queue(kOtherPeer, {4});
    // Takes the two inbound datagrams from the platform, so that they are held with a lag of their
    // own when the settings change.
    simulator.Update();
    clock.AdvanceMicroseconds(60000);
    // With 60 of 100 ms gone, the old timing would release everything in another 40 ms, and the
    // new lag in 10. Neither may happen.
    simulator.ApplySettings(Line(1e6f, 10, 10, 0, 0));
    // Each keeps the lag it drew, counted again from now.
    clock.AdvanceMicroseconds(99999);
    simulator.Update();
    EXPECT_TRUE(platform->sent.empty());
    clock.AdvanceMicroseconds(1);
    // Dropped at the moment its datagrams fall due and before the update that would release them,
    // so both directions must forget this peer.
    simulator.DropEndpoint(kOtherPeer);
    simulator.Update();
    ASSERT_EQ(platform->sent.size(), 1u);
    EXPECT_EQ(platform->sent[0].endpoint, kPeer);
    EXPECT_EQ(ReceiveAll(), (std::vector<std::vector<uint8_t>>{{3}}));
    // Switched off, what it holds stays; switched on again, it moves on.
    Send({5}, kPeer);
    BadConnectionSimulatorSettings off = Line(1e6f, 10, 10, 0, 0);
    off.enabled = false;
    simulator.ApplySettings(off);
    // Counted while disabled: the datagram is neither sent on nor discarded by the switch.
    EXPECT_EQ(simulator.GetOutgoing().GetHeldCount(), 1u);
    simulator.ApplySettings(Line(1e6f, 10, 10, 0, 0));
    // The clock stood still between the switches, so the 10 ms lag is due in full from here.
    clock.AdvanceMicroseconds(10000);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 2u);
}

TEST_F(SimulatorTest, AFailedPlatformCallMakesEverySendAndReceiveFailForGood)
{
    simulator.ApplySettings(Line(1e6f, 0, 0, 0, 0));
    // Accepted, since the datagram is only held; the platform's failure can first show in the
    // update that passes it on.
    EXPECT_TRUE(Send({1}));
    platform->failSends = true;
    simulator.Update();
    EXPECT_FALSE(simulator.GetStatus());
    // The platform works again, yet the simulator must keep reporting failure.
    platform->failSends = false;
    EXPECT_FALSE(Send({2}));
    uint8_t buffer[1200];
    // Starts at a value other than 0, so that the check below proves Receive sets the length even
    // when it fails.
    uint32_t length = 7;
    IPEndpoint sender;
    EXPECT_FALSE(simulator.Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(length, 0u);

    // The first simulator has failed for good, so the receiving side needs a fresh one.
    BadConnectionSimulator other(platform, nullptr, clock);
    other.ApplySettings(Line(1e6f, 0, 0, 0, 0));
    platform->failReceives = true;
    other.Update();
    EXPECT_FALSE(other.GetStatus());
    platform->failReceives = false;
    // An update with a working platform must not clear the failure.
    other.Update();
    EXPECT_FALSE(other.GetStatus());
}

TEST_F(SimulatorTest, AFloodIsTakenFromThePlatformABoundedShareATick)
{
    // The line is fast enough that bandwidth neither delays nor drops any datagram; only the limit
    // per update is left to act.
    simulator.ApplySettings(Line(1e9f, 0, 0, 0, 0));
    for (int i = 0; i < BadConnectionSimulator::kMaxReceivedPerUpdate + 10; ++i)
        platform->Queue(kPeer, {uint8_t(i)});
    simulator.Update();
    // The surplus stays queued in the platform for a later update and is not lost.
    EXPECT_EQ(platform->inbound.size(), 10u);
    EXPECT_EQ(ReceiveAll().size(), size_t(BadConnectionSimulator::kMaxReceivedPerUpdate));
}

TEST(SimulatorSettings, TheFortyOneByteForm)
{
    const BadConnectionSimulatorSettings defaults;
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryWriter writer(stream);
        defaults.Write(writer);
    }
    // One byte for the enabled flag and five 4-byte floats for each of the two directions: 1 + 2 x
    // 5 x 4 = 41.
    ASSERT_EQ(bytes.size(), 41u);
    EXPECT_EQ(Hex(bytes), "00"
                          "00008043000048420000824200002040"
                          "00002040"
                          "00008043000048420000824200002040"
                          "00002040");
    // A flag byte other than 0 or 1, which must still read as enabled.
    bytes[0] = 0x7F;
    BadConnectionSimulatorSettings read;
    {
        zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bytes));
        zarn::BinaryReader reader(stream);
        ASSERT_TRUE(read.Read(reader));
    }
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.sendBandwidthLimit, 256.0f);
    EXPECT_EQ(read.sendMaximumLag, 65.0f);
    EXPECT_EQ(read.receiveMinimumLag, 50.0f);
    EXPECT_EQ(read.receiveDuplicates, 2.5f);

    // Only the last byte is missing, so the earlier fields are still complete in the stream. A
    // Read that stored each field as it went would leave the default 50 in sendMinimumLag instead
    // of 2.
    bytes.pop_back();
    BadConnectionSimulatorSettings untouched = Line(1, 2, 3, 4, 5);
    zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bytes));
    zarn::BinaryReader reader(stream);
    EXPECT_FALSE(untouched.Read(reader));
    EXPECT_EQ(untouched.sendMinimumLag, 2.0f);
}

TEST(SimulatorSettings, FiguresThatAreNoneOrNegativeTakeTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A sane value of 2.5 also marks the rows that fall back to a default. It is the real default
    // of loss and duplicates; for bandwidth and maximum lag the checks below replace it by 256 and
    // 65. The last row shows that 250 is kept even as a percentage.
    const struct
    {
        float given;
        float sane;
    } rows[] = {{nan, 2.5f}, {inf, 2.5f}, {-inf, 2.5f}, {-1.0f, 2.5f}, {0.0f, 0.0f}, {250.0f, 250.0f}};
    for (const auto& row : rows)
    {
        BadConnectionSimulatorSettings settings;
        settings.sendPacketLoss = settings.receiveDuplicates = row.given;
        settings.sendBandwidthLimit = row.given;
        settings.receiveMaximumLag = row.given;
        const BadConnectionSimulatorSettings sane = settings.Sanitized();
        EXPECT_EQ(sane.sendPacketLoss, row.sane) << row.given;
        EXPECT_EQ(sane.receiveDuplicates, row.sane) << row.given;
        EXPECT_EQ(sane.sendBandwidthLimit, row.sane == 2.5f ? 256.0f : row.sane) << row.given;
        EXPECT_EQ(sane.receiveMaximumLag, row.sane == 2.5f ? 65.0f : row.sane) << row.given;
    }

    // Applied, a line of NaN figures is the default line, not one that never releases or never drops.
    ManualNetClock clock;
    auto platform = std::make_shared<FakeSendRecv>();
    BadConnectionSimulator simulator(platform, nullptr, clock);
    // Loss and duplicates are a plain 0, so exactly one datagram must come out.
    BadConnectionSimulatorSettings broken = Line(nan, nan, nan, 0, 0);
    simulator.ApplySettings(broken);
    const uint8_t byte = 1;
    simulator.Send(0, &byte, 1, kPeer, false);
    // 65 ms is the largest default lag, so whatever lag was drawn has passed by now.
    clock.AdvanceMicroseconds(65000);
    simulator.Update();
    EXPECT_EQ(platform->sent.size(), 1u);
}

} // namespace
