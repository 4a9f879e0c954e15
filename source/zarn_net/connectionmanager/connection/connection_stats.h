#pragma once
// The link figures of one connection as the game sees them, and the map of every connection's figures that
// crosses from the network thread to the main thread as the bytes of a ConnectionStats event.
//
// Byte form, little-endian: entry count (u32); per entry in ascending connection id: id (32), send rate,
// receive rate, round-trip time, packet loss (f32 each), bytes sent, bytes received (u64 each), packets sent
// and received per second (f32 each), queue length (32), send interval (f32): 52 bytes an entry.

#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <map>

namespace zarn
{
class BinaryReader;
class BinaryWriter;
} // namespace zarn

struct ConnectionStats
{
    float sendRate = 0;      // kbit/s
    float receiveRate = 0;   // kbit/s
    float roundTripTime = 0; // seconds
    float packetLoss = 0;    // percent
    float sendInterval = 0;  // seconds
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    float packetsSentPerSecond = 0;
    float packetsReceivedPerSecond = 0;
    uint32_t queueLength = 0;

    void Clear() { *this = ConnectionStats(); }
};

class ConnectionStatsMap
{
public:
    static constexpr uint32_t kEntryBytes = 52;

    void SetStats(ConnectionID connection, const ConnectionStats& stats) { mStats[connection] = stats; }
    // A copy of the entry, or a cleared record when there is none.
    ConnectionStats GetStats(ConnectionID connection) const;
    const std::map<ConnectionID, ConnectionStats>& GetAll() const { return mStats; }

    void Serialize(zarn::BinaryWriter& writer) const;
    // Empties the map, then reads entries until the count is reached or the bytes run out; false when they ran
    // out, keeping the whole entries read before.
    bool Deserialize(zarn::BinaryReader& reader);

private:
    std::map<ConnectionID, ConnectionStats> mStats;
};
