/*
 * Passes datagrams through two simulated lines, one for each direction, each with its own random
 * draws and its own backlog. Send puts a datagram on the outgoing line, and Update hands the
 * released ones to the wrapped SendRecv. Update also takes what the platform received and puts it
 * on the incoming line, from which Receive reads. In a line, Submit decides on loss, copies and
 * release time, SimulatedLink::Update moves due records from mHeld to mReady, and TakeReady
 * empties mReady. Without regular updates an enabled simulator therefore delivers nothing.
 */
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// NaN, infinities and negative values give the fallback; 0 is a valid figure and stays.
float SaneFigure(float value, float fallback)
{
    return std::isfinite(value) && value >= 0.0f ? value : fallback;
}

// Building the number with shifts keeps the format little-endian on any host, and memcpy turns the
// bits into a float without an aliasing cast. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
float FloatAt(const uint8_t* bytes)
{
    float value;
    const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

void BadConnectionSimulatorSettings::Write(zarn::BinaryWriter& writer) const
{
    writer.WriteByte(enabled ? 1 : 0);
    // This order is the format: the table in Read must list the same fields in the same order.
    for (const float figure : {sendBandwidthLimit, sendMinimumLag, sendMaximumLag, sendPacketLoss, sendDuplicates,
                               receiveBandwidthLimit, receiveMinimumLag, receiveMaximumLag, receivePacketLoss,
                               receiveDuplicates})
        writer.WriteSingle(figure);
}

bool BadConnectionSimulatorSettings::Read(zarn::BinaryReader& reader)
{
    uint8_t bytes[kByteLength];
    // Reading into a local buffer first is what leaves the fields untouched when the input is too
    // short.
    if (reader.ReadBytes(bytes, kByteLength) != kByteLength)
        return false;
    enabled = bytes[0] != 0;
    float* figures[] = {&sendBandwidthLimit,    &sendMinimumLag,    &sendMaximumLag,    &sendPacketLoss,
                        &sendDuplicates,        &receiveBandwidthLimit, &receiveMinimumLag, &receiveMaximumLag,
                        &receivePacketLoss,     &receiveDuplicates};
    // Figure i starts at byte 1 + 4 * i, after the flag. The last, i = 9, takes bytes 37 to 40,
    // the end of the 41.
    for (size_t i = 0; i < std::size(figures); ++i)
        *figures[i] = FloatAt(bytes + 1 + 4 * i);
    return true;
}

// Each figure is judged alone. A minimum lag above the maximum stays as it is, and Submit then
// draws between the two all the same.
BadConnectionSimulatorSettings BadConnectionSimulatorSettings::Sanitized() const
{
    const BadConnectionSimulatorSettings defaults;
    BadConnectionSimulatorSettings sane = *this;
    sane.sendBandwidthLimit = SaneFigure(sendBandwidthLimit, defaults.sendBandwidthLimit);
    sane.sendMinimumLag = SaneFigure(sendMinimumLag, defaults.sendMinimumLag);
    sane.sendMaximumLag = SaneFigure(sendMaximumLag, defaults.sendMaximumLag);
    sane.sendPacketLoss = SaneFigure(sendPacketLoss, defaults.sendPacketLoss);
    sane.sendDuplicates = SaneFigure(sendDuplicates, defaults.sendDuplicates);
    sane.receiveBandwidthLimit = SaneFigure(receiveBandwidthLimit, defaults.receiveBandwidthLimit);
    sane.receiveMinimumLag = SaneFigure(receiveMinimumLag, defaults.receiveMinimumLag);
    sane.receiveMaximumLag = SaneFigure(receiveMaximumLag, defaults.receiveMaximumLag);
    sane.receivePacketLoss = SaneFigure(receivePacketLoss, defaults.receivePacketLoss);
    sane.receiveDuplicates = SaneFigure(receiveDuplicates, defaults.receiveDuplicates);
    return sane;
}

SimulatedLink::SimulatedLink(const NetClock& clock)
    : mClock(&clock), mRandom(std::random_device{}()), mBusyUntil(clock.NowMicroseconds())
{
}

float SimulatedLink::NextUniform()
{
    // 24 random bits: every value below 1.
    return float(mRandom() >> 8) * (1.0f / 16777216.0f);
}

void SimulatedLink::ApplySettings(float bandwidth, float minimumLag, float maximumLag, float loss, float duplicates)
{
    mMinimumLag = minimumLag;
    mMaximumLag = maximumLag;
    mLoss = loss;
    mDuplicates = duplicates;
    mBandwidth = std::max(bandwidth, 1.0f);
    const int64_t now = mClock->NowMicroseconds();
    // The backlog is rebuilt from the held datagrams at the new bandwidth. Each is released its
    // own lag from now, without the queueing time it had before; datagrams already in mReady are
    // not touched.
    mBusyUntil = now;
    for (const std::unique_ptr<Record>& record : mHeld)
    {
        record->release = now + int64_t(record->lagMilliseconds) * 1000;
        mBusyUntil += int64_t(double(record->length) / (double(mBandwidth) * 1000.0 * 0.125) * 1000000.0);
    }
}

void SimulatedLink::Submit(const uint8_t* bytes, uint32_t length, const IPEndpoint& endpoint)
{
    // Loss is decided first, so a lost datagram takes no line time. The draw is below 100, so a
    // loss of 0 drops nothing and one of 100 drops everything.
    if (NextUniform() * 100.0f < mLoss)
        return;
    const int64_t now = mClock->NowMicroseconds();
    // At 256 kbit/s the line carries 32000 bytes a second, so 972 bytes plus 28 of overhead take
    // 31.25 ms. With mBusyUntil at now, 16 such datagrams sent at once make 500 ms, and the 17th
    // is dropped.
    if (mBusyUntil >= now + kMaxBacklogMicroseconds)
        return;
    // Strictly above the draw, so that a share of 0 never duplicates and one of 100 always does.
    const int copies = mDuplicates > NextUniform() * 100.0f ? 2 : 1;
    if (!ZARN_NET_ASSERT(length < kMaxDatagram) || bytes == nullptr)
        return;
    int64_t previous = now;
    for (int copy = 0; copy < copies; ++copy)
    {
        const double lag = std::clamp(double(mMinimumLag) + double(NextUniform()) * (double(mMaximumLag) - mMinimumLag),
                                      0.0, 1000.0);
        auto record = std::make_unique<Record>();
        record->endpoint = endpoint;
        record->length = length;
        record->lagMilliseconds = int32_t(lag);
        // A copy waits for the line and for the release of the copy before it. For the datagram
        // above on a free line, with lags of 50 and 60 ms, the first goes at 50 ms and the second
        // at max(31.25, 50) + 60 = 110 ms.
        record->release = int64_t(double(std::max(mBusyUntil, previous)) + lag * 1000.0);
        std::memcpy(record->bytes, bytes, length);
        previous = record->release;
        mHeld.push_back(std::move(record));
        mBusyUntil += int64_t(double(length + kOverheadBytes) / (double(mBandwidth) * 1000.0 * 0.125) * 1000000.0);
    }
}

bool SimulatedLink::ReleasesEarlier(const std::unique_ptr<Record>& a, const std::unique_ptr<Record>& b)
{
    return a->release < b->release;
}

void SimulatedLink::Update()
{
    const int64_t now = mClock->NowMicroseconds();
    // A short lag can put a later datagram ahead of an earlier one, so the list is sorted by
    // release time. The stable sort keeps the order of submission for equal times.
    std::stable_sort(mHeld.begin(), mHeld.end(), ReleasesEarlier);
    size_t due = 0;
    while (due < mHeld.size() && mHeld[due]->release <= now)
        mReady.push_back(std::move(mHeld[due++]));
    // The first due entries were moved from and are null by now; they must go before anything
    // reads mHeld again.
    mHeld.erase(mHeld.begin(), mHeld.begin() + std::ptrdiff_t(due));
}

bool SimulatedLink::TakeReady(uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& endpoint)
{
    while (!mReady.empty())
    {
        std::unique_ptr<Record> record = std::move(mReady.front());
        mReady.pop_front();
        if (!ZARN_NET_ASSERT(buffer != nullptr && capacity >= record->length))
            continue;
        std::memcpy(buffer, record->bytes, record->length);
        length = record->length;
        endpoint = record->endpoint;
        return true;
    }
    return false;
}

void SimulatedLink::DropEndpoint(const IPEndpoint& endpoint)
{
    const auto matches = [&](const std::unique_ptr<Record>& record) { return record->endpoint == endpoint; };
    // Only the records go: the line time they took stays in mBusyUntil.
    mHeld.erase(std::remove_if(mHeld.begin(), mHeld.end(), matches), mHeld.end());
    mReady.erase(std::remove_if(mReady.begin(), mReady.end(), matches), mReady.end());
}

BadConnectionSimulator::BadConnectionSimulator(std::shared_ptr<SendRecv> wrapped, std::shared_ptr<NetLogger> logger,
                                               const NetClock& clock)
    : SendRecv(std::move(logger), [](const IPEndpoint&) { return true; }), mWrapped(std::move(wrapped)),
      mOutgoing(clock), mIncoming(clock)
{
    ZARN_NET_ASSERT(mWrapped != nullptr);
    ApplySettings(BadConnectionSimulatorSettings());
}

bool BadConnectionSimulator::Send(int32_t channel, const uint8_t* bytes, uint32_t length,
                                  const IPEndpoint& destination, bool reliable)
{
    ZARN_NET_ASSERT(channel == 0);
    ZARN_NET_ASSERT(!reliable);
    if (!mEnabled)
        return mWrapped->Send(channel, bytes, length, destination, reliable);
    mOutgoing.Submit(bytes, length, destination);
    return mStatus;
}

bool BadConnectionSimulator::Receive(int32_t channel, uint8_t* buffer, uint32_t capacity, uint32_t& length,
                                     IPEndpoint& sender)
{
    ZARN_NET_ASSERT(channel == 0);
    if (!mEnabled)
        return mWrapped->Receive(channel, buffer, capacity, length, sender);
    // TakeReady leaves length alone when nothing is ready, so it is set to 0 here to tell the
    // caller there is no datagram.
    length = 0;
    mIncoming.TakeReady(buffer, capacity, length, sender);
    return mStatus;
}

void BadConnectionSimulator::Update()
{
    // Datagrams still on the lines stay there while the simulator is disabled.
    if (!mEnabled)
        return;
    mOutgoing.Update();
    uint8_t datagram[SimulatedLink::kMaxDatagram];
    uint32_t length = 0;
    IPEndpoint endpoint;
    while (mOutgoing.TakeReady(datagram, sizeof(datagram), length, endpoint))
        if (!mWrapped->Send(0, datagram, length, endpoint, false))
            mStatus = false;
    for (int received = 0; received < kMaxReceivedPerUpdate; ++received)
    {
        length = 0;
        if (!mWrapped->Receive(0, datagram, sizeof(datagram), length, endpoint))
        {
            mStatus = false;
            break;
        }
        // A successful call with length 0 means the platform has nothing more.
        if (length == 0)
            break;
        mIncoming.Submit(datagram, length, endpoint);
    }
    // Runs after the submissions, so a datagram without lag on a free line can be read in the same
    // tick.
    mIncoming.Update();
}

void BadConnectionSimulator::ApplySettings(const BadConnectionSimulatorSettings& settings)
{
    const BadConnectionSimulatorSettings sane = settings.Sanitized();
    mEnabled = sane.enabled;
    mOutgoing.ApplySettings(sane.sendBandwidthLimit, sane.sendMinimumLag, sane.sendMaximumLag, sane.sendPacketLoss,
                            sane.sendDuplicates);
    mIncoming.ApplySettings(sane.receiveBandwidthLimit, sane.receiveMinimumLag, sane.receiveMaximumLag,
                            sane.receivePacketLoss, sane.receiveDuplicates);
}

void BadConnectionSimulator::DropEndpoint(const IPEndpoint& endpoint)
{
    mOutgoing.DropEndpoint(endpoint);
    mIncoming.DropEndpoint(endpoint);
}
