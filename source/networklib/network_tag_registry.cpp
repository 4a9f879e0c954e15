/*
 * Numbers the known tag names and uses those numbers to write and read an entity's tags compactly.
 * Finalize must run after the names are added and before tags are saved or loaded, since it builds
 * the hash-to-index map that SaveTags uses, the index-to-hash list that LoadTags uses, and the
 * index width both share. Writer and reader need the same names, because an index is only a
 * position in the sorted list.
 */
#include "networklib/network_tag_registry.h"

#include "zarn_net/common/net_assert.h"
#include "networklib/network_registry_index.h"
#include "networklib/network_serialization_helper.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "util/tag_set.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>

namespace
{
const char* const kTagRegistrySource = "source\\networklib\\NetworkTagRegistry";
constexpr int32_t kTagCountBits = 4;
constexpr int32_t kTagHashBits = 32;
// The lines peers' logs name a failed tag-set read by.
constexpr int kLineKnownCount = 117;
constexpr int kLineIndex = 121;
constexpr int kLineOtherCount = 126;
constexpr int kLineHash = 130;
} // namespace

NetworkTagRegistry::NetworkTagRegistry(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger)) {}

void NetworkTagRegistry::AddTagName(const char* name)
{
    if (name != nullptr)
        mNames.insert(name);
}

void NetworkTagRegistry::Finalize()
{
    m_hashIndexMap.clear();
    mHashes.clear();
    mIndexNames.clear();
    mHashes.reserve(mNames.size());
    mIndexNames.reserve(mNames.size());
    uint32_t crc = 0;
    uint32_t index = 0;
    for (const std::string& name : mNames)
    {
        crc = NetworkRegistryIndex::AddEntry(crc, index, name.data(), uint32_t(name.size()));
        mIndexNames.push_back(name);
        const HashedString hash(name.c_str());
        // If two names shared a hash, the later one would take over the map entry while mHashes
        // kept both, and SaveTags would never send the earlier index.
        ZARN_NET_ASSERT(m_hashIndexMap.find(hash.GetHash()) == m_hashIndexMap.end());
        m_hashIndexMap[hash.GetHash()] = index;
        mHashes.push_back(hash.GetHash());
        ++index;
    }
    mBits = NetworkRegistryIndex::BitsFor(mNames.size());
    mCRC = NetworkRegistryIndex::AddBits(crc, mBits);
    LogPrintf(LogLevel_Normal, LogChannel_General,
              "NetworkTagRegistry: Registered %d tags. NrBits required per tag: %d. CRC=%X", int(mNames.size()), mBits,
              mCRC);
}

// Goes over the hashes twice, because the count of registered tags stands in the stream before
// their indices. The first pass counts them and collects the others in mUnregistered.
void NetworkTagRegistry::SaveTags(const cTagSet& tags, zarn::BitStreamWriter& writer) const
{
    const std::vector<uint32_t>& hashes = tags.GetHashes();
    mUnregistered.clear();
    uint32_t known = 0;
    for (uint32_t hash : hashes)
    {
        if (m_hashIndexMap.count(hash) != 0)
            ++known;
        else
            mUnregistered.push_back(hash);
    }
    // Four bits carry at most 15. With 17 registered tags, known becomes 15, the loop below counts
    // it down to 0 and stops, and the last two registered tags are not sent.
    known = std::min(known, kMaxTagsPerList);
    writer.WriteUInt32(known, kTagCountBits);
    for (auto it = hashes.begin(); known > 0 && it != hashes.end(); ++it)
    {
        const auto found = m_hashIndexMap.find(*it);
        if (found == m_hashIndexMap.end())
            continue;
        writer.WriteUInt32(found->second, mBits);
        --known;
    }
    // The unregistered tags have a limit of their own, so 15 of each kind can travel together.
    const uint32_t others = std::min(uint32_t(mUnregistered.size()), kMaxTagsPerList);
    writer.WriteUInt32(others, kTagCountBits);
    if (others > 0)
        zarn::AnnotateStream(writer, zarn::PackColor(255, 0, 0, 255), "UNKOWN TAGS! Run updatetags.bat");
    for (uint32_t i = 0; i < others; ++i)
        writer.WriteUInt32(mUnregistered[i], kTagHashBits);
}

bool NetworkTagRegistry::LoadTags(cTagSet& tags, zarn::BitStreamReader& reader) const
{
    tags.Clear();
    uint32_t known = 0;
    if (!reader.ReadUInt32(known, kTagCountBits))
    {
        LogLoadError(kLineKnownCount, "nr");
        return false;
    }
    for (uint32_t i = 0; i < known; ++i)
    {
        uint32_t index = 0;
        // Any result but Ok ends the load before the index is used on mHashes.
        if (NetworkRegistryIndex::ReadIndex(reader, mBits, mHashes.size(), index) != NetworkRegistryIndex::IndexRead::Ok)
        {
            LogLoadError(kLineIndex, "idx");
            return false;
        }
        tags.AddTagHash(mHashes[index]);
    }
    uint32_t others = 0;
    if (!reader.ReadUInt32(others, kTagCountBits))
    {
        LogLoadError(kLineOtherCount, "nr");
        return false;
    }
    for (uint32_t i = 0; i < others; ++i)
    {
        uint32_t hash = 0;
        if (!reader.ReadUInt32(hash, kTagHashBits))
        {
            LogLoadError(kLineHash, "hash");
            return false;
        }
        tags.AddTagHash(hash);
    }
    return true;
}

void NetworkTagRegistry::LogLoadError(int line, const char* label) const
{
    NetworkSerializationHelper::LogLoadError(mLogger.get(), kTagRegistrySource, line, label);
}
