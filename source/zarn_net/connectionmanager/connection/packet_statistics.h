#pragma once
// What one connection sends and receives, and the figures smoothed from it: the round-trip time that sets the
// send interval, the packet loss, the data and packet rates. A smoothed figure v of period N takes a sample x
// as v + (x - v) x 2 / (N + 1), in single precision, from 0.

#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <map>

class PacketStatistics
{
public:
    explicit PacketStatistics(const NetClock& clock = SystemNetClock());

    // A Messages packet went out.
    void OnPacketSent(uint16_t sequence, uint32_t length);
    // A Connect, ConnectAck or Disconnect went out.
    void OnControlPacketSent(uint32_t length);
    void OnPacketReceived(uint32_t length);
    // The packet was first acknowledged (true) or declared lost (false).
    void OnPacketAcked(uint16_t sequence, bool acknowledged);
    // Once a send cycle: a loss sample every 2 s.
    void UpdateLoss();

    float GetRoundTripTime() const { return mRoundTripTime; }
    float GetLoss() const { return mLoss; }
    float GetSendRate() const { return mSendRate; }
    float GetReceiveRate() const { return mReceiveRate; }
    void SetQueueLength(int32_t count) { mQueueLength = count; }
    void SetSendInterval(float seconds) { mSendInterval = seconds; }
    ConnectionStats GetConnectionStats() const;
    size_t GetPendingSendTimes() const { return mSendTimes.size(); }

    static float Smooth(float value, float sample, int32_t period)
    {
        return value + (sample - value) * 2.0f / float(period + 1);
    }

private:
    void SampleRate(NetTimer& timer, uint64_t total, uint64_t& atLastSample, float& rate);
    void UpdatePacketRates();

    const NetClock& mClock;
    NetTimer mSendRateTimer;
    uint64_t mBytesSentAtSample = 0;
    NetTimer mReceiveRateTimer;
    uint64_t mBytesReceivedAtSample = 0;
    NetTimer mLossTimer;
    int32_t mLostCount = 0;
    int32_t mAckedCount = 0;
    float mLoss = 0;
    std::map<uint16_t, NetTimer> mSendTimes;
    float mRoundTripTime = 0;
    uint64_t mBytesSent = 0;
    uint64_t mBytesReceived = 0;
    float mSendRate = 0;
    float mReceiveRate = 0;
    NetTimer mPacketRateTimer;
    int32_t mPacketsSent = 0;
    int32_t mPacketsReceived = 0;
    float mPacketsSentPerSecond = 0;
    float mPacketsReceivedPerSecond = 0;
    int32_t mQueueLength = 0;
    float mSendInterval = 0;
};
