#pragma once
// The ComponentIDs of the replicated component types, collected while the simulation is built and numbered
// once in ascending id order, so that entity data names a component type by a short index.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class NetLogger;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class NetworkComponentRegistry
{
public:
    explicit NetworkComponentRegistry(std::shared_ptr<NetLogger> logger = nullptr);

    // An id already added changes nothing; a new one after Finalize is a failed check and stays unnumbered.
    void AddComponentID(uint32_t componentID);
    // Numbers the ids once and logs the count, width and checksum; later calls do nothing.
    void Finalize();

    // The registered id's index in GetBits() bits; an unregistered id, or one before Finalize, is a failed check
    // and writes nothing.
    void WriteComponentID(zarn::BitStreamWriter& writer, uint32_t componentID) const;
    // False when the index cannot be read (logged) or names no registered type (silently).
    bool ReadComponentID(zarn::BitStreamReader& reader, uint32_t& out) const;

    bool IsFinalized() const { return mFinalized; }
    int32_t GetBits() const { return mBits; }
    uint32_t GetCRC() const { return mCRC; }
    // Index to ComponentID, once finalised.
    const std::vector<uint32_t>& GetComponentIDs() const { return m_componentIDMap; }

private:
    std::shared_ptr<NetLogger> mLogger;
    std::set<uint32_t> mIDs;
    std::map<uint32_t, uint32_t> m_componentIDIndexMap;
    std::vector<uint32_t> m_componentIDMap;
    int32_t mBits = 0;
    uint32_t mCRC = 0;
    bool mFinalized = false;
};
