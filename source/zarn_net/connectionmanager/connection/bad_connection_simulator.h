#pragma once
// A poor network between the connection manager and the platform, in both directions, for trying the game
// on a bad line: it drops a share of the datagrams, duplicates another share, delays each by a random lag and
// limits the bandwidth, queueing datagrams behind one another and dropping them once the line is half a second
// behind. Disabled, it passes every call straight through. Network thread only.

#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace zarn
{
class BinaryReader;
class BinaryWriter;
} // namespace zarn

struct BadConnectionSimulatorSettings
{
    // The flag as one byte, then the ten figures as little-endian floats, in this order.
    static constexpr uint32_t kByteLength = 41;

    bool enabled = false;
    float sendBandwidthLimit = 256.0f; // kbit/s
    float sendMinimumLag = 50.0f;      // ms
    float sendMaximumLag = 65.0f;      // ms
    float sendPacketLoss = 2.5f;       // percent
    float sendDuplicates = 2.5f;       // percent
    float receiveBandwidthLimit = 256.0f;
    float receiveMinimumLag = 50.0f;
    float receiveMaximumLag = 65.0f;
    float receivePacketLoss = 2.5f;
    float receiveDuplicates = 2.5f;

    void Write(zarn::BinaryWriter& writer) const;
    // False, leaving the settings as they were, when fewer than kByteLength bytes remain. Any byte but 0 for
    // the flag is true.
    bool Read(zarn::BinaryReader& reader);
    // The same settings with every figure that is not finite, or is negative, at its default.
    BadConnectionSimulatorSettings Sanitized() const;
};

// One direction of the simulated line.
class SimulatedLink
{
public:
    static constexpr uint32_t kMaxDatagram = 1172;
    static constexpr int64_t kMaxBacklogMicroseconds = 500000;
    static constexpr uint32_t kOverheadBytes = 28;

    explicit SimulatedLink(const NetClock& clock);

    // Lags in ms, loss and duplicates in percent; the bandwidth (kbit/s) counts as at least 1. Held datagrams
    // are timed again from now.
    void ApplySettings(float bandwidth, float minimumLag, float maximumLag, float loss, float duplicates);
    void Submit(const uint8_t* bytes, uint32_t length, const IPEndpoint& endpoint);
    // Moves the datagrams whose time has come to the ready list, in release order.
    void Update();
    // The oldest ready datagram; false when none is ready. A buffer too small for it is a failed check, and the
    // datagram is dropped.
    bool TakeReady(uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& endpoint);
    void DropEndpoint(const IPEndpoint& endpoint);

    int64_t GetBusyUntil() const { return mBusyUntil; }
    size_t GetHeldCount() const { return mHeld.size(); }
    size_t GetReadyCount() const { return mReady.size(); }

private:
    struct Record
    {
        IPEndpoint endpoint;
        uint32_t length = 0;
        int32_t lagMilliseconds = 0;
        int64_t release = 0;
        uint8_t bytes[kMaxDatagram];
    };

    float NextUniform();
    static bool ReleasesEarlier(const std::unique_ptr<Record>& a, const std::unique_ptr<Record>& b);

    const NetClock* mClock;
    std::mt19937 mRandom;
    float mBandwidth = 256.0f;
    float mMinimumLag = 50.0f;
    float mMaximumLag = 65.0f;
    float mLoss = 2.5f;
    float mDuplicates = 2.5f;
    std::vector<std::unique_ptr<Record>> mHeld;
    std::deque<std::unique_ptr<Record>> mReady;
    int64_t mBusyUntil;
};

class BadConnectionSimulator final : public SendRecv
{
public:
    // Datagrams one update takes from the platform at most, so that a flood cannot hold the tick.
    static constexpr int kMaxReceivedPerUpdate = 1024;

    // Starts disabled, with the default settings. The clock must outlive the simulator.
    BadConnectionSimulator(std::shared_ptr<SendRecv> wrapped, std::shared_ptr<NetLogger> logger,
                           const NetClock& clock = SystemNetClock());

    // Channel 0 and unreliable only (failed checks otherwise). Enabled, the datagram goes to the line and the
    // result is the status, whatever becomes of it.
    bool Send(int32_t channel, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination,
              bool reliable) override;
    bool Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override;
    bool IsLocalEndpoint(const IPEndpoint& endpoint) override { return mWrapped->IsLocalEndpoint(endpoint); }
    const char* GetPersonaName(const IPEndpoint& endpoint) override { return mWrapped->GetPersonaName(endpoint); }

    // Once a network tick, before the received datagrams are read: sends what the outgoing line releases and
    // puts what the platform delivered on the incoming line. A failed platform call makes the status false for
    // good.
    void Update();
    void ApplySettings(const BadConnectionSimulatorSettings& settings);
    // Forgets every datagram held to or from the endpoint, in both directions.
    void DropEndpoint(const IPEndpoint& endpoint);

    bool IsEnabled() const { return mEnabled; }
    bool GetStatus() const { return mStatus; }
    const SimulatedLink& GetOutgoing() const { return mOutgoing; }
    const SimulatedLink& GetIncoming() const { return mIncoming; }

private:
    std::shared_ptr<SendRecv> mWrapped;
    bool mEnabled = false;
    bool mStatus = true;
    SimulatedLink mOutgoing;
    SimulatedLink mIncoming;
};
