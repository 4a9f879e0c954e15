#pragma once
// Two connections joined by an in-memory link on a clock the test moves: what one sends reaches the other
// after the link's latency, unless the link loses it; it can also duplicate packets and deliver them out of
// order. A tick moves the clock by 1/60 s and runs both connections as the network thread does: the packets
// that arrived, then the update.

#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/connection.h"
#include "zarn_net/util/net_clock.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace connectiontest
{

constexpr double kTick = 1.0 / 60.0;

struct LinkSettings
{
    double latencySeconds = 0.02;
    // Percentages, drawn from the link's own seeded generator.
    int lossPercent = 0;
    int duplicatePercent = 0;
    // Each packet is held up to this much longer than the latency, so packets pass each other.
    double jitterSeconds = 0.0;
    uint32_t seed = 1;
};

class ConnectionLink
{
public:
    struct Side
    {
        std::unique_ptr<Connection> connection;
        std::vector<NetEvent> events;
        // Every packet this side handed to the link, as sent.
        std::vector<std::vector<uint8_t>> sent;
        bool finished = false;
        // Decides per packet whether the link loses it, before the settings do; none by default.
        std::function<bool(const std::vector<uint8_t>&)> drop;
        bool failSends = false;
    };

    explicit ConnectionLink(LinkSettings settings = {}, bool bothInitiate = true,
                            std::shared_ptr<NetLogger> logger = std::make_shared<NetLogger>())
        : mSettings(settings), mRandom(settings.seed)
    {
        mSides[0].connection = std::make_unique<Connection>(1, IPEndpoint::FromSteamID(76561197960287931ull), true,
                                                            logger, Sender(0), mClock);
        mSides[1].connection = std::make_unique<Connection>(2, IPEndpoint::FromSteamID(76561197960287930ull),
                                                            bothInitiate, logger, Sender(1), mClock);
    }

    Side& A() { return mSides[0]; }
    Side& B() { return mSides[1]; }
    Connection& ConnectionA() { return *mSides[0].connection; }
    Connection& ConnectionB() { return *mSides[1].connection; }
    ManualNetClock& Clock() { return mClock; }
    LinkSettings& Settings() { return mSettings; }

    void Tick(double seconds = kTick)
    {
        mClock.Advance(seconds);
        for (int side = 0; side < 2; ++side)
            DeliverDue(side);
        for (Side& side : mSides)
            if (!side.finished && !side.connection->Update(side.events))
                side.finished = true;
    }
    // Ticks until the condition holds, at most the given number of ticks; true when it held.
    bool TickUntil(const std::function<bool()>& condition, int maxTicks = 600)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            if (condition())
                return true;
            Tick();
        }
        return condition();
    }
    bool BothConnected()
    {
        return ConnectionA().GetState() == ConnectionState_Connected &&
               ConnectionB().GetState() == ConnectionState_Connected;
    }

    // The payloads of the DataReceived events a side received on a channel, in order.
    static std::vector<std::vector<uint8_t>> Received(const Side& side, uint8_t channel)
    {
        std::vector<std::vector<uint8_t>> payloads;
        for (const NetEvent& event : side.events)
            if (event.mType == NetEventType_DataReceived && event.mChannel == channel)
                payloads.push_back(event.mData);
        return payloads;
    }
    static std::vector<uint32_t> EventTypes(const Side& side)
    {
        std::vector<uint32_t> types;
        for (const NetEvent& event : side.events)
            types.push_back(event.mType);
        return types;
    }
    size_t InFlight(int toSide) const { return mInFlight[toSide].size(); }

private:
    struct Packet
    {
        double arrival;
        std::vector<uint8_t> bytes;
    };

    Connection::SendFunction Sender(int from)
    {
        return [this, from](const ::Packet& packet) {
            Side& side = mSides[from];
            std::vector<uint8_t> bytes(packet.GetBytes(), packet.GetBytes() + packet.GetLength());
            side.sent.push_back(bytes);
            if (side.failSends)
                return false;
            if (side.drop ? side.drop(bytes) : Percent(mSettings.lossPercent))
                return true;
            const int copies = Percent(mSettings.duplicatePercent) ? 2 : 1;
            for (int i = 0; i < copies; ++i)
            {
                const double jitter = mSettings.jitterSeconds > 0
                                          ? std::uniform_real_distribution<double>(0, mSettings.jitterSeconds)(mRandom)
                                          : 0;
                mInFlight[1 - from].push_back({Now() + mSettings.latencySeconds + jitter, bytes});
            }
            return true;
        };
    }
    bool Percent(int percent) { return percent > 0 && int(mRandom() % 100) < percent; }
    double Now() const { return double(mClock.NowMicroseconds()) / 1e6; }
    void DeliverDue(int to)
    {
        std::deque<Packet>& queue = mInFlight[to];
        // Due packets in the order of their arrival times, those of equal time in the order they were sent.
        std::stable_sort(queue.begin(), queue.end(),
                         [](const Packet& a, const Packet& b) { return a.arrival < b.arrival; });
        while (!queue.empty() && queue.front().arrival <= Now())
        {
            const std::vector<uint8_t> bytes = std::move(queue.front().bytes);
            queue.pop_front();
            if (!mSides[to].finished)
                mSides[to].connection->Receive(bytes.data(), uint32_t(bytes.size()));
        }
    }

    LinkSettings mSettings;
    std::mt19937 mRandom;
    ManualNetClock mClock;
    Side mSides[2];
    std::deque<Packet> mInFlight[2];
};

} // namespace connectiontest
