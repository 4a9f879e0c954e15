/*
 * Turns a set of component type ids into dense indices for the wire. Ids gather in a sorted set
 * until Finalize fills two lookups from it, id to index for writing and index to id for reading.
 * Neither direction works before that. The checksum covers the ids in index order and then the
 * index width.
 */
#include "networklib/network_component_registry.h"

#include "zarn_net/common/net_assert.h"
#include "networklib/network_registry_index.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

NetworkComponentRegistry::NetworkComponentRegistry(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger)) {}

void NetworkComponentRegistry::AddComponentID(uint32_t componentID)
{
    if (mIDs.count(componentID) != 0)
        return;
    // Peers have numbered the types already: a late type would shift no index, but it could never be sent.
    if (!ZARN_NET_ASSERT(!mFinalized))
        return;
    mIDs.insert(componentID);
}

void NetworkComponentRegistry::Finalize()
{
    if (mFinalized)
        return;
    uint32_t crc = 0;
    uint32_t index = 0;
    m_componentIDMap.reserve(mIDs.size());
    // A std::set iterates in ascending order, so the numbering does not depend on the order of
    // registration: adding 30, 10 and 20 gives 10 index 0, 20 index 1 and 30 index 2.
    for (uint32_t id : mIDs)
    {
        // Shifts take the low byte first whatever the machine's byte order, so 0x01020304 enters
        // the checksum as 04 03 02 01.
        const uint8_t bytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
        crc = NetworkRegistryIndex::AddEntry(crc, index, bytes, sizeof(bytes));
        m_componentIDMap.push_back(id);
        m_componentIDIndexMap[id] = index;
        ++index;
    }
    mBits = NetworkRegistryIndex::BitsFor(mIDs.size());
    mCRC = NetworkRegistryIndex::AddBits(crc, mBits);
    mFinalized = true;
    LogPrintf(LogLevel_Normal, LogChannel_General,
              "NetworkComponentRegistry: Registered %d components. NrBits required per component type: %d. CRC=%X",
              int(mIDs.size()), mBits, mCRC);
}

void NetworkComponentRegistry::WriteComponentID(zarn::BitStreamWriter& writer, uint32_t componentID) const
{
    if (!ZARN_NET_ASSERT(mFinalized))
        return;
    const auto it = m_componentIDIndexMap.find(componentID);
    if (!ZARN_NET_ASSERT(it != m_componentIDIndexMap.end()))
        return;
    writer.WriteUInt32(it->second, mBits);
}

bool NetworkComponentRegistry::ReadComponentID(zarn::BitStreamReader& reader, uint32_t& out) const
{
    if (!ZARN_NET_ASSERT(mFinalized))
        return false;
    uint32_t index = 0;
    switch (NetworkRegistryIndex::ReadIndex(reader, mBits, m_componentIDMap.size(), index))
    {
    case NetworkRegistryIndex::IndexRead::Ok:
        // The output is assigned on this path alone; after a false return the caller's value is
        // unchanged.
        out = m_componentIDMap[index];
        return true;
    case NetworkRegistryIndex::IndexRead::Short:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Error reading network component ID.");
        return false;
    case NetworkRegistryIndex::IndexRead::Unknown:
        break;
    }
    return false;
}
