/*
 * Looks up one connection's figures and turns the whole map into bytes and back. Serialize writes
 * a count and then one fixed-size record per entry; Deserialize takes each record as one block and
 * has EntryReader pick the fields out in the same order. The bytes hold no field tags, so the two
 * lists of fields and kEntryBytes must change together.
 */
#include "zarn_net/connectionmanager/connection/connection_stats.h"

#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"

#include <cstring>

namespace
{

// Fixed-width little-endian fields of one entry, read from its 52 bytes once they are all there.
class EntryReader
{
public:
    explicit EntryReader(const uint8_t* bytes) : mBytes(bytes) {}
    uint32_t U32()
    {
        uint32_t value = 0;
        // Lowest byte first, whatever the host's own order: 01 02 00 00 gives 513.
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(mBytes[mAt++]) << (8 * i);
        return value;
    }
    uint64_t U64()
    {
        // Read in a statement of its own: the operands of | have no fixed order of evaluation, and
        // each U32 call moves mAt.
        const uint64_t low = U32();
        return low | (uint64_t(U32()) << 32);
    }
    float F32()
    {
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

private:
    const uint8_t* mBytes;
    size_t mAt = 0;
};

} // namespace

ConnectionStats ConnectionStatsMap::GetStats(ConnectionID connection) const
{
    const auto found = mStats.find(connection);
    return found != mStats.end() ? found->second : ConnectionStats();
}

void ConnectionStatsMap::Serialize(zarn::BinaryWriter& writer) const
{
    writer.WriteUInt32(uint32_t(mStats.size()));
    for (const auto& [connection, stats] : mStats)
    {
        // The id takes 4 bytes, the next four floats 16, the byte totals 16, the packet rates 8,
        // queue length and interval 8: 52 in all.
        writer.WriteUInt32(uint32_t(connection));
        writer.WriteSingle(stats.sendRate);
        writer.WriteSingle(stats.receiveRate);
        writer.WriteSingle(stats.roundTripTime);
        writer.WriteSingle(stats.packetLoss);
        writer.WriteUInt64(stats.bytesSent);
        writer.WriteUInt64(stats.bytesReceived);
        writer.WriteSingle(stats.packetsSentPerSecond);
        writer.WriteSingle(stats.packetsReceivedPerSecond);
        writer.WriteUInt32(stats.queueLength);
        writer.WriteSingle(stats.sendInterval);
    }
}

bool ConnectionStatsMap::Deserialize(zarn::BinaryReader& reader)
{
    mStats.clear();
    uint8_t countBytes[4];
    if (reader.ReadBytes(countBytes, sizeof(countBytes)) != int64_t(sizeof(countBytes)))
        return false;
    const uint32_t count = EntryReader(countBytes).U32();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t bytes[kEntryBytes];
        // A whole entry or nothing, so that no half-filled record reaches the map.
        if (reader.ReadBytes(bytes, sizeof(bytes)) != int64_t(sizeof(bytes)))
            return false;
        EntryReader entry(bytes);
        const ConnectionID connection = ConnectionID(entry.U32());
        ConnectionStats stats;
        stats.sendRate = entry.F32();
        stats.receiveRate = entry.F32();
        stats.roundTripTime = entry.F32();
        stats.packetLoss = entry.F32();
        stats.bytesSent = entry.U64();
        stats.bytesReceived = entry.U64();
        stats.packetsSentPerSecond = entry.F32();
        stats.packetsReceivedPerSecond = entry.F32();
        stats.queueLength = entry.U32();
        stats.sendInterval = entry.F32();
        // An id that comes twice keeps its last record.
        mStats[connection] = stats;
    }
    return true;
}
