/*
 * Turns packet events into smoothed traffic figures. The event methods add to byte totals and
 * counters, and each then samples its rates itself once the sampling window has passed, so rates
 * move only when packets do. Loss is different: acknowledgements and losses are just counted until
 * UpdateLoss takes a sample. Round-trip times come from a timer stored per sequence number at
 * sending and removed when the packet's fate is known.
 */
#include "zarn_net/connectionmanager/connection/packet_statistics.h"

#include <algorithm>

namespace
{

constexpr int32_t kLossPeriod = 5;
constexpr int32_t kRoundTripPeriod = 20;
constexpr int32_t kRatePeriod = 5;
constexpr int32_t kPacketRatePeriod = 2;
constexpr double kRateSampleSeconds = 0.25;
constexpr double kLossWindowSeconds = 2.0;
constexpr double kPacketRateWindowSeconds = 1.0;

} // namespace

PacketStatistics::PacketStatistics(const NetClock& clock)
    : mClock(clock), mSendRateTimer(clock), mReceiveRateTimer(clock), mLossTimer(clock), mPacketRateTimer(clock)
{
}

// Works on the growth of a running total since the last sample, divided by the time that really
// passed, in kbit/s. 1000 bytes over 0.5 s are a sample of 16, which moves a rate of 0 to 16 x 2 /
// 6, about 5.33.
void PacketStatistics::SampleRate(NetTimer& timer, uint64_t total, uint64_t& atLastSample, float& rate)
{
    if (timer.GetElapsedSeconds() <= kRateSampleSeconds)
        return;
    const double seconds = timer.Lap();
    const float sample = float(double(total - atLastSample) * 8.0 / (seconds * 1000.0));
    atLastSample = total;
    rate = Smooth(rate, sample, kRatePeriod);
}

void PacketStatistics::UpdatePacketRates()
{
    if (mPacketRateTimer.GetElapsedSeconds() <= kPacketRateWindowSeconds)
        return;
    const double seconds = mPacketRateTimer.Lap();
    mPacketsSentPerSecond = Smooth(mPacketsSentPerSecond, float(mPacketsSent / seconds), kPacketRatePeriod);
    mPacketsReceivedPerSecond = Smooth(mPacketsReceivedPerSecond, float(mPacketsReceived / seconds), kPacketRatePeriod);
    // Both counters belong to the window Lap just closed, so they restart together.
    mPacketsSent = 0;
    mPacketsReceived = 0;
}

void PacketStatistics::OnControlPacketSent(uint32_t length)
{
    // Added before sampling, so that this packet counts in a sample taken now.
    mBytesSent += length;
    SampleRate(mSendRateTimer, mBytesSent, mBytesSentAtSample, mSendRate);
    ++mPacketsSent;
    UpdatePacketRates();
}

void PacketStatistics::OnPacketSent(uint16_t sequence, uint32_t length)
{
    OnControlPacketSent(length);
    // Sequence numbers wrap after 65535; a reused one replaces the old timer instead of keeping
    // its stale start.
    mSendTimes.insert_or_assign(sequence, NetTimer(mClock));
}

void PacketStatistics::OnPacketReceived(uint32_t length)
{
    mBytesReceived += length;
    ++mPacketsReceived;
    UpdatePacketRates();
    SampleRate(mReceiveRateTimer, mBytesReceived, mBytesReceivedAtSample, mReceiveRate);
}

void PacketStatistics::OnPacketAcked(uint16_t sequence, bool acknowledged)
{
    if (acknowledged)
        ++mAckedCount;
    else
        ++mLostCount;
    // No timer is left for a packet already settled or never recorded; it still counted above, but
    // gives no round-trip time.
    const auto found = mSendTimes.find(sequence);
    if (found == mSendTimes.end())
        return;
    if (acknowledged)
        mRoundTripTime = Smooth(mRoundTripTime, float(found->second.GetElapsedSeconds()), kRoundTripPeriod);
    mSendTimes.erase(found);
}

void PacketStatistics::UpdateLoss()
{
    if (mLossTimer.GetElapsedSeconds() <= kLossWindowSeconds)
        return;
    // The lower bound of 0.01 avoids 0 / 0 when nothing was settled in the window, giving a sample
    // of 0. One lost and three acknowledged give 25 percent.
    const float sample = 100.0f * float(mLostCount) / std::max(float(mLostCount + mAckedCount), 0.01f);
    mLoss = Smooth(mLoss, sample, kLossPeriod);
    mLossTimer.Reset();
    mLostCount = 0;
    mAckedCount = 0;
}

ConnectionStats PacketStatistics::GetConnectionStats() const
{
    ConnectionStats stats;
    stats.sendRate = mSendRate;
    stats.receiveRate = mReceiveRate;
    stats.roundTripTime = mRoundTripTime;
    stats.packetLoss = mLoss;
    stats.sendInterval = mSendInterval;
    stats.bytesSent = mBytesSent;
    stats.bytesReceived = mBytesReceived;
    stats.packetsSentPerSecond = mPacketsSentPerSecond;
    stats.packetsReceivedPerSecond = mPacketsReceivedPerSecond;
    stats.queueLength = uint32_t(std::max(mQueueLength, 0));
    return stats;
}
